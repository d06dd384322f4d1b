#!/usr/bin/env bash
# tests/stages/install_note.sh all|one NOTE REMOVAL LINUX INPUT OUTPUT: the
# release stage's try of the Linux tarball's install note NOTE (the
# commands of packaging/install-for-all-users or -one-user) and its
# removal REMOVAL (cmake/removal_note.cmake's of it), run as written in
# the unpacked tarball LINUX, for all users ("all": as root in a mount
# namespace of its own, over an empty /usr/local) or for one (in the empty
# home HOME). The note must leave a record on PATH, which anyone may run,
# that writes OUTPUT for INPUT, and the tarball's manual, which anyone may
# read, where man finds it by name; the removal, no file behind, only
# folders. A script of its own, run in the namespace, as
# tests/stages/release.sh cannot run its functions there.
# Its faults: a note that installs elsewhere than PATH looks (sbin before
# bin for root), a program or manual that only its owner can use, a
# removal that leaves the manual behind.
set -euo pipefail
shopt -s inherit_errexit
[ $# -eq 6 ] || { echo "usage: tests/stages/install_note.sh all|one NOTE REMOVAL LINUX INPUT OUTPUT" >&2; exit 2; }
who=$1 note=$2 removal=$3 linux=$4 input=$5 output=$6 for=$1

fail() {
    echo "release set: the install note for $for: $*" >&2
    exit 1
}

case $who in
all)
    for="all users"
    program=/usr/local/bin/record manual=/usr/local/share/man/man1/record.1 top=/usr/local
    mount -t tmpfs scratch /usr/local
    ;;
one)
    for="one user"
    program=$HOME/.local/bin/record manual=$HOME/.local/share/man/man1/record.1 top=$HOME
    ;;
*)
    echo "usage: tests/stages/install_note.sh all|one NOTE REMOVAL LINUX INPUT OUTPUT" >&2
    exit 2
    ;;
esac
cd "$linux"
eval "$note"
# Another record on PATH (one the machine has) would answer for a note
# that installs none where PATH looks.
found=$(command -v record) || fail "record is not on PATH"
[ "$found" = "$program" ] || fail "record on PATH is $found, not $program"
modes=$(stat -c %a "$program" "$manual")
[ "$modes" = $'755\n644' ] || fail "$program and $manual have the modes ${modes//$'\n'/ }, not 755 644"
record <"$input" | cmp - "$output" || fail "the installed record writes another output than $output holds"
cmp "$manual" "$linux/record.1" || fail "$manual is not the tarball's manual"
found=$(man -w record) || fail "man finds no page record"
[ "$found" = "$manual" ] || fail "man record finds $found, not $manual"
shown=$(man record 2>/dev/null) || fail "man record fails"
[ -n "$shown" ] || fail "man record shows nothing"

# The removal, where the note ran: nothing of record is left but the
# folders, and no record on PATH.
eval "$removal"
find "$top" ! -type d >"$linux/left"
[ ! -s "$linux/left" ] || { cat "$linux/left" >&2; fail "the removal leaves the files above in $top"; }
if found=$(command -v record); then
    fail "record is still on PATH after the removal: $found"
fi
