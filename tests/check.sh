#!/usr/bin/env bash
# Builds and runs every test: the release suite.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset default
