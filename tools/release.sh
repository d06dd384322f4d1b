#!/usr/bin/env bash
# tools/release.sh DIR: builds the release set of this checkout into DIR and
# prints what it wrote:
#   record_VERSION_amd64.deb         the default build's Debian package
#   record-VERSION-linux-x86_64.tar.gz  the portable static-pie program, its
#                                    man page, README.md and LICENSE
#   record-VERSION-win64.zip         record.exe, README.txt, LICENSE.txt and
#                                    the manual as record.txt (CR LF)
#   SHA256SUMS                       for sha256sum -c
# The same commit gives the same bytes wherever and whenever it is built:
# every time stamp is SOURCE_DATE_EPOCH (the last commit's time when unset),
# build paths are mapped away, archive members are sorted, owners fixed.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: tools/release.sh DIR" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export LC_ALL=C TZ=UTC
umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {
    local tree=$1
    shift
    cmake -S "$root" -B "$work/$tree" -DCMAKE_BUILD_TYPE=Release -DRECORD_TESTS=OFF "$@" >/dev/null
    cmake --build "$work/$tree" --parallel 2 >/dev/null
}
build default
build portable -DRECORD_STATIC=ON
build mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/default/CMakeCache.txt")

# The Debian package, as CPack makes it (it takes its times from SOURCE_DATE_EPOCH).
(cd "$work/default" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=record_${version}_amd64.deb
cp "$work/deb/$deb" "$out/$deb"

# One folder for Linux machines without Debian.
linux=record-$version-linux-x86_64
mkdir -p "$work/stage/$linux"
strip --strip-all --remove-section=.comment -o "$work/stage/$linux/record" "$work/portable/record"
install -m 0644 "$work/default/record.1" "$root/README.md" "$root/LICENSE" "$work/stage/$linux/"
tar --create --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu --directory="$work/stage" "$linux" | gzip -9n >"$out/$linux.tar.gz"

# One folder for Windows, as its install tree lays it out.
windows=record-$version-win64
cmake --install "$work/mingw" --prefix "$work/stage/$windows" --strip >/dev/null
python3 "$root/tools/reproducible_zip.py" "$out/$windows.zip" "$work/stage/$windows" "$SOURCE_DATE_EPOCH"

(cd "$out" && sha256sum "$deb" "$linux.tar.gz" "$windows.zip" >SHA256SUMS)
echo "record $version, built from $(git -C "$root" rev-parse --short HEAD) at SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH:"
for file in "$deb" "$linux.tar.gz" "$windows.zip" SHA256SUMS; do
    echo "  $out/$file ($(stat -c %s "$out/$file") bytes)"
done
