#!/usr/bin/env bash
# tests/stages/release.sh: the release set's check. Debian's reprotest
# builds the set twice from a clean copy of the source's files (as
# tools/release.sh --copy makes it), the second time with everything
# varied that a rebuild can meet and this machine allows, and diffoscope
# must find every file identical. Then the source tarball is unpacked and,
# with no git to be had, the program is built and run there with the
# README's command, whose standard output must be the example's report
# whole (a stand-in cmake, tests/helpers/stand-ins/cmake, sends cmake's
# own words to standard error), and the set built again, which diffoscope
# must find the same. Last, the set is the release's plan for this
# machine, SHA256SUMS names it and its sums hold, the source tarball, the
# Linux tarballs and the ZIP hold just the members, with the modes and
# owners, listed here, each Debian package, the cross-built ones too,
# passes the released_deb check (tests/checks/checks.sh: the package
# whole, its members and control fields, and lintian), the programs
# inside run the example (record.exe under Wine, in a prefix of its own;
# the foreign ones under qemu-user), and the native tarball's install note
# (packaging/install-for-*) works as written, for all users and for one,
# as a normal user: in a user and mount namespace of its own
# (tests/stages/install_note.sh). A script, as
# no tool does this walk; it names each fault it finds.
set -euo pipefail
shopt -s inherit_errexit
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

# shellcheck source=tests/helpers/needs.sh
. "$root/tests/helpers/needs.sh"
needs reprotest faketime diffoscope wine unshare python3

# A copy of the source's files, which no other stage writes into: the
# work tree as the release would take it once committed.
bash "$root/tools/release.sh" --copy "$work/tree"
version=$(dpkg-parsechangelog -l "$work/tree/packaging/changelog" -S Version)
source=record-$version
# The source tarball's listing, as it should be: each file of this tree,
# as tools/release.sh --files lists it, under one folder, root's by
# number, 0755 where the file here is executable (by anyone) and 0644
# where not. Read here, not from the copy, so that a copy that drops a
# file or a mode fails too.
bash "$root/tools/release.sh" --files | tr '\n' '\0' >"$work/source-files"
# shellcheck disable=SC2185 # -files0-from names the starting points
source_expected=$(cd "$root" && find -files0-from "$work/source-files" -maxdepth 0 \
    \( -perm /111 -printf "$source/%p -rwxr-xr-x 0()/0()\n" -o -printf "$source/%p -rw-r--r-- 0()/0()\n" \))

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

# The source tarball without git: git itself fails loudly there.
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
    # Standard output is record's alone: the stand-in moves cmake's words
    # to standard error, the log.
    PATH="$root/tests/helpers/stand-ins:$PATH" bash -euo pipefail -O inherit_errexit -c "$build_and_run" \
        <data/example.input >"$work/source-output.txt" 2>"$work/source-build.log" \
        || { cat "$work/source-build.log" >&2; fail "the README's command fails in the source tarball"; }
    cmp "$work/source-output.txt" data/example.output \
        || fail "README.md's build-and-run in the source tarball writes another output than data/example.output holds"
    bash tools/release.sh "$work/from-source" >/dev/null
)
# diffoscope's status 1 is the difference it shows, a file missing from
# either folder included.
status=0
diffoscope --exclude-directory-metadata=yes --text - "$set" "$work/from-source" || status=$?
[ $status -eq 0 ] || fail "the set built from the source tarball differs from the first (above)"
# The set is what the release's plan names for this machine; SHA256SUMS
# names every file of it and nothing else, and its sums hold for the files
# of the other build.
native=$(dpkg --print-architecture)
plan=$(bash "$root/tools/release.sh" --plan "$native")
planned=$(awk 'NR > 1 {print $1}' <<<"$plan" | sort)
made=$(cd "$set" && printf '%s\n' * | sort)
[ "$made" = "$planned" ] || fail "the set is not the release's plan: ${made//$'\n'/ }"
summed=$(awk '{print $2}' "$set/SHA256SUMS" | sort)
made_but_sums=$(sed '/^SHA256SUMS$/d' <<<"$made")
[ "$summed" = "$made_but_sums" ] || fail "SHA256SUMS does not name exactly the files of the set"
(cd "$work/from-source" && sha256sum --check --strict --quiet "$set/SHA256SUMS") \
    || fail "SHA256SUMS does not hold for the files of another build"

