#!/usr/bin/env bash
# tests/stages/fresh_root.sh: README.md's commands, as written, on a fresh
# Debian 12: a minbase root that mmdebstrap makes from this machine's apt
# sources. In that root, in this order, each block as README.md marks it:
# the packages of run-packages alone, then build-and-run on
# data/example.input, whose standard output must be data/example.output
# whole (a stand-in cmake, tests/helpers/stand-ins/cmake, first on its
# PATH, sends cmake's own words to standard error), and install-source;
# then the packages of test-packages and the test block
# in a fresh copy of the tree, whose label summary must name every test
# program the tree built; then install-deb on the package that tree
# made. Each installed record must write data/example.output too, and
# each removal (remove-source after install-source, remove-deb after
# install-deb) must leave none of its files. Last,
# the contributor's gate, `cmake --workflow --preset quick`, in that tree,
# with the packages beyond README.md's that tests/debian-packages lists
# for it (its line "preset quick"). The tree is the files of the source,
# as tools/release.sh --copy copies them. The README's commands run as a
# normal user, newcomer, whom useradd makes in the root; those it says to
# run as root run as root, as written: minbase has no sudo, as a Debian
# installed with a root password has none, so a block that still says
# sudo fails. apt in the root answers yes (the stage's 90fresh-root) and
# takes no recommends, as mmdebstrap leaves it, so a list that lacks a
# package fails. Downloads
# are kept in build/fresh-root/cache, through mmdebstrap's sync-in and
# sync-out. As root the root is a chroot; as a normal user it is made in
# a user namespace (--mode=unshare), which needs uidmap and the user's
# line in /etc/subuid: the stage names whichever is missing, and the
# network when the mirror cannot be reached. A script, as no tool walks a
# new machine through a README.
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd)
script=$root/tests/stages/fresh_root.sh
# The README's one claim of a system: Debian 12.
suite=bookworm
newcomer_home=/home/newcomer
step_mark='fresh root, step: '

fail() {
    echo "fresh root: $*" >&2
    exit 1
}

