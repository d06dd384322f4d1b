#!/usr/bin/env bash
# tests/stages/fresh_root.sh: README.md's commands, as written, on a fresh
# Debian 12: a minbase root that mmdebstrap makes from this machine's apt
# sources. In that root, in this order, each block as README.md marks it:
# the packages of run-packages alone, then build-and-run on
# data/example.input, compared with data/example.output, and
# install-source; then the packages of test-packages and the test block
# in a fresh copy of the tree, whose label summary must name every test
# program the tree built; last, install-deb on the package that tree
# made. Each installed record must write data/example.output too. The
# README's commands run as a normal user, newcomer; its sudo lines as
# root, where minbase has no sudo: a stand-in /usr/local/bin/sudo there
# runs its command. apt in the root answers yes and takes no recommends,
# as mmdebstrap leaves it, so a list that lacks a package fails. Downloads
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
as_newcomer() { # ROOT COMMAND: the COMMAND in bash, as newcomer, in a login's plain environment
    chroot --userspec=1000:1000 "$1" env -i HOME="$newcomer_home" USER=newcomer LOGNAME=newcomer \
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
        ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL} \
        bash -euo pipefail -O inherit_errexit -c "$2"
}
as_root() { # ROOT COMMAND: the COMMAND in bash, as root in the root
    chroot "$1" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive bash -euo pipefail -O inherit_errexit -c "$2"
}
step() {
    local name=$1 chroot=$2 started ended block program
    local in=$chroot/fresh-root out=$chroot/fresh-root/out
    echo "$step_mark$name"
    started=$(date +%s)
    case $name in
    newcomer)
        echo 'newcomer:x:1000:1000::/home/newcomer:/bin/bash' >>"$chroot/etc/passwd"
        echo 'newcomer:x:1000:' >>"$chroot/etc/group"
        mkdir -p "$chroot$newcomer_home/run" "$chroot$newcomer_home/test" "$out"
        printf '#!/bin/sh\nexec "$@"\n' >"$chroot/usr/local/bin/sudo"
        chmod 755 "$chroot/usr/local/bin/sudo"
        echo 'APT::Get::Assume-Yes "true";' >"$chroot/etc/apt/apt.conf.d/90fresh-root"
        ;;
    own)
        chroot "$chroot" chown -R newcomer:newcomer "$newcomer_home"
        ;;
    run-packages | test-packages)
        block=$(cat "$in/$name.block")
        as_root "$chroot" "$block"
        ;;
    build-and-run)
        block=$(cat "$in/$name.block")
        as_newcomer "$chroot" "cd ~/run && $block" <"$in/example.input" >"$out/$name-output"
        ;;
    install-source)
        block=$(cat "$in/$name.block")
        as_root "$chroot" "cd $newcomer_home/run && $block"
        as_newcomer "$chroot" /usr/local/bin/record <"$in/example.input" >"$out/$name-output"
        ;;
    test)
        block=$(cat "$in/$name.block")
        as_newcomer "$chroot" "cd ~/test && $block" 2>&1 | tee "$out/test.log"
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
    install-deb)
        local deb
        deb=$(cd "$chroot$newcomer_home/test/build/default/package" && ls record_*_*.deb)
        [[ $deb =~ ^record_(.*)_(.*)\.deb$ ]] || { echo "no package in build/default/package: $deb"; exit 1; }
        block=$(sed -e "s/VERSION/${BASH_REMATCH[1]}/" -e "s/ARCH/${BASH_REMATCH[2]}/" "$in/$name.block")
        as_root "$chroot" "cd $newcomer_home/test/build/default/package && $block"
        as_newcomer "$chroot" /usr/bin/record <"$in/example.input" >"$out/$name-output"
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
    command -v mmdebstrap >/dev/null || fail "not installed: mmdebstrap (Debian: mmdebstrap)"
    mode=root
    uid=$(id -u)
    if [ "$uid" -ne 0 ]; then
        # A normal user's root is made in a user namespace that maps the
        # user's subordinate ids.
        mode=unshare
        user=$(id -un)
        command -v newuidmap >/dev/null || fail "not installed: newuidmap, which a normal user's root needs (package uidmap)"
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
    for block in run-packages build-and-run install-source test-packages test install-deb; do
        awk -v block="$block" -f "$root/tests/helpers/marked_block.awk" "$root/README.md" >"$work/in/$block.block" \
            || fail "README.md has no single block marked <!-- check: $block -->"
    done
    cp "$script" "$work/in/fresh_root.sh"
    cp "$root/data/example.input" "$work/in/example.input"
    # The tree as committed, with any change not yet committed: git's files,
    # or every file of an unpacked source tarball but a build folder.
    if [ -e "$root/.git" ]; then
        (cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$work/tree"
    else
        (cd "$root" && find . -path ./build -prune -o -type f -print | tar -cf - -T -) | tar -xf - -C "$work/tree"
    fi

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
    hook install-source
    hook test-packages
    hooks+=(--customize-hook='sync-out /var/cache/apt/archives cache')
    hook test
    hook install-deb
    hooks+=(--customize-hook='sync-out /fresh-root/out out')

    started=$(date +%s)
    if ! (cd "$work" && mmdebstrap --mode="$mode" --variant=minbase --skip=download/empty --skip=essential/unlink \
        "${hooks[@]}" "$suite" /dev/null "${sources[@]}") >"$work/mmdebstrap.log" 2>&1; then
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
    size=$(wc -c <"$root/data/example.output")
    tail -c "$size" "$work/out/build-and-run-output" | cmp -s - "$root/data/example.output" \
        || fail "README.md's run command writes another output for data/example.input than data/example.output holds ($work/out/build-and-run-output)"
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