# listing ARCHIVE: every member of a tar or ZIP archive, a line each:
# its name (and a link's target), its type and mode as ls shows them,
# and its owner and group. A tar member's are its ids, with their names;
# a ZIP member's, the system that made it with its MS-DOS attributes, and
# the ids of its Unix extra field (ux) in the central directory and in
# the member's own header ("-" where it has none).
listing() {
    python3 -c 'import stat, struct, sys, tarfile, zipfile
def ux(extra):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        field = extra[at + 4:at + 4 + size]
        if tag == 0x7875 and field[:1] == b"\x01":
            uid_end = 2 + field[1]
            gid_end = uid_end + 1 + field[uid_end]
            return "%d/%d" % (int.from_bytes(field[2:uid_end], "little"),
                              int.from_bytes(field[uid_end + 1:gid_end], "little"))
        at += 4 + size
    return "-"
path = sys.argv[1]
if path.endswith(".zip"):
    raw = open(path, "rb").read()
    for member in zipfile.ZipFile(path).infolist():
        name_size, extra_size = struct.unpack_from("<HH", raw, member.header_offset + 26)
        start = member.header_offset + 30 + name_size
        system = {0: "dos", 3: "unix"}.get(member.create_system, str(member.create_system))
        print(member.filename, stat.filemode(member.external_attr >> 16),
              "%s:%#04x" % (system, member.external_attr & 0xff), ux(member.extra), ux(raw[start:start + extra_size]))
else:
    for member in tarfile.open(path):
        kind = "-" if member.isreg() else "d" if member.isdir() else "l" if member.issym() else "h" if member.islnk() else "?"
        link = " -> " + member.linkname if member.issym() or member.islnk() else ""
        print(member.name + link, kind + stat.filemode(member.mode)[1:],
              "%d(%s)/%d(%s)" % (member.uid, member.uname, member.gid, member.gname))' "$1"
}
# Each archive whole, as listing shows it, is exactly the listing typed
# here: a member more or less, or another mode or owner (a tarball of the
# builder's, where tools/release.sh found no user namespace), fails. Both
# are sorted in C's order, whatever the locale.
expect_listing() { # WHAT ACTUAL EXPECTED
    local what=$1 actual expected
    actual=$(LC_ALL=C sort <<<"$2")
    expected=$(LC_ALL=C sort <<<"$3")
    if [ "$actual" != "$expected" ]; then
        # The lines of either side alone, in the members' order, so that a
        # member's two stand together, as many as a screen shows.
        LC_ALL=C comm -3 <(echo "$expected") <(echo "$actual") >"$work/listing.diff"
        sed -n -e '41q' -e 's/^\t/actual:   /p' -e t -e 's/^/expected: /p' "$work/listing.diff"
        fail "$what holds other members, modes or owners than tests/stages/release.sh lists (above)"
    fi
}
listed=$(listing "$set/$source.tar.gz")
expect_listing "$source.tar.gz" "$listed" "$source_expected"
windows=record-$version-win64
listed=$(listing "$set/$windows.zip")
expect_listing "$windows.zip" "$listed" "$windows/LICENSE.txt -rw-r--r-- unix:0x00 0/0 0/0
$windows/README.txt -rw-r--r-- unix:0x00 0/0 0/0
$windows/record.exe -rwxr-xr-x unix:0x00 0/0 0/0
$windows/record.txt -rw-r--r-- unix:0x00 0/0 0/0"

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
    deb_architecture=$(dpkg-deb -f "$set/$deb" Architecture)
    [ "$deb_architecture" = "$arch" ] || fail "$deb is not for $arch"
    bash "$root/tests/checks/checks.sh" "$work/checks" released_deb "$set/$deb" || fail "$deb fails released_deb (above)"
    listed=$(listing "$set/$linux.tar.gz")
    expect_listing "$linux.tar.gz" "$listed" "$linux/LICENSE -rw-r--r-- 0(root)/0(root)