# One step of the walk in the root "$2", run there by mmdebstrap as a
# customize hook. Nothing here writes outside the root: in a user
# namespace this user's files are not ours. What a step needs came in
# through sync-in to /fresh-root; what it makes goes to /fresh-root/out,
# which a last sync-out brings back. A step's output is mmdebstrap's log,
# behind a line that names the step.
# Each takes a command, not a program, so that shellcheck reads what runs
# in the root; README.md's blocks, its data, run in the shell of a block.
block_shell=(bash -euo pipefail -O inherit_errexit -c)
as_newcomer() { # ROOT FOLDER FIRST COMMAND...: the COMMAND as newcomer, in FOLDER of the home, in a login's plain environment (with the folder FIRST, if any, first on PATH)
    local chroot=$1 folder=$2 first=$3
    shift 3
    chroot --userspec=1000:1000 "$chroot" env -i -C "$newcomer_home/$folder" HOME="$newcomer_home" USER=newcomer \
        LOGNAME=newcomer PATH="${first:+$first:}/usr/local/bin:/usr/bin:/bin" LANG=C.UTF-8 \
        ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
        ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL} \
        "$@"
}
as_root() { # ROOT FOLDER COMMAND...: the COMMAND as root in the root, in FOLDER
    local chroot=$1 folder=$2
    shift 2
    chroot "$chroot" env -i -C "$folder" HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
step() {
    local name=$1 chroot=$2 started ended block program packages list
    local in=$chroot/fresh-root out=$chroot/fresh-root/out
    echo "$step_mark$name"
    started=$(date +%s)
    case $name in
    newcomer)
        # The ids that as_newcomer takes; minbase has useradd (passwd is
        # of priority required).
        chroot "$chroot" groupadd --gid 1000 newcomer
        chroot "$chroot" useradd --create-home --home-dir "$newcomer_home" --uid 1000 --gid newcomer \
            --shell /bin/bash newcomer
        # The folders that the sync-in of the tree fills; root's, until own.
        mkdir -p "$chroot$newcomer_home/run" "$chroot$newcomer_home/test" "$out"
        echo 'APT::Get::Assume-Yes "true";' >"$chroot/etc/apt/apt.conf.d/90fresh-root"
        ;;
    own)
        # sync-in's files are root's.
        chroot "$chroot" chown -R newcomer:newcomer "$newcomer_home"
        ;;
    run-packages | test-packages)
        block=$(cat "$in/$name.block")
        as_root "$chroot" / "${block_shell[@]}" "$block"
        ;;
    build-and-run)
        block=$(cat "$in/$name.block")
        # Standard output is the README's run alone: the stand-in moves
        # cmake's words to standard error, the log.
        as_newcomer "$chroot" run /fresh-root/stand-ins "${block_shell[@]}" "$block" \
            <"$in/example.input" >"$out/$name-output"
        ;;
    install-source)
        block=$(cat "$in/$name.block")
        # What /usr/local holds before, for the removal to leave.
        (cd "$chroot/usr/local" && find . | LC_ALL=C sort) >"$out/usr-local-before"
        as_root "$chroot" "$newcomer_home/run" "${block_shell[@]}" "$block"
        as_newcomer "$chroot" "" "" /usr/local/bin/record <"$in/example.input" >"$out/$name-output"
        ;;
    remove-source)
        block=$(cat "$in/$name.block")
        as_root "$chroot" "$newcomer_home/run" "${block_shell[@]}" "$block"
        # Nothing is left that /usr/local did not hold before the install,
        # whatever its name (a file that install_manifest.txt does not
        # list), but the empty folders the install made for others:
        # record's own goes too.
        (cd "$chroot/usr/local" && find . ! \( -type d -empty ! -name '*record*' \) | LC_ALL=C sort) \
            >"$out/usr-local-after"
        LC_ALL=C comm -13 "$out/usr-local-before" "$out/usr-local-after" >"$out/left"
        [ ! -s "$out/left" ] || { echo "left in /usr/local after README.md's removal:"; cat "$out/left"; exit 1; }
        ;;
    test)
        block=$(cat "$in/$name.block")
        as_newcomer "$chroot" test "" "${block_shell[@]}" "$block" 2>&1 | tee "$out/test.log"
        # Every test program of the tree ran cases: CTest's label summary
        # names each with its count.
        for program in "$chroot$newcomer_home"/test/build/default/*_test; do
            program=${program##*/}
            grep -q -E "^$program += .*\(([1-9][0-9]*) tests?\)" "$out/test.log" \
                || { echo "the label summary names no tests of $program"
                     exit 1
                   }
        done
        ;;
    quick-packages)
        # The names, whether to a line or on one.
        packages=$(cat "$in/$name")
        read -r -a list <<<"${packages//$'\n'/ }"
        as_root "$chroot" / apt-get install "${list[@]}"
        ;;
    quick)
        as_newcomer "$chroot" test "" cmake --workflow --preset quick
        ;;
    install-deb)
        local folder=$newcomer_home/test/build/default/package version arch deb
        version=$(cat "$in/version")
        arch=$(as_root "$chroot" / dpkg --print-architecture)
        deb=$(cat "$in/deb-name")
        deb=${deb//VERSION/$version}
        deb=${deb//ARCH/$arch}
        [ -f "$chroot$folder/$deb" ] || {
            echo "build/default/package has no $deb, the name that packaging/release-files gives the package; it has:"
            ls "$chroot$folder"
            exit 1
        }
        block=$(sed -e "s/VERSION/$version/" -e "s/ARCH/$arch/" "$in/$name.block")
        as_root "$chroot" "$folder" "${block_shell[@]}" "$block"
        as_newcomer "$chroot" "" "" /usr/bin/record <"$in/example.input" >"$out/$name-output"
        ;;
    remove-deb)
        block=$(cat "$in/$name.block")
        as_root "$chroot" / "${block_shell[@]}" "$block"
        # Each member of the package that is record's own: its files, and
        # its folders named for it (the others are the system's too).
        sed -n -e 's|^[^d#][^ ]* [^ ]* \./||p' -e 's|^d[^ ]* [^ ]* \./\(.*record.*\)/$|\1|p' \
            "$in/deb-members" >"$out/deb-paths"
        [ -s "$out/deb-paths" ] || { echo "tests/checks/deb-members lists no member"; exit 1; }
        while IFS= read -r path; do
            [ ! -e "$chroot/$path" ] || { echo "/$path is left after README.md's removal of the package"; exit 1; }
        done <"$out/deb-paths"
        ;;
    *)
        echo "no step $name"
        exit 2
        ;;
    esac
    ended=$(date +%s)
    echo "$name $((ended - started))" >>"$out/seconds"
}

