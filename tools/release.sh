#!/usr/bin/env bash
# tools/release.sh DIR: builds the release set of this tree into DIR and
# prints what it wrote:
#   record-VERSION.tar.gz                the source, in one folder
#   record_VERSION_ARCH.deb              Debian packages, for this machine's
#                                        architecture and for arm64
#   record-VERSION-linux-CPU.tar.gz      the portable static-pie program, its
#                                        man page, LICENSE and a README with
#                                        the install note, for the same two
#   record-VERSION-win64.zip             record.exe, README.txt, LICENSE.txt and
#                                        the manual as record.txt (CR LF)
#   SHA256SUMS                           for sha256sum -c
# The same tree gives the same bytes wherever and whenever it is built, from
# a git checkout or from the unpacked source tarball: every time stamp is
# SOURCE_DATE_EPOCH (when unset, the newest changelog entry's date, as
# Debian's tools take it), build paths are mapped away, archive members are
# sorted, owners fixed. A checkout with uncommitted changes is refused: a
# release is a commit.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: tools/release.sh DIR" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
fail() {
    echo "release: $*" >&2
    exit 1
}
export LC_ALL=C TZ=UTC
umask 022
# cmake --build takes its number of jobs from here.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The files of the source: git's, in a checkout; otherwise every file of
# the unpacked tarball, less a build folder its README's commands made.
if [ -e "$root/.git" ]; then
    command -v git >/dev/null || fail "$root is a git checkout, and git is not installed"
    [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] \
        || fail "the work tree has uncommitted changes; commit them first"
    origin="commit $(git -C "$root" rev-parse HEAD)"
    files=$(git -C "$root" ls-files)
else
    origin="the source tree in $root (no git)"
    files=$(cd "$root" && find . -path ./build -prune -o -type f -print | sed 's|^\./||')
fi
files=$(sort <<<"$files")

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp 2>/dev/null) || true
fi
case ${SOURCE_DATE_EPOCH:-} in
'' | *[!0-9]*) fail "no SOURCE_DATE_EPOCH, and no date in the newest entry of packaging/changelog" ;;
esac
export SOURCE_DATE_EPOCH

mkdir -p "$1"
out=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {
    local tree=$1
    shift
    cmake -S "$root" -B "$work/$tree" -DCMAKE_BUILD_TYPE=Release -DRECORD_TESTS=OFF "$@" >"$work/$tree.log" 2>&1 \
        && cmake --build "$work/$tree" >>"$work/$tree.log" 2>&1 \
        || { cat "$work/$tree.log" >&2; fail "the $tree build failed"; }
}
cross_arch=arm64
cross=(--toolchain "$root/cmake/debian-cross.cmake" -DRECORD_DEBIAN_ARCH=$cross_arch)
build default
build portable -DRECORD_STATIC=ON
build cross-default "${cross[@]}"
build cross-portable "${cross[@]}" -DRECORD_STATIC=ON
build mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
version=$(cat "$work/default/VERSION")
written=()
tar_gz() { # ARCHIVE DIR MEMBER: the member of DIR, sorted, fixed times and owners
    tar --create --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
        --format=gnu --directory="$2" "$3" | gzip -9n >"$out/$1"
    written+=("$1")
}

# The source, under one folder, with git's modes whatever the umask was.
source=record-$version
tar --create --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    --mode='a+rX,u+w,go-w' --no-recursion --transform="s|^|$source/|" --directory="$root" \
    --verbatim-files-from --files-from=<(printf '%s\n' "$files") | gzip -9n >"$out/$source.tar.gz"
written+=("$source.tar.gz")

# For each Linux architecture: the Debian package, as CPack makes it (it
# takes its times from SOURCE_DATE_EPOCH), and one folder for Linux
# machines without Debian.
linux_release() { # DEFAULT-TREE PORTABLE-TREE DEBIAN-ARCH
    local deb=record_${version}_$3.deb cpu
    cpu=$(dpkg-architecture -a"$3" -qDEB_HOST_GNU_CPU 2>/dev/null)
    (cd "$work/$1" && cpack -G DEB -B "$work/deb-$3" >"$work/cpack.log" 2>&1) \
        || { cat "$work/cpack.log" >&2; fail "the $3 package failed"; }
    cp "$work/deb-$3/$deb" "$out/$deb"
    written+=("$deb")
    local linux=record-$version-linux-$cpu objcopy
    objcopy=$(sed -n 's/^CMAKE_OBJCOPY:FILEPATH=//p' "$work/$2/CMakeCache.txt")
    mkdir -p "$work/stage/$linux"
    "$objcopy" --strip-all --remove-section=.comment "$work/$2/record" "$work/stage/$linux/record"
    install -m 0644 "$work/$2/record.1" "$root/LICENSE" "$work/stage/$linux/"
    install -m 0644 "$work/$2/README-linux.txt" "$work/stage/$linux/README"
    tar_gz "$linux.tar.gz" "$work/stage" "$linux"
}
linux_release default portable "$(dpkg --print-architecture)"
linux_release cross-default cross-portable $cross_arch

# One folder for Windows, as its install tree lays it out.
windows=record-$version-win64
cmake --install "$work/mingw" --prefix "$work/stage/$windows" --strip >/dev/null
python3 "$root/tools/reproducible_zip.py" "$out/$windows.zip" "$work/stage/$windows" "$SOURCE_DATE_EPOCH"
written+=("$windows.zip")

(cd "$out" && sha256sum "${written[@]}" >SHA256SUMS)
echo "record $version, from $origin, at SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH:"
for file in "${written[@]}" SHA256SUMS; do
    echo "  $out/$file ($(stat -c %s "$out/$file") bytes)"
done