$linux/README -rw-r--r-- 0(root)/0(root)
$linux/record -rwxr-xr-x 0(root)/0(root)
$linux/record.1 -rw-r--r-- 0(root)/0(root)"
    mkdir -p "$work/unpacked/$arch/deb"
    tar -xzf "$set/$linux.tar.gz" -C "$work/unpacked/$arch"
    dpkg-deb -x "$set/$deb" "$work/unpacked/$arch/deb"
    emulator=()
    if [ "$arch" != "$native" ]; then
        qemu_cpu=$(cmake -DCPU="$cpu" -P "$root/cmake/qemu.cmake")
        emulator=("qemu-$qemu_cpu" -L "/usr/$triplet")
    fi
    for program in "$work/unpacked/$arch/$linux/record" "$work/unpacked/$arch/deb/usr/bin/record"; do
        "${emulator[@]}" "$program" <"$example_input" >"$work/output.txt" \
            || fail "${program#"$work/unpacked/"} fails on data/example.input"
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
native_cpu=$(dpkg-architecture -qDEB_HOST_GNU_CPU)
linux=$work/unpacked/$native/record-$version-linux-$native_cpu
for_all=$(cat "$root/packaging/install-for-all-users")
for_one=$(cat "$root/packaging/install-for-one-user")
# A user namespace maps this user to root inside, where an empty tmpfs can
# stand over /usr/local; nothing outside changes.
unshare --user --map-root-user --mount true \
    || fail "this machine forbids an unprivileged user and mount namespace (unshare -rm), which the install note's check needs"
install_note=$root/tests/stages/install_note.sh
unshare --user --map-root-user --mount --propagation private \
    bash "$install_note" all "$for_all" "$linux" "$example_input" "$example_output" \
    || fail "the install note for all users fails as written"
mkdir -p "$work/home"
HOME=$work/home bash "$install_note" one "$for_one" "$linux" "$example_input" "$example_output" \
    || fail "the install note for one user fails as written"

# record.exe from the ZIP, under Wine, writes the report with CR LF.
python3 -m zipfile -e "$set/$windows.zip" "$work/unpacked"
chmod +x "$work/unpacked/$windows/record.exe"
WINEPREFIX="$wine_prefix" WINEDEBUG=-all wineboot --init
WINEPREFIX="$wine_prefix" WINEDEBUG=-all wine "$work/unpacked/$windows/record.exe" \
    <"$example_input" >"$work/windows-output.txt" || fail "record.exe fails under Wine on data/example.input"
sed -z 's/\n/\r\n/g' "$example_output" | cmp "$work/windows-output.txt" - \
    || fail "record.exe writes another output than data/example.output holds, with CR LF"

# Windows' texts end every line with CR LF, and with no other CR (a
# conversion made twice), fit in 80 columns, and (the manual) break no
# word at a line's end.
for text in README.txt LICENSE.txt record.txt; do
    python3 -c 'import re, sys
data = open(sys.argv[1], "rb").read()
rest = data.replace(b"\r\n", b"")
if not data.endswith(b"\r\n") or b"\n" in rest or b"\r" in rest:
    sys.exit(sys.argv[1] + ": a line does not end with CR LF, once (a bare LF, or a CR besides)")
lines = data.decode("utf-8").split("\r\n")
wide = [line for line in lines if len(line) > 80]
if wide:
    sys.exit(sys.argv[1] + ": a line is wider than 80 columns: " + wide[0])
broken = [line for line in lines if re.search("[a-z]-$", line)]
if broken:
    sys.exit(sys.argv[1] + ": a word is broken at the end of: " + broken[0])' "$work/unpacked/$windows/$text"
done

echo "release set $version: reproducible, from git and from its source tarball; checksummed, as listed, and its programs run"
