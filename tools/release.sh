#!/usr/bin/env bash
# tools/release.sh DIR: builds the release set of this tree into DIR and
# prints what it wrote. tools/release.sh --plan [ARCH] prints, for a
# machine of each release architecture (or of ARCH), the files it would
# write, and how each is made; it builds nothing. tools/release.sh --files
# prints the files of the source, one to a line: git's, tracked and
# untracked but not ignored, in a checkout; every file but a build folder
# in an unpacked source tarball. It is the one list of them.
# tools/release.sh --copy DIR copies those files into DIR, with their
# modes: the one copy of the source, which the fresh root and the checks
# take as the tree. The set:
#   source    the source, in one folder: GNU tar over the files of the
#             source
#   deb       cpack -G DEB in a default build, and
#   linux     cpack -G TGZ in a static (portable) build, for each
#             architecture marked "release" in packaging/architectures:
#             native for the machine's own, cross-built
#             (cmake/debian-cross.cmake) for the others
#   windows   cpack -G ZIP in the MinGW-w64 build
#   SHA256SUMS  sha256sum, for sha256sum -c
# each named as packaging/release-files has it.
# A release is a commit: a checkout with uncommitted changes or untracked
# files is refused, so the files of the source are the commit's, and every
# build is made from the source tarball, unpacked, so an ignored file is
# in no artifact, and a build that needs one fails. The same commit gives
# the same bytes wherever and whenever it is built, from a git checkout or
# from the unpacked source tarball: every time stamp is
# SOURCE_DATE_EPOCH (when unset, the newest changelog entry's date, as
# Debian's tools take it), which CPack honours, build paths are mapped
# away, archive members are sorted, and their owner is root, but where the
# machine refuses a user namespace: there CPack's tarball and ZIP name the
# builder, which the release stage refuses.
set -euo pipefail
shopt -s inherit_errexit
usage() {
    echo "usage: tools/release.sh DIR | --plan [ARCH] | --files | --copy DIR" >&2
    exit 2
}
case $#:${1:-} in
1:--copy) usage ;;
1:* | 2:--plan | 2:--copy) ;;
*) usage ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
fail() {
    echo "release: $*" >&2
    exit 1
}

# The files of the source, sorted: git's in a checkout (a tracked file
# deleted from the work tree is not one); otherwise every file of the
# unpacked tarball, less a build folder its README's commands made.
source_files() {
    local listed file
    if [ -e "$root/.git" ]; then
        command -v git >/dev/null || fail "$root is a git checkout, and git is not installed"
        listed=$(git -C "$root" ls-files --cached --others --exclude-standard --deduplicate)
    else
        listed=$(cd "$root" && find . -path ./build -prune -o -type f -print | sed 's|^\./||')
    fi
    while IFS= read -r file; do
        if [ -e "$root/$file" ]; then
            echo "$file"
        fi
    done <<<"$listed" | LC_ALL=C sort
}
if [ "$1" = --files ]; then
    source_files
    exit 0
fi
if [ "$1" = --copy ]; then
    listed=$(source_files)
    mkdir -p "$2"
    tar -cf - -C "$root" --no-recursion --verbatim-files-from -T - <<<"$listed" \
        | tar -xpf - --no-same-owner -C "$2"
    exit 0
fi
export LC_ALL=C TZ=UTC
umask 022
# cmake --build takes its number of jobs from here.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

release_architectures=$(awk '/^[a-z0-9]/ && $2 == "release" {print $1}' "$root/packaging/architectures")
[ -n "$release_architectures" ] || fail "packaging/architectures marks no architecture \"release\""
cpu_of() {
    dpkg-architecture -a"$1" -qDEB_HOST_GNU_CPU 2>/dev/null || fail "dpkg-architecture knows no architecture $1"
}

