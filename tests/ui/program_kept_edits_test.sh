#!/usr/bin/env bash
# The real program on an X display (Xvfb), driven by keys and signals: what a signal keeps of the
# unsaved edits of show.zxml, and what the offer at the next start does with them. Nothing a user
# owns is removed, replaced or moved, whatever the note names and whatever holds the kept name.
# (What a note entry and the kept name can hold is tabled against every answer in the C++ test
# KeptEditsTest; here is what needs the program.) Seven starts, in turn:
#   1 fifos at "zalMora Unsaved Edits", "zalMora Save In Progress" and the window places file:
#     the start does not wait on them, SIGTERM ends the program and keeps the edits, and standard
#     error says where they are (the note cannot be written over a fifo)
#   2 a note of the previous version (no identities) names a user's plain folder and a user's
#     package, both changed since: Discard leaves the folder as it is; the package, opened, is
#     the changed configuration of show.zxml, and SIGTERM keeps its edits afresh and leaves the
#     package as it is. A user's package under the kept name beside show.zxml is left as it is:
#     the edits go to the preferences folder
#   3 Open, then Quit and Don't save: the copy stays, and the note still names it
#   4 Open, then killed: the same
#   5 Open, then SIGTERM while a folder of the user's takes the next kept name during the write
#     (made by gdb at the moment the copy is moved there): the edits go to the name after it, the
#     folder is left as it is, and the copy they were opened from is removed
#   6 SIGTERM while the offer is up: the copy stays
#   7 Open, then Save with the preferences folder on a full file system (a small tmpfs, mounted as
#     root): the package holds the edits, the copy is removed, and no "zalMora Save In Progress"
#     is left behind
# A part whose tool is missing (gdb, a mount refused) says so and is left out.
# Every wait polls for a state that lasts, bounded in seconds, and all of them together by the
# test's budget (X_BUDGET, set by its CMake entry).
# Exits 77 (skipped) when Xvfb, xdotool, xprop or xwininfo is missing.
# Usage: program_kept_edits_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
# Under AddressSanitizer: what the X11 platform's system libraries keep until the end is theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-x11-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
program="$(realpath "$1")"
for tool in Xvfb xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool missing: not run"; exit 77; }
done

x_test_begin
disown "$X_DISPLAY_PID"
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount -l "$mounted" 2>/dev/null
  x_test_cleanup
}
trap cleanup EXIT

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
# The program on the X display, whatever platform the tests around it use.
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$tmp/shows" "$tmp/elsewhere"
chmod 700 "$XDG_RUNTIME_DIR"
prefs="$XDG_CONFIG_HOME/zalMora"
note="$prefs/zalMora Unsaved Edits"
savenote="$prefs/zalMora Save In Progress"
places="$prefs/window places"
show="$tmp/shows/show.zxml"
beside="$tmp/shows/show (unsaved edits).zxml"
inprefs="$prefs/show (unsaved edits).zxml"
second="$prefs/show (unsaved edits 2).zxml"
besidesecond="$tmp/shows/show (unsaved edits 2).zxml"
work="$tmp/elsewhere/work.zxml"
documents="$tmp/elsewhere/Documents"

# ---- The program --------------------------------------------------------------------------------
# The program on show.zxml (or on nothing); what comes first (an offer, the window) is waited for
# by the caller.
start() { x_launch "$program" "$@"; }
# The next offer (or question), answered with KEY (Return: Open, Escape: Not Now, ctrl+d: Discard
# or Don't save).
answer_offer() {
  x_next_alert >/dev/null
  x_answer "$x_picked" "$1"
}
# show.zxml is open in the main window, and no alert is up.
opened_show() {
  x_wait_title show.zxml
  ! x_alert_shown || fail "an alert is up with show.zxml open"
}

