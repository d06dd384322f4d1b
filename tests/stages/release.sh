#!/usr/bin/env bash
# tests/stages/release.sh: the release set's check. Debian's reprotest
# builds the set twice from a clean copy of the committed tree, the second
# time with everything varied that a rebuild can meet and this machine
# allows, and diffoscope must find every file identical. Then the source
# tarball is unpacked and, with no git to be had, the program is built and
# run there with the README's command, and the set built again, which must
# be the same bytes. Last, the set is the release's plan for this machine,
# SHA256SUMS names it and its sums hold, each archive holds just what it
# should, lintian accepts each package, the programs inside run the example
# (record.exe under Wine, in a prefix of its own; the foreign ones under
# qemu-user), and the native tarball's install note
# (packaging/install-for-*) works as written, for all users and for one,
# as a normal user: in a user and mount namespace of its own. A script, as
# no tool does this walk; it names each fault it finds.
set -euo pipefail
if [ $# -ne 0 ]; then
    echo "usage: tests/stages/release.sh" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wine_prefix=$work/wine

fail() {
    echo "release set: $*" >&2
    exit 1
}

for tool in reprotest faketime diffoscope lintian wine unshare; do
    command -v "$tool" >/dev/null || fail "not installed: $tool (bash .ci/run installs every package)"
done

# Every file of set $1 is in set $2, byte for byte, and nothing else is.
same_set() {
    local differing=""
    for name in $(awk '{print $2}' "$1/SHA256SUMS") SHA256SUMS; do
        if ! cmp -s "$1/$name" "$2/$name"; then
            diffoscope --text - "$1/$name" "$2/$name" || true
            differing="$differing $name"
        fi
    done
    [ "$(ls "$1")" = "$(ls "$2")" ] || fail "$3 writes other files"
    [ -z "$differing" ] || fail "$3 differs in$differing"
}

# The committed tree, which no other stage writes into: uncommitted
# changes are not in the set. Without git (in the unpacked source), a copy
# of its files.
mkdir -p "$work/tree"
if [ -e "$root/.git" ]; then
    git -C "$root" archive HEAD | tar -xf - -C "$work/tree"
else
    (cd "$root" && find . -path ./build -prune -o -type f -print | tar -cf - -T -) | tar -xf - -C "$work/tree"
fi

# The variations of the rebuild: all that reprotest knows, but those this
# machine cannot make, each tried first on a build that cannot differ:
# file ordering needs FUSE (disorderfs), the host and domain name a UTS
# namespace. Another user is never tried: it needs a second account that
# sudo switches to, which a test machine does not have.
variations=+all,-user_group
mkdir -p "$work/probe/source"
echo same >"$work/probe/source/file"
for variation in fileordering domain_host; do
    if ! (cd "$work/probe" && reprotest --no-diffoscope --variations=-all,+$variation -s source \
        'mkdir -p out && cp file out/' 'out/*') >"$work/probe/$variation.log" 2>&1; then
        variations+=",-$variation"
    fi
done
echo "reprotest --variations=$variations"
if ! (cd "$work" && reprotest --variations="$variations" --store-dir "$work/reprotest" -s tree \
    'bash tools/release.sh out' 'out/*') >"$work/reprotest.log" 2>&1; then
    grep -v '^[[:space:]]*$' "$work/reprotest.log" | tail -n 40
    fail "reprotest finds the set built again with --variations=$variations unlike the first (above)"
fi
set=$work/reprotest/control/source-root/out
version=$(sed -n 's/^record-\(.*\)\.tar\.gz$/\1/p' <(ls "$set") | grep -v linux)

# The source tarball without git: git itself fails loudly there.
source=record-$version
mkdir -p "$work/source" "$work/no-git"
tar -xzf "$set/$source.tar.gz" -C "$work/source"
printf '#!/bin/sh\necho "git was run: $*" >&2\nexit 1\n' >"$work/no-git/git"
chmod +x "$work/no-git/git"
(
    cd "$work/source/$source"
    export PATH="$work/no-git:$PATH"
    # The README's command that builds and starts the program, answered.
    build_and_run=$(awk -v block=build-and-run -f tests/helpers/marked_block.awk README.md) \
        || fail "README.md has no single block marked <!-- check: build-and-run -->"
    bash -c "$build_and_run" <data/example.input >"$work/source-output.txt" 2>"$work/source-build.log" \
        || { cat "$work/source-build.log" >&2; fail "the README's command fails in the source tarball"; }
    tail -c "$(wc -c <data/example.output)" "$work/source-output.txt" | cmp - data/example.output \
        || fail "record built from the source tarball writes another output than data/example.output holds"
    bash tools/release.sh "$work/from-source" >/dev/null
)
same_set "$set" "$work/from-source" "the set built from the source tarball"
# The set is what the release's plan names for this machine; SHA256SUMS
# names every file of it and nothing else, and its sums hold for the files
# of the other build.
native=$(dpkg --print-architecture)
planned=$(bash "$root/tools/release.sh" --plan "$native" | awk 'NR > 1 {print $1}' | sort)
made=$(cd "$set" && printf '%s\n' * | sort)
[ "$made" = "$planned" ] || fail "the set is not the release's plan: $(tr '\n' ' ' <<<"$made")"
[ "$(awk '{print $2}' "$set/SHA256SUMS" | sort)" = "$(grep -v -x SHA256SUMS <<<"$made")" ] \
    || fail "SHA256SUMS does not name exactly the files of the set"
(cd "$work/from-source" && sha256sum --check --strict --quiet "$set/SHA256SUMS") \
    || fail "SHA256SUMS does not hold for the files of another build"

# Each archive's members, exactly, compared in sorted order.
expect_members() {
    local what=$1 actual=$2 expected=$3
    if [ "$actual" != "$expected" ]; then
        diff <(echo "$expected") <(echo "$actual") || true
        fail "$what holds other members than it should"
    fi
}
expect_members "$source.tar.gz" "$(tar -tzf "$set/$source.tar.gz" | sort)" \
    "$(cd "$work/tree" && find . -type f -print | sed "s|^\./|$source/|" | LC_ALL=C sort)"
deb_members() {
    dpkg-deb -c "$1" | awk '{print $6}' | LC_ALL=C sort
}
# A package's members: the files of packaging/files under ./usr/, and each
# folder above them.
deb_expected=$(awk '/^[^#]/ {
        path = "./usr/" $0
        print path
        while (sub(/[^\/]+\/?$/, "", path) && path != "./") print path
    }' "$root/packaging/files" | LC_ALL=C sort -u)
deb_program=$(grep -x '[^#]*/record' "$root/packaging/files")
windows=record-$version-win64
zip_members=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
    "$set/$windows.zip" | LC_ALL=C sort)