# name_of KIND [ARCH CPU]: the file of KIND as packaging/release-files
# names it, which CPack's names follow too (cmake/release_names.cmake).
name_of() {
    local name
    name=$(awk -v kind="$1" '$1 == kind {print $2}' "$root/packaging/release-files")
    [[ -n $name && $name != *$'\n'* ]] || fail "packaging/release-files has no single line \"$1 NAME\""
    name=${name//VERSION/$version}
    name=${name//ARCH/${2:-}}
    echo "${name//CPU/${3:-}}"
}

# The plan: a line for each file of the set, "NAME  HOW", on a machine of
# the Debian architecture $1. checked_plan fails when two files would
# have one name; the release checks that it made just the files planned.
plan() {
    local native=$1 arch how cpu name
    cpu_of "$native" >/dev/null
    name=$(name_of source)
    echo "$name  tar over the source's files"
    for arch in $release_architectures; do
        how="native build"
        [ "$arch" = "$native" ] || how="cross build for $arch"
        cpu=$(cpu_of "$arch")
        name=$(name_of deb "$arch" "$cpu")
        echo "$name  cpack -G DEB, $how"
        name=$(name_of linux "$arch" "$cpu")
        echo "$name  cpack -G TGZ, static $how"
    done
    name=$(name_of windows)
    echo "$name  cpack -G ZIP, MinGW-w64 build"
    echo "SHA256SUMS  sha256sum of the files above"
}
checked_plan() {
    local lines twice
    lines=$(plan "$1")
    twice=$(awk '{print $1}' <<<"$lines" | sort | uniq -d)
    [ -z "$twice" ] || fail "on $1 the set would write a file twice: $twice (packaging/release-files)"
    echo "$lines"
}

# The version, from the newest changelog entry, where it is typed once.
version=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version) \
    || fail "dpkg-parsechangelog reads no version from packaging/changelog (above)"
[[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "packaging/changelog names \"$version\", not a version"

if [ "$1" = --plan ]; then
    for native in ${2:-$release_architectures}; do
        lines=$(checked_plan "$native")
        echo "record $version, made on a machine of architecture $native:"
        echo "  ${lines//$'\n'/$'\n'  }"
    done
    exit 0
fi
case $1 in -*) usage ;; esac

# In a checkout, the commit: nothing changed, nothing untracked.
if [ -e "$root/.git" ]; then
    command -v git >/dev/null || fail "$root is a git checkout, and git is not installed"
    changes=$(git -C "$root" status --porcelain)
    [ -z "$changes" ] || fail "the work tree has uncommitted changes or untracked files; commit them first"
    commit=$(git -C "$root" rev-parse HEAD)
    origin="commit $commit"
else
    origin="the source tree in $root (no git)"
fi
files=$(source_files)

# Debian's own reader of the changelog, for the time stamp that CMake and
# CPack take from the environment.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp) \
        || fail "no SOURCE_DATE_EPOCH, and dpkg-parsechangelog reads no date from packaging/changelog (above)"
fi
case $SOURCE_DATE_EPOCH in
'' | *[!0-9]*) fail "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a time stamp" ;;
esac
export SOURCE_DATE_EPOCH

native=$(dpkg --print-architecture)
plan_lines=$(checked_plan "$native")
awk '{print $1}' <<<"$plan_lines" >"$work/planned"
mapfile -t planned <"$work/planned"
mkdir -p "$1"
out=$(cd "$1" && pwd)

# CPack's tarball and ZIP record each file's owner, which is whoever
# builds, so it runs in a user namespace of its own, as root: every member
# is root's, for every builder. Where the machine refuses such a
# namespace, they name the builder.
as_root=()
if unshare --user --map-root-user true 2>/dev/null; then
    as_root=(unshare --user --map-root-user)
fi

# build_and_pack TREE PRESET CMAKE-ARGUMENTS...: a release build of the
# program alone, from the unpacked source tarball, through its preset in a
# tree of the release's own, and its one package, which goes into the set.
build_and_pack() {
    local tree=$work/$1 preset=$2
    shift 2
    { cmake -S "$source" --preset "$preset" -B "$tree" -DBUILD_TESTING=OFF -DRECORD_CHECKS=OFF "$@" \
        && cmake --build "$tree" --target record record_docs && (cd "$tree" && "${as_root[@]}" cpack -B "$tree/package"); } \
        >"$tree.log" 2>&1 || { cat "$tree.log" >&2; fail "the ${tree#"$work/"} build or its package failed"; }
    local made
    made=$(find "$tree/package" -maxdepth 1 -type f)
    [[ -n $made && $made != *$'\n'* ]] || fail "cpack in ${tree#"$work/"} made other than one file: $made"
    cp "$made" "$out/"
    written+=("${made##*/}")
}

# The source, under one folder, with git's modes whatever the umask was.
source_tarball=$(name_of source)
folder=${source_tarball%.tar.gz}
written=("$source_tarball")
printf '%s\n' "$files" >"$work/source-files"
tar --create --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    --mode='a+rX,u+w,go-w' --no-recursion --transform="s|^|$folder/|" --directory="$root" \
    --verbatim-files-from --files-from="$work/source-files" | gzip -9n >"$out/$source_tarball"
tar -xzf "$out/$source_tarball" -C "$work"
source=$work/$folder
for arch in $release_architectures; do
    if [ "$arch" = "$native" ]; then
        build_and_pack "default-$arch" default
        build_and_pack "portable-$arch" portable
    else
        # The cross preset takes its architecture from the environment.
        RECORD_DEBIAN_ARCH=$arch build_and_pack "default-$arch" cross
        RECORD_DEBIAN_ARCH=$arch build_and_pack "portable-$arch" cross -DRECORD_STATIC=ON
    fi
done
build_and_pack mingw mingw

# What was made is what was planned, no more and no less.
unset 'planned[-1]'
written_sorted=$(printf '%s\n' "${written[@]}" | sort)
planned_sorted=$(printf '%s\n' "${planned[@]}" | sort)
[ "$written_sorted" = "$planned_sorted" ] || fail "the builds made other files than planned: ${written[*]}"
(cd "$out" && sha256sum "${planned[@]}" >SHA256SUMS)
echo "record $version, from $origin, at SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH:"
for file in "${planned[@]}" SHA256SUMS; do
    size=$(stat -c %s "$out/$file")
    echo "  $out/$file ($size bytes)"
done
