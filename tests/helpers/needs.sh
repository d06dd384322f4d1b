# shellcheck shell=bash
# needs TOOL...: each tool is installed, or the script that sources this
# fails, naming every one missing and the file that lists the packages
# that bring them: for the checks and the stages, which need several.
needs() {
    local tool missing=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "not installed: ${missing[*]} (tests/debian-packages lists each build's and stage's packages)" >&2
        exit 1
    fi
}
