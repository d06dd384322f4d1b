#!/usr/bin/env bash
# Builds the release set twice, from two clones of the last commit in
# different directories and at different times, and checks that every file
# is identical (diffoscope shows where they are not), that the checksums
# hold, that each archive holds just what it should, and that the programs
# inside run the example. Clones: uncommitted changes are not in the set.
# Run by tests/check.sh after the default and Windows builds.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "release set: $*" >&2
    exit 1
}

git clone --quiet . "$work/first/record"
git clone --quiet . "$work/second/somewhere/else/record"
bash "$work/first/record/tools/release.sh" "$work/set"
sleep 2
bash "$work/second/somewhere/else/record/tools/release.sh" "$work/again"
differing=""
for name in $(awk '{print $2}' "$work/set/SHA256SUMS") SHA256SUMS; do
    if ! cmp -s "$work/set/$name" "$work/again/$name"; then
        diffoscope --text - "$work/set/$name" "$work/again/$name" || true
        differing="$differing $name"
    fi
done
[ "$(ls "$work/set")" = "$(ls "$work/again")" ] || fail "two builds of the same commit write other files"
[ -z "$differing" ] || fail "two builds of the same commit differ in$differing"

set=$work/set
(cd "$set" && sha256sum --check --strict SHA256SUMS)

# Each archive's members, exactly.
linux=record-$version-linux-x86_64
windows=record-$version-win64
deb=record_${version}_amd64.deb
expect_members() {
    local what=$1 actual=$2 expected=$3
    if [ "$actual" != "$expected" ]; then
        diff <(echo "$expected") <(echo "$actual") || true
        fail "$what holds other members than it should"
    fi
}
expect_members "$linux.tar.gz" "$(tar -tzf "$set/$linux.tar.gz")" "$(printf '%s\n' \
    "$linux/" "$linux/LICENSE" "$linux/README.md" "$linux/record" "$linux/record.1")"
zip_members=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
    "$set/$windows.zip")
expect_members "$windows.zip" "$zip_members" "$(printf '%s\n' \
    "$windows/" "$windows/LICENSE.txt" "$windows/README.txt" "$windows/record.exe" "$windows/record.txt")"
expect_members "$deb" "$(dpkg-deb -c "$set/$deb" | awk '{print $6}')" "$(printf '%s\n' \
    ./usr/ ./usr/bin/ ./usr/bin/record ./usr/share/ ./usr/share/doc/ ./usr/share/doc/record/ \
    ./usr/share/doc/record/changelog.gz ./usr/share/doc/record/copyright \
    ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/record.1.gz)"
lintian --fail-on error,warning "$set/$deb"

# The programs inside run the example, byte for byte; on Windows with CR LF.
mkdir -p "$work/unpacked"
tar -xzf "$set/$linux.tar.gz" -C "$work/unpacked"
python3 -m zipfile -e "$set/$windows.zip" "$work/unpacked"
printf '7\nAlex\n21\n1.75\n65.3\n' >"$work/example.txt"
printf '%s' 'Input No. :
Input Your Name :
Input Your Age :
Input Your High :
Input Your Weight :----------Program By . Alex:----------
----------Welocome everyone.--------------------
Your No. 7
:Your Name. Alex
:Your Age. 21
:Your High. 1.750000
:Your Weight. 65.300003
:--------------------' >"$work/report.txt"
sed -z 's/\n/\r\n/g' "$work/report.txt" >"$work/report-crlf.txt"
"$work/unpacked/$linux/record" <"$work/example.txt" >"$work/linux-output.txt"
cmp "$work/linux-output.txt" "$work/report.txt" || fail "the Linux program's report differs"
chmod +x "$work/unpacked/$windows/record.exe"
WINEPREFIX="$PWD/build/mingw/wine" WINEDEBUG=-all wine "$work/unpacked/$windows/record.exe" \
    <"$work/example.txt" >"$work/windows-output.txt"
cmp "$work/windows-output.txt" "$work/report-crlf.txt" || fail "record.exe's report differs"

# Windows' texts end every line with CR LF.
for text in README.txt LICENSE.txt record.txt; do
    python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
sys.exit(not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"))' \
        "$work/unpacked/$windows/$text" || fail "$text has a line that does not end with CR LF"
done

echo "release set $version: reproducible, checksummed, as listed, and its programs run"
