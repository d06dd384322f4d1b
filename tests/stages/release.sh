#!/usr/bin/env bash
# tests/stages/release.sh: the release set's check. The set is made as a
# maintainer makes it, by tools/release.sh DIR in a git checkout: a
# scratch clone of this checkout's commit, with the work tree's changes,
# if any, committed on top, so that the stage makes what the work tree
# holds. First tools/release.sh must refuse that checkout with a changed,
# deleted, untracked or staged file in it. Then the set, made beside a
# file that git ignores: tools/release.sh prints its commit and time
# stamp; it is the release's plan for this machine; SHA256SUMS names it
# and its sums hold; the source tarball holds each file of the commit, as
# git's tree lists it, with its mode, root's; the Linux tarballs and the
# ZIP hold just the members, with the modes and owners, listed here (as
# tar and zipinfo list them); each Debian package, the cross-built ones
# too, passes the released_deb check (tests/checks/checks.sh: the package
# whole, its members and control fields, and lintian); the programs
# inside run the example (record.exe under Wine, in a prefix of its own;
# the foreign ones under qemu-user); the native tarball's install note
# (packaging/install-for-*) works as written, as a normal user, for all
# users (in a user and mount namespace of its own) and for one, and so
# does its removal (cmake/removal_note.cmake), which leaves no file
# behind (tests/stages/install_note.sh); Windows' texts end their lines
# with CR LF, fit 80 columns and break no word. Then the source tarball is
# unpacked and, with no git to be had, the program is built and run there
# with the README's command, whose standard output must be the example's
# report whole (a stand-in cmake, tests/helpers/stand-ins/cmake, sends
# cmake's own words to standard error). Last, reprotest builds the set
# again from the unpacked tarball, with everything varied that a rebuild
# can meet and this machine allows, and diffoscope must find every file
# identical to the set from git. A script, as no tool does this walk; it
# names each fault it finds.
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
needs reprotest faketime diffoscope wine wineboot unshare python3 git zipinfo dpkg-architecture dpkg-deb \
    dpkg-parsechangelog

# The checkout a maintainer releases from: a clone of this one's commit,
# with this work tree's files committed on top where they differ, so that
# a change not yet committed is what the stage makes and checks. git adds
# them, as it would here, not tools/release.sh, whose list is checked.
[ -e "$root/.git" ] || fail "$root is not a git checkout, which the release is made from"
checkout=$work/checkout
head=$(git -C "$root" rev-parse HEAD)
git clone -q --no-checkout "$root" "$checkout"
git -C "$checkout" reset -q "$head"
git --git-dir="$checkout/.git" --work-tree="$root" add -A
status=0
git -C "$checkout" diff --cached --quiet || status=$?
case $status in
0) ;;
1)
    echo "release set: of the work tree, which differs from HEAD, committed in a scratch clone"
    git -C "$checkout" -c user.name="release stage" -c user.email=release-stage@example.org \
        -c commit.gpgsign=false commit -q -m "The work tree, as the release stage found it"
    ;;
*) fail "git cannot compare the work tree with HEAD in $checkout" ;;
esac
git -C "$checkout" reset -q --hard
commit=$(git -C "$checkout" rev-parse HEAD)
version=$(dpkg-parsechangelog -l "$checkout/packaging/changelog" -S Version)
source=record-$version

# A work tree that is not the commit is refused, whatever the change,
# before anything is written.
refusal="release: the work tree has uncommitted changes or untracked files; commit them first"
while IFS='|' read -r kind change; do
    (cd "$checkout" && bash -euo pipefail -c "$change") || fail "the stage could not make $kind: $change"
    status=0
    (cd "$checkout" && bash tools/release.sh "$work/refused") >"$work/refused.out" 2>"$work/refused.err" || status=$?
    if [ $status -ne 1 ] || [ -s "$work/refused.out" ] || [ -e "$work/refused" ] \
        || ! cmp -s "$work/refused.err" - <<<"$refusal"; then
        cat "$work/refused.out" "$work/refused.err" >&2
        fail "tools/release.sh, with $kind ($change), exits with $status and the words above, not 1 and: $refusal"
    fi
    git -C "$checkout" reset -q --hard
    git -C "$checkout" clean -q -d --force
