# shellcheck shell=bash
# needs TOOL...: each tool is installed, or the script that sources this
# fails, naming each missing one with the Debian package that brings it,
# as tests/helpers/tool-packages names it, for the checks and the stages.
# A tool with no line there fails at once, installed or not: on every
# machine, not only on one that lacks it.
declare -A package_of=()
read_tool_packages() {
    local map tool packages
    map=$(dirname "${BASH_SOURCE[0]}")/tool-packages
    while read -r tool packages; do
        case $tool in
        '' | '#'*) ;;
        *) package_of[$tool]=$packages ;;
        esac
    done <"$map"
}
read_tool_packages
needs() {
    local tool missing=()
    for tool in "$@"; do
        if [ -z "${package_of[$tool]:-}" ]; then
            echo "no package is named for $tool in tests/helpers/tool-packages" >&2
            exit 1
        fi
        command -v "$tool" >/dev/null || missing+=("$tool (Debian: ${package_of[$tool]})")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "not installed: ${missing[*]}" >&2
        exit 1
    fi
}