main() {
    # shellcheck source=tests/helpers/needs.sh
    . "$root/tests/helpers/needs.sh"
    needs mmdebstrap dpkg-parsechangelog
    mode=root
    uid=$(id -u)
    if [ "$uid" -ne 0 ]; then
        # A normal user's root is made in a user namespace that maps the
        # user's subordinate ids.
        mode=unshare
        user=$(id -un)
        needs newuidmap
        grep -q "^$user:" /etc/subuid || fail "/etc/subuid has no line for $user, which a normal user's root needs"
        grep -q "^$user:" /etc/subgid || fail "/etc/subgid has no line for $user, which a normal user's root needs"
        unshare --user --map-root-user true 2>/dev/null || fail "this machine forbids user namespaces, which a normal user's root needs"
    fi
    sources=(/etc/apt/sources.list.d/*.sources)
    [ -e "${sources[0]}" ] || fail "no /etc/apt/sources.list.d/*.sources to make the root from"

    work=$root/build/fresh-root
    mkdir -p "$work/cache"
    find "$work" -mindepth 1 -maxdepth 1 ! -name cache -exec rm -rf {} +
    mkdir -p "$work/in" "$work/out" "$work/tree"
    for block in run-packages build-and-run install-source remove-source test-packages test install-deb remove-deb; do
        awk -v block="$block" -f "$root/tests/helpers/marked_block.awk" "$root/README.md" >"$work/in/$block.block" \
            || fail "README.md has no single block marked <!-- check: $block -->"
    done
    cp "$script" "$work/in/fresh_root.sh"
    mkdir "$work/in/stand-ins"
    cp "$root/tests/helpers/stand-ins/cmake" "$work/in/stand-ins/cmake"
    # newcomer runs it, from /fresh-root, which takes in's mode: whatever
    # our umask, theirs to reach.
    chmod a+rX "$work/in" "$work/in/stand-ins" "$work/in/stand-ins/cmake"
    cp "$root/data/example.input" "$work/in/example.input"
    cp "$root/tests/checks/deb-members" "$work/in/deb-members"
    # The Debian package's name, which README.md's install-deb block names
    # with VERSION and ARCH too.
    awk '$1 == "deb" { lines++; name = $2; fields = NF } END { if (lines != 1 || fields != 2) exit 1; print name }' \
        "$root/packaging/release-files" >"$work/in/deb-name" \
        || fail "packaging/release-files has no single line \"deb NAME\", the Debian package's name"
    dpkg-parsechangelog -l "$root/packaging/changelog" -S Version >"$work/in/version"
    # The quick preset's line of tests/debian-packages, but its first two words.
    awk '$1 == "preset" && $2 == "quick" { lines++; $1 = $2 = ""; sub(/^ +/, ""); print } END { exit lines != 1 }' \
        "$root/tests/debian-packages" >"$work/in/quick-packages" \
        || fail "tests/debian-packages has no single line for the preset quick"
    # The tree as committed, with any change not yet committed: the files
    # of the source, as the release takes them.
    bash "$root/tools/release.sh" --copy "$work/tree"

    hook() {
        hooks+=(--customize-hook="bash \"\$1/fresh-root/fresh_root.sh\" step $1 \"\$1\"")
    }
    # Special hooks take their paths as words, relative to where mmdebstrap
    # runs: here, $work. The $1 of a hook is the root, which mmdebstrap gives.
    # shellcheck disable=SC2016
    hooks=(--setup-hook='mkdir -p "$1/var/cache/apt/archives" "$1/fresh-root"'
           --setup-hook='sync-in cache /var/cache/apt/archives/' --setup-hook='sync-in in /fresh-root')
    hook newcomer
    hooks+=(--customize-hook="sync-in tree $newcomer_home/run" --customize-hook="sync-in tree $newcomer_home/test")
    hook own
    hook run-packages
    hooks+=(--customize-hook='sync-out /var/cache/apt/archives cache')
    hook build-and-run
    # Out at once, so that main holds it though a later step fails.
    hooks+=(--customize-hook='sync-out /fresh-root/out out')
    hook install-source
    hook remove-source
    hook test-packages
    hooks+=(--customize-hook='sync-out /var/cache/apt/archives cache')
    hook test
    hook install-deb
    hook remove-deb
    hook quick-packages
    hooks+=(--customize-hook='sync-out /var/cache/apt/archives cache')
    hook quick
    hooks+=(--customize-hook='sync-out /fresh-root/out out')

    started=$(date +%s)
    made=0
    (cd "$work" && mmdebstrap --mode="$mode" --variant=minbase --skip=download/empty --skip=essential/unlink \
        "${hooks[@]}" "$suite" /dev/null "${sources[@]}") >"$work/mmdebstrap.log" 2>&1 || made=$?
    # The README's run is held first, in the walk's order, whenever its
    # step ran: all that record wrote, with no line before the first
    # prompt, and nothing after the report.
    if [ "$made" -eq 0 ] || [ -e "$work/out/build-and-run-output" ]; then
        cmp -s "$work/out/build-and-run-output" "$root/data/example.output" \
            || fail "README.md's run command writes another output for data/example.input than data/example.output holds ($work/out/build-and-run-output)"
    fi
    if [ "$made" -ne 0 ]; then
        failed=$(sed -n "s/^$step_mark//p" "$work/mmdebstrap.log" | tail -n 1)
        if [ -z "$failed" ]; then
            if grep -q -E 'Temporary failure resolving|Could not resolve|Failed to fetch|Network is unreachable|Could not connect' \
                "$work/mmdebstrap.log"; then
                tail -n 5 "$work/mmdebstrap.log"
                fail "the apt mirror cannot be reached: no network? ($work/mmdebstrap.log)"
            fi
            tail -n 20 "$work/mmdebstrap.log"
            fail "mmdebstrap could not make the root ($work/mmdebstrap.log)"
        fi
        # The failed tests' own words (CTest shows them after the test's
        # line), then how the step ended.
        sed -n "/^$step_mark$failed\$/,\$p" "$work/mmdebstrap.log" >"$work/failed-step.log"
        # grep's status 1 is a step that failed but no test.
        status=0
        grep -A 4 -F '***Failed' "$work/failed-step.log" >"$work/failed-tests.log" || status=$?
        [ $status -le 1 ] || fail "grep could not read $work/failed-step.log"
        head -n 20 "$work/failed-tests.log"
        tail -n 12 "$work/failed-step.log"
        if [ -e "$work/in/$failed.block" ]; then
            block=$(cat "$work/in/$failed.block")
            fail "README.md's block <!-- check: $failed --> fails in a fresh root: $block (full log: $work/mmdebstrap.log)"
        fi
        fail "the step $failed fails (full log: $work/mmdebstrap.log)"
    fi
    for installed in install-source install-deb; do
        cmp -s "$work/out/$installed-output" "$root/data/example.output" \
            || fail "record installed by README.md's block <!-- check: $installed --> writes another output than data/example.output holds"
    done
    sed -n '/^Label Time Summary:/,/^Total/p' "$work/out/test.log"
    ended=$(date +%s)
    seconds=$(tr '\n' ' ' <"$work/out/seconds")
    echo "fresh root ($mode mode): README.md's run, test and install commands pass, in $((ended - started)) s"
    echo "seconds per step: $seconds"
}

# Read whole before it runs, as a hook runs this file again.
if [ "${1:-}" = step ]; then
    step "$2" "$3"
elif [ $# -eq 0 ]; then
    main
else
    echo "usage: tests/stages/fresh_root.sh" >&2
    exit 2
fi