# Everything that tells one folder from another: names, kinds, sizes, inodes, times and contents.
fingerprint() {
  (cd "$1" && find . -printf '%p %y %s %i %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}
said() { grep -qF "$1" "$tmp/said"; }
notes() { [ -f "$note" ] && grep -qxF "$1" "$note"; }
holds_edits() { [ -f "$1/zalMActionsFile1.xml" ]; }

mkdir -p "$prefs"
# As root, the preferences folder is a small file system of its own, which the last part fills.
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=8m,mode=700 zalmora-prefs "$prefs" 2>/dev/null; then
  mounted="$prefs"
else
  echo "no small file system could be mounted: the full disk is not tried"
fi

echo "1 at ${SECONDS} s: fifos at the notes and the window places file"
for f in "$note" "$savenote" "$places"; do mkfifo "$f" || fail "no fifo at $f"; done
start
# The main window, on no package, is titled zalMora (as the alerts are). The alerts of a first
# start answered; then the selected action copied and pasted over itself is an edit.
x_wait_title zalMora answer
x_idle answer
x_keys ctrl+2 ctrl+c ctrl+v
x_terminate
untitled="$prefs/Untitled (unsaved edits).zxml"
holds_edits "$untitled" || fail "the edits were not kept ($(ls -A "$prefs"))"
said "the unsaved edits were kept in \"$untitled\"" || fail "standard error does not say where the edits are"
said "the note for the next start could not be written" || fail "standard error does not say that the note is missing"
for f in "$note" "$savenote"; do [ -p "$f" ] || fail "$f is no longer the fifo it was"; done
rm -f "$note" "$savenote" "$places"
# The package to start on, saved by the program itself.
mv "$untitled" "$show"

echo "2 at ${SECONDS} s: a note of the previous version names a user's folders; a user's package under the kept name"
# The edits of the previous version's last end noted, and an earlier copy of show.zxml's edits:
# both since changed by the user, as any folder and package are.
printf '%s\n\n%s\n%s\n' "$documents" "$work" "$show" >"$note"
touch -d '2001-01-01' "$note"
mkdir -p "$documents"
echo "the user's" >"$documents/letter.txt"
cp -r "$show" "$work"
echo "the user's" >"$work/mine.txt"
cp -r "$show" "$beside"
echo "the user's" >"$beside/mine.txt"
users_work="$(fingerprint "$work")"
users_documents="$(fingerprint "$documents")"
users_beside="$(fingerprint "$beside")"
start "$show"
answer_offer ctrl+d  # Discard: Documents
answer_offer Return  # Open: work.zxml, the changed configuration of show.zxml
opened_show
x_terminate
[ "$(fingerprint "$documents")" = "$users_documents" ] || fail "Discard changed the user's folder $documents"
[ "$(fingerprint "$work")" = "$users_work" ] || fail "the user's package $work was changed once its edits were kept afresh"
[ "$(fingerprint "$beside")" = "$users_beside" ] || fail "the user's package under the kept name was changed"
[ ! -e "$beside~" ] || fail "a backup of the user's package under the kept name was made"
holds_edits "$inprefs" || fail "the edits were not kept in $inprefs"
said "the unsaved edits were kept in \"$inprefs\"" || fail "standard error does not say where the edits are"
notes "$inprefs" || fail "the note does not name $inprefs"
! notes "$work" && ! notes "$documents" || fail "the note still names a folder discarded or kept afresh"
copy="$(fingerprint "$inprefs")"

echo "3 at ${SECONDS} s: Open, then Quit and Don't save"
start "$show"
answer_offer Return  # Open
opened_show
x_send ctrl+q
answer_offer ctrl+d  # Don't save
x_ended "Don't save"
[ "$(fingerprint "$inprefs")" = "$copy" ] || fail "the copy opened and not saved was changed"
notes "$inprefs" || fail "the copy opened and not saved left the note"

echo "4 at ${SECONDS} s: Open, then killed"
start "$show"
answer_offer Return  # Open
opened_show
x_kill
[ "$(fingerprint "$inprefs")" = "$copy" ] || fail "the copy opened before the kill was changed"
notes "$inprefs" || fail "the copy opened before the kill left the note"

echo "5 at ${SECONDS} s: Open, then SIGTERM while a folder takes the next kept name"
start "$show"
answer_offer Return  # Open
opened_show
# The next free name is "show (unsaved edits 2).zxml" in the preferences folder (beside the package
# the user's package has the name, and the first name in the preferences folder is the opened copy).
raced=""
if command -v gdb >/dev/null; then
  cat >"$tmp/race.gdb" <<EOF
set pagination off
set confirm off
set breakpoint pending on
handle all nostop noprint pass
break PlaceXMLConfigCopy
commands
  silent
  shell mkdir "$second" && echo "the user's" >"$second/mine.txt"
  detach
  quit
end
shell touch "$tmp/gdb-ready"
continue
EOF
  gdb -q -batch -p "$pid" -x "$tmp/race.gdb" >"$tmp/gdb.log" 2>&1 &
  gdb_pid=$!
  x_track "$gdb_pid"
  # Attached (and the breakpoint set), or gdb gave up.
  wait_until "$X_WAIT" eval '[ -e "$tmp/gdb-ready" ] || ! x_running "$gdb_pid"'
  if [ -e "$tmp/gdb-ready" ]; then
    raced=yes
  else
    echo "gdb could not attach: the race is not run ($(tr '\n' ' ' <"$tmp/gdb.log"))"
    # (Disowned first: the shell reaps it without a word.)
    disown "$gdb_pid"
    x_signal KILL "$gdb_pid"
    gdb_pid=""
  fi
else
  echo "gdb missing: the race is not run"
fi
x_terminate
# gdb has quit once the breakpoint was reached, or with the program.
if [ -n "${gdb_pid:-}" ]; then
  wait_until "$X_WAIT" eval '! x_running "$gdb_pid"' || fail "gdb still runs after the program ended"
  wait "$gdb_pid"
fi
if [ -n "$raced" ]; then
  [ "$(cat "$second/mine.txt" 2>/dev/null)" = "the user's" ] && [ "$(ls -A "$second")" = mine.txt ] ||
    fail "the folder made under the kept name during the write was changed ($(ls -A "$second" 2>&1); gdb: $(cat "$tmp/gdb.log"))"
  said "\"$second\" was taken while the unsaved edits were written" || fail "standard error does not name the name taken"
  fresh="$besidesecond"
else
  fresh="$second"
fi
holds_edits "$fresh" || fail "the edits were not kept afresh in $fresh ($(ls -A "$prefs" "$tmp/shows"))"
said "the unsaved edits were kept in \"$fresh\"" || fail "standard error does not say where the edits went"
[ ! -e "$inprefs" ] || fail "the copy the edits were opened from is still there"
! notes "$inprefs" && notes "$fresh" || fail "the note does not name the fresh copy alone"
[ "$(fingerprint "$beside")" = "$users_beside" ] || fail "the user's package under the kept name was changed"
[ -z "$(find "$tmp/shows" "$prefs" -name '*~')" ] || fail "a backup was made: $(find "$tmp/shows" "$prefs" -name '*~')"
[ -n "$raced" ] && rm -rf "$second"

echo "6 at ${SECONDS} s: SIGTERM while the offer is up"
start "$show"
x_next_alert >/dev/null
x_terminate
holds_edits "$fresh" && notes "$fresh" || fail "the copy offered when the signal came is gone or left the note"

echo "7 at ${SECONDS} s: Open, then Save with the preferences folder full"
start "$show"
answer_offer Return  # Open
opened_show
before="$(fingerprint "$show")"
[ -z "$mounted" ] || dd if=/dev/zero of="$prefs/fill" bs=4k 2>/dev/null
inprefs_before="$(ls -A "$prefs")"
x_send ctrl+s
# Saved: the copy has served and is removed.
wait_until "$X_WAIT" test ! -e "$fresh" || fail "the copy is still there after its edits were saved"
[ "$(fingerprint "$show")" != "$before" ] || fail "the edits were not saved into show.zxml"
[ ! -e "$savenote" ] || fail "a note that could not be written was left: $(stat -c %s "$savenote") bytes"
# Nothing came into the full folder: no note half written (the note of kept edits, which names
# no copy any more, is gone).
left="$(comm -13 <(echo "$inprefs_before" | sort) <(ls -A "$prefs" | sort))"
[ -z "$left" ] || fail "the full preferences folder holds more than before: $left"
x_terminate
rm -f "$prefs/fill"
[ ! -e "$savenote" ] || fail "\"zalMora Save In Progress\" was left"
[ ! -e "$note" ] || fail "a note is left: $(cat "$note")"
[ "$(fingerprint "$beside")" = "$users_beside" ] || fail "the user's package under the kept name was changed"
[ "$(fingerprint "$work")" = "$users_work" ] && [ "$(fingerprint "$documents")" = "$users_documents" ] ||
  fail "a user's folder named by the old note was changed"
left="$(find "$tmp/shows" "$prefs" -name '*unsaved edits*' ! -path "$beside" ! -path "$beside/*")"
[ -z "$left" ] || fail "kept edits left: $left"
echo "kept edits: every part passed in $SECONDS s"