done <<'CHANGES'
a changed file|echo >>README.md
a deleted file|rm LICENSE
an untracked file|echo new >untracked
a staged change|echo >>README.md && git add README.md
a staged new file|echo new >staged && git add staged
CHANGES

# The set, made as a maintainer makes it, in the checkout, beside a file
# that git ignores, which no file of the set may hold. It goes where
# reprotest, below, takes a control build from: its artifacts' paths
# under source-root/.
mkdir -p "$checkout/build"
echo ignored >"$checkout/build/ignored"
set=$work/git/source-root/out
(cd "$checkout" && bash tools/release.sh "$set") >"$work/release.out" \
    || fail "tools/release.sh fails in a clean checkout (above)"
# It prints the commit and the time stamp, the changelog's newest date as
# GNU date reads it, then each file of the plan for this machine, which
# are the files of the set; SHA256SUMS names every file of it but itself.
native=$(dpkg --print-architecture)
bash "$checkout/tools/release.sh" --plan "$native" >"$work/plan"
awk 'NR > 1 {print $1}' "$work/plan" >"$work/planned"
changelog_date=$(sed -n '/^ -- /{s/^ -- .*>  //p;q}' "$checkout/packaging/changelog")
epoch=$(date -d "$changelog_date" +%s) || fail "packaging/changelog's newest date, $changelog_date, is not one date reads"
{
    echo "record $version, from commit $commit, at SOURCE_DATE_EPOCH=$epoch:"
    while IFS= read -r file; do
        size=$(stat -c %s "$set/$file") || fail "the set has no $file, which the plan names"
        echo "  $set/$file ($size bytes)"
    done <"$work/planned"
} >"$work/release.expected"
if ! cmp -s "$work/release.expected" "$work/release.out"; then
    diff "$work/release.expected" "$work/release.out" >&2 || [ $? -eq 1 ]
    fail "tools/release.sh prints other lines than the commit, the time stamp and the plan's files (above, < expected, > printed)"
fi
(cd "$set" && find . -mindepth 1 -printf '%P\n') | LC_ALL=C sort >"$work/made"
made=$(tr '\n' ' ' <"$work/made")
LC_ALL=C sort "$work/planned" | cmp -s - "$work/made" || fail "the set holds other files than the plan names: $made"
grep -v '^SHA256SUMS$' "$work/made" >"$work/made-but-sums"
awk '{print $2}' "$set/SHA256SUMS" | LC_ALL=C sort | cmp -s - "$work/made-but-sums" \
    || fail "SHA256SUMS does not name exactly the files of the set"
