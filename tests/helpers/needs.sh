# shellcheck shell=bash
# needs TOOL...: each tool is installed, or the script that sources this
# fails, naming each missing one with the Debian package that brings it:
# the one map from a tool to its package, for the checks and the stages.
declare -A package_of=([clang-format]=clang-format [cppcheck]=cppcheck [shellcheck]=shellcheck
    [dpkg-architecture]=dpkg-dev [dpkg-parsechangelog]=dpkg-dev [dpkg-shlibdeps]=dpkg-dev [dpkg-deb]=dpkg
    [groff]=groff-base [file]=file [readelf]=binutils [objdump]=binutils [hardening-check]=devscripts
    [cpack]=cmake [lintian]=lintian [reprotest]=reprotest [faketime]=faketime [diffoscope]=diffoscope-minimal
    [wine]=wine [unshare]=util-linux [python3]=python3 [mmdebstrap]=mmdebstrap [newuidmap]=uidmap)
needs() {
    local tool missing=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool (Debian: ${package_of[$tool]:?no package is named for $tool in tests/helpers/needs.sh})")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "not installed: ${missing[*]}" >&2
        exit 1
    fi
}