expect_members "$windows.zip" "$zip_members" "$(printf '%s\n' \
    "$windows/LICENSE.txt" "$windows/README.txt" "$windows/record.exe" "$windows/record.txt")"

# For each Linux architecture in the set: the package, its tarball and the
# programs in both, run on the example (under qemu-user where foreign).
example_input=$root/data/example.input
example_output=$root/data/example.output
debs=$(cd "$set" && ls record_*.deb)
for deb in $debs; do
    arch=${deb##*_}
    arch=${arch%.deb}
    cpu=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    linux=record-$version-linux-$cpu
    [ "$(dpkg-deb -f "$set/$deb" Architecture)" = "$arch" ] || fail "$deb is not for $arch"
    dpkg-deb -f "$set/$deb" Depends | grep -q '^libc6 (>= ' || fail "$deb has no versioned libc6 dependency"
    expect_members "$deb" "$(deb_members "$set/$deb")" "$deb_expected"
    lintian --fail-on error,warning "$set/$deb"
    expect_members "$linux.tar.gz" "$(tar -tzf "$set/$linux.tar.gz" | LC_ALL=C sort)" "$(printf '%s\n' \
        "$linux/LICENSE" "$linux/README" "$linux/record" "$linux/record.1")"
    mkdir -p "$work/unpacked/$arch/deb"
    tar -xzf "$set/$linux.tar.gz" -C "$work/unpacked/$arch"
    dpkg-deb -x "$set/$deb" "$work/unpacked/$arch/deb"
    file "$work/unpacked/$arch/$linux/record" | grep -q 'static-pie linked' || fail "$linux's record is not a static PIE"
    emulator=()
    if [ "$arch" != "$native" ]; then
        emulator=("qemu-$(cmake -DCPU="$cpu" -P "$root/cmake/qemu.cmake")" -L "/usr/$triplet")
    fi
    for program in "$work/unpacked/$arch/$linux/record" "$work/unpacked/$arch/deb/usr/$deb_program"; do
        "${emulator[@]}" "$program" <"$example_input" >"$work/output.txt"
        cmp "$work/output.txt" "$example_output" \
            || fail "${program#"$work/unpacked/"} writes another output than data/example.output holds"
    done
done

# The install note's commands, which the native tarball's README shows as
# packaging/install-for-* holds them, on a machine as fresh as can be: for
# all users with an empty /usr/local (a scratch one, in a mount namespace
# of its own), and for one user in an empty home. Each must leave a record
# that runs the example from PATH and the tarball's manual where man finds
# it by name.
linux=$work/unpacked/$native/record-$version-linux-$(dpkg-architecture -qDEB_HOST_GNU_CPU)
for_all=$(cat "$root/packaging/install-for-all-users")
for_one=$(cat "$root/packaging/install-for-one-user")
try_installed() { # WHAT MANUAL: record from PATH on the example, man on MANUAL
    [ "$(command -v record)" != "" ] || fail "$1: record is not on PATH"
    record <"$example_input" | cmp - "$example_output" \
        || fail "$1: the installed record writes another output than data/example.output holds"
    cmp "$2" "$linux/record.1" || fail "$1: $2 is not the tarball's manual"
    [ "$(man -w record)" = "$2" ] || fail "$1: man record finds $(man -w record 2>&1), not $2"
    [ -n "$(man record 2>/dev/null)" ] || fail "$1: man record shows nothing"
}
export -f try_installed fail
export example_input example_output linux
# A user namespace maps this user to root inside, where an empty tmpfs can
# stand over /usr/local; nothing outside changes.
unshare --user --map-root-user --mount true \
    || fail "this machine forbids an unprivileged user and mount namespace (unshare -rm), which the install note's check needs"
# shellcheck disable=SC2016 # the commands' own $1, for the shell inside
(cd "$linux" && unshare --user --map-root-user --mount --propagation private bash -euo pipefail -c '
    mount -t tmpfs scratch /usr/local
    eval "$1"
    try_installed "for all users" /usr/local/share/man/man1/record.1' - "$for_all") \
    || fail "the install note for all users fails as written"
mkdir -p "$work/home"
(cd "$linux" && HOME=$work/home bash -euo pipefail -c '
    eval "$1"
    try_installed "for one user" "$HOME/.local/share/man/man1/record.1"' - "$for_one") \
    || fail "the install note for one user fails as written"

# record.exe from the ZIP, under Wine, writes the report with CR LF.
python3 -m zipfile -e "$set/$windows.zip" "$work/unpacked"
chmod +x "$work/unpacked/$windows/record.exe"
WINEPREFIX="$wine_prefix" WINEDEBUG=-all wineboot --init
WINEPREFIX="$wine_prefix" WINEDEBUG=-all wine "$work/unpacked/$windows/record.exe" \
    <"$example_input" >"$work/windows-output.txt"
sed -z 's/\n/\r\n/g' "$example_output" | cmp "$work/windows-output.txt" - \
    || fail "record.exe writes another output than data/example.output holds, with CR LF"

# Windows' texts end every line with CR LF, fit in 80 columns, and (the
# manual) break no word at a line's end.
for text in README.txt LICENSE.txt record.txt; do
    python3 -c 'import re, sys
data = open(sys.argv[1], "rb").read()
if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
    sys.exit(sys.argv[1] + ": a line does not end with CR LF")
lines = data.decode("utf-8").split("\r\n")
wide = [line for line in lines if len(line) > 80]
if wide:
    sys.exit(sys.argv[1] + ": a line is wider than 80 columns: " + wide[0])
broken = [line for line in lines if re.search("[a-z]-$", line)]
if broken:
    sys.exit(sys.argv[1] + ": a word is broken at the end of: " + broken[0])' "$work/unpacked/$windows/$text"
done

echo "release set $version: reproducible, from git and from its source tarball; checksummed, as listed, and its programs run"