(cd "$set" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not hold for the files of the set"

# in_set ARCHIVE: the set holds ARCHIVE, whose name this stage types as
# packaging/release-files has it; else the stage names the two.
in_set() {
    [ -f "$1" ] || fail "the set has no ${1##*/}, the name tests/stages/release.sh types (packaging/release-files)"
}
# tar_listing ARCHIVE: each member of a tarball, a line each, as GNU tar
# lists it: its name (and a link's target), its type and mode, and its
# owner and group by number and by name.
tar_listing() {
    in_set "$1"
    tar -tvzf "$1" --numeric-owner >"$work/by-number"
    tar -tvzf "$1" >"$work/by-name"
    awk 'NR == FNR {names[FNR] = $2; next}
        {member = $0; sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ /, "", member); print member, $1, $2, names[FNR]}' \
        "$work/by-name" "$work/by-number"
}
# zip_listing ARCHIVE: each member of a ZIP, a line each, as zipinfo lists
# it: its name, its mode ("-" without one of Unix), the system that made
# it, its MS-DOS attributes in hex, and the bytes of its field of Unix ids
# (0x7875: its version, the size and value of the uid, then of the gid;
# "-" without one). zipinfo shows the central directory's field;
# libarchive, CPack's writer, writes the member's own header's from the
# same entry.
zip_listing() {
    local member
    in_set "$1"
    zipinfo -1 "$1" >"$work/members"
    while IFS= read -r member; do
        zipinfo -v "$1" "$member" >"$work/member"
        awk -v member="$member" '
            /^  file system or operating system of origin:/ {origin = $NF}
            /^  Unix file attributes / {mode = $NF}
            /^  MS-DOS file attributes \(/ {dos = $0; sub(/.*attributes \(/, "", dos); sub(/ hex.*/, "", dos)}
            /ID 0x7875 / {getline ids; sub(/^ +/, "", ids); sub(/\.$/, "", ids)}
            END {print member, mode == "" ? "-" : mode, origin, "msdos:" dos, "ids:", ids == "" ? "-" : ids}' "$work/member"
    done <"$work/members"
}
# expect_listing WHAT LISTING EXPECTED: the listing of the archive WHAT is
# exactly the one on standard input, which EXPECTED names, in any order: a
# member more or less, or another mode or owner (a tarball of the
# builder's, where tools/release.sh found no user namespace), fails.
expect_listing() {
    LC_ALL=C sort "$2" >"$work/actual"
    LC_ALL=C sort >"$work/expected"
    if ! cmp -s "$work/expected" "$work/actual"; then
        # The lines of either side alone, in the members' order, so that a
        # member's two stand together, as many as a screen shows.
        LC_ALL=C comm -3 "$work/expected" "$work/actual" >"$work/listing.diff"
        sed -n -e '41q' -e 's/^\t/actual:   /p' -e t -e 's/^/expected: /p' "$work/listing.diff"
        fail "$1 holds other members, modes or owners than $3 (above)"
    fi
}
# The source tarball holds each file of the commit, as git's own tree
# lists it, none left out, under one folder, with the mode git records for
# it (a link, or any other kind, has no line here and fails), root's by
# number, with no name.
git -C "$checkout" ls-tree -r HEAD >"$work/tree"
awk -F '\t' -v folder="$source" '{
        split($1, entry, " ")
        mode = entry[1] == "100644" ? "-rw-r--r--" : entry[1] == "100755" ? "-rwxr-xr-x" : "(git mode " entry[1] ")"
        print folder "/" $2, mode, "0/0 0/0"
    }' "$work/tree" >"$work/source-expected"
tar_listing "$set/$source.tar.gz" >"$work/listed"
expect_listing "$source.tar.gz" "$work/listed" "the commit's tree, git ls-tree -r HEAD (tools/release.sh makes it)" \
    <"$work/source-expected"
# The ZIP's members, made on Unix, with their modes, no MS-DOS attribute
# (read-only, hidden), root's.
windows=record-$version-win64
zip_listing "$set/$windows.zip" >"$work/listed"
expect_listing "$windows.zip" "$work/listed" "tests/stages/release.sh lists" <<LISTING
$windows/LICENSE.txt -rw-r--r-- Unix msdos:00 ids: 01 04 00 00 00 00 04 00 00 00 00
$windows/README.txt -rw-r--r-- Unix msdos:00 ids: 01 04 00 00 00 00 04 00 00 00 00
$windows/record.exe -rwxr-xr-x Unix msdos:00 ids: 01 04 00 00 00 00 04 00 00 00 00
$windows/record.txt -rw-r--r-- Unix msdos:00 ids: 01 04 00 00 00 00 04 00 00 00 00
LISTING

# For each Linux architecture in the set: the package, its tarball and the
# programs in both, run on the example (under qemu-user where foreign).
example_input=$root/data/example.input
example_output=$root/data/example.output
# Each package says its architecture; released_deb holds its name to
# packaging/release-files, and the Linux tarball's name is the plan's.
(cd "$set" && find . -maxdepth 1 -name '*.deb' -printf '%P\n') | LC_ALL=C sort >"$work/debs"
[ -s "$work/debs" ] || fail "the set holds no Debian package (.deb)"
while IFS= read -r -u 3 deb; do
    arch=$(dpkg-deb -f "$set/$deb" Architecture) || fail "dpkg-deb reads no Architecture of $deb"
    bash "$root/tests/checks/checks.sh" "$work/checks" released_deb "$set/$deb" || fail "$deb fails released_deb (above)"
    cpu=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU) || fail "dpkg-architecture knows no architecture $arch ($deb)"
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE) || fail "dpkg-architecture knows no architecture $arch ($deb)"
    linux=record-$version-linux-$cpu
    tar_listing "$set/$linux.tar.gz" >"$work/listed"
    expect_listing "$linux.tar.gz" "$work/listed" "tests/stages/release.sh lists" <<LISTING
$linux/LICENSE -rw-r--r-- 0/0 root/root
$linux/README -rw-r--r-- 0/0 root/root
$linux/record -rwxr-xr-x 0/0 root/root
$linux/record.1 -rw-r--r-- 0/0 root/root
LISTING
    mkdir -p "$work/unpacked/$arch/deb"
    tar -xzf "$set/$linux.tar.gz" -C "$work/unpacked/$arch"
    dpkg-deb -x "$set/$deb" "$work/unpacked/$arch/deb"
    emulator=()
    if [ "$arch" != "$native" ]; then
        qemu_cpu=$(cmake -DCPU="$cpu" -P "$root/cmake/qemu.cmake")
        needs "qemu-$qemu_cpu"
        emulator=("qemu-$qemu_cpu" -L "/usr/$triplet")
    fi
    for program in "$work/unpacked/$arch/$linux/record" "$work/unpacked/$arch/deb/usr/bin/record"; do
        "${emulator[@]}" "$program" <"$example_input" >"$work/output.txt" \
            || fail "${program#"$work/unpacked/"} fails on data/example.input"
        cmp "$work/output.txt" "$example_output" \
            || fail "${program#"$work/unpacked/"} writes another output than data/example.output holds"
    done
done 3<"$work/debs"

# The install note's commands, which the native tarball's README shows as
# packaging/install-for-* holds them, and their removal, as
# cmake/removal_note.cmake makes it for that README, on a machine as fresh
# as can be: for all users with an empty /usr/local (a scratch one, in a
# mount namespace of its own), and for one user in an empty home. Each
# note must leave a record that runs the example from PATH and the
# tarball's manual where man finds it by name; each removal, no file.
native_cpu=$(dpkg-architecture -qDEB_HOST_GNU_CPU)
linux=$work/unpacked/$native/record-$version-linux-$native_cpu
for_all=$(cat "$checkout/packaging/install-for-all-users")
for_one=$(cat "$checkout/packaging/install-for-one-user")
removal_note=$checkout/cmake/removal_note.cmake
removal_for_all=$(cmake -DNOTE="$checkout/packaging/install-for-all-users" -P "$removal_note")
removal_for_one=$(cmake -DNOTE="$checkout/packaging/install-for-one-user" -P "$removal_note")
# A user namespace maps this user to root inside, where an empty tmpfs can
# stand over /usr/local; nothing outside changes.
unshare --user --map-root-user --mount true \
    || fail "this machine forbids an unprivileged user and mount namespace (unshare -rm), which the install note's check needs"
install_note=$root/tests/stages/install_note.sh
unshare --user --map-root-user --mount --propagation private \
    bash "$install_note" all "$for_all" "$removal_for_all" "$linux" "$example_input" "$example_output" \
    || fail "the install note for all users, or its removal, fails as written"
mkdir -p "$work/home"
HOME=$work/home bash "$install_note" one "$for_one" "$removal_for_one" "$linux" "$example_input" "$example_output" \
    || fail "the install note for one user, or its removal, fails as written"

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

# The source tarball without git: git itself fails loudly there. Unpacked
# twice: once for the README's command, which builds in it, and once,
# untouched, for reprotest.
mkdir -p "$work/source" "$work/tarball" "$work/no-git"
tar -xzf "$set/$source.tar.gz" -C "$work/source"
tar -xzf "$set/$source.tar.gz" -C "$work/tarball"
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
)

# The same bytes again from the source tarball, without git, under every
# variation that reprotest knows and this machine can make, each tried
# first on a build that cannot differ: file ordering needs FUSE
# (disorderfs), the host and domain name a UTS namespace. Another user is
# never tried: it needs a second account that sudo switches to, which a
# test machine does not have. The set from git is reprotest's control
# build, so the one build, varied, shows both.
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
if ! (cd "$work" && reprotest --variations="$variations" --control-build "$work/git" --store-dir "$work/reprotest" \
    -s "tarball/$source" 'bash tools/release.sh out' 'out/*') >"$work/reprotest.log" 2>&1; then
    grep -v '^[[:space:]]*$' "$work/reprotest.log" | tail -n 40
    fail "reprotest finds the set built from the source tarball with --variations=$variations unlike the set from git (above)"
fi

echo "release set $version: from git, and again from its source tarball under reprotest's variations; refuses a changed work tree; checksummed, as listed, its programs run, its install notes and their removal work"
