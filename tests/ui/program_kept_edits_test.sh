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
# Every wait polls for a state that lasts, within the bound left of the whole run ($budget s).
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

# The whole run has $budget seconds; each wait takes at most what is left of them, and no more
# than 90 s. (The test's ctest limit is well above $budget.)
budget=540
deadline=$((SECONDS + budget))
bound() {
  local left=$((deadline - SECONDS))
  ((left > 0)) || fail "the run took longer than its $budget s"
  X_WAIT=$((left < 90 ? left : 90))
}
bound

x_test_begin
disown "$X_DISPLAY_PID"
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount -l "$mounted" 2>/dev/null
  x_test_cleanup
}
trap cleanup EXIT
# A process of ours that has ended leaves $pids, so that the cleanup signals only what still runs.
forget() {
  local kept=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  pids=("${kept[@]}")
}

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

# ---- Waits ------------------------------------------------------------------------------------
# within COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails (1) once what is left of
# the run's bound (at most 90 s) has passed. A wait is bounded in seconds, not in tries: a probe
# that takes long on a loaded machine does not stretch it.
within() {
  bound
  local end=$((SECONDS + X_WAIT))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# The program's shown windows named exactly NAME (an extended regular expression): one call.
shown_named() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null; }
# An alert (a dialog named zalMora) is up: its window.
alert_up() {
  local w
  x_alive || fail "the program ended"
  for w in $(shown_named zalMora); do
    if [[ "$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)" == *'= _NET_WM_WINDOW_TYPE_DIALOG'* ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
no_alert() { ! alert_up >/dev/null; }
# The main window titled NAME (escaped): a window of that name that is no dialog. (Before a
# package is opened it is titled "zalMora", as the alerts are.)
main_window() {
  local w
  for w in $(shown_named "$1"); do
    if [[ "$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)" != *_NET_WM_WINDOW_TYPE_DIALOG* ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# The main window titled NAME (escaped) is shown, and no alert is up.
titled() {
  x_alive || fail "the program ended"
  main_window "$1" >/dev/null && no_alert
}
ended_now() { ! x_alive; }
# The next alert: its window.
next_alert() {
  within eval 'alert_up >/dev/null' || fail "no alert came in $X_WAIT s"
  alert_up
}
# answer WINDOW KEY...: the keys into WINDOW; returns once it is gone.
answer() {
  local w="$1"
  shift
  within eval 'xdotool windowfocus --sync "$w" 2>/dev/null' || fail "window $w does not take the keyboard"
  xdotool key "$@"
  within x_gone "$w" || fail "window $w stayed after $*"
}
# The next offer (or question), answered with KEY (Return: Open, Escape: Not Now, ctrl+d: Discard
# or Don't save).
answer_offer() { answer "$(next_alert)" "$1"; }
# KEY... into the main window titled NAME (escaped).
keys_to() {
  local name="$1" w
  shift
  w="$(main_window "$name")" || fail "no window titled $name"
  within eval 'xdotool windowfocus --sync "$w" 2>/dev/null' || fail "$name does not take the keyboard"
  xdotool key "$@"
}
# settled NAME [answer]: the program has handled every key it was sent and shows no alert: the
# File menu of its main window (titled NAME), clicked, opens (an alert up would refuse the click),
# and closes again. With "answer", alerts that come meanwhile (those of a first start: no sound
# card, ...) are answered with their default button.
settled() {
  bound
  local end=$((SECONDS + X_WAIT)) clicked=-100 w main
  while ((SECONDS < end)); do
    x_alive || fail "the program ended"
    if x_menu_open; then
      xdotool key Escape
      within eval '! x_menu_open' || fail "the File menu stayed open"
      return 0
    fi
    w="$(alert_up)"
    if [ -n "$w" ]; then
      [ "${2:-}" = answer ] || fail "an alert came where none was due"
      answer "$w" Return
      clicked=-100
      continue
    fi
    # A click refused under an alert is made again once the alert is gone, and one whose menu did
    # not show every 2 s: a click on the open menu's title only closes it.
    if ((SECONDS - clicked >= 2)); then
      main="$(main_window "$1")"
      [ -n "$main" ] && xdotool mousemove --window "$main" 25 10 click 1 && clicked=$SECONDS
    fi
    sleep 0.1
  done
  fail "the program was still busy after $X_WAIT s"
}

# ---- The program --------------------------------------------------------------------------------
# The program on show.zxml (or on nothing); what comes first (an offer, the window) is waited for
# by the caller.
start() {
  "$program" "$@" >"$tmp/said" 2>&1 &
  pid=$!
  pids+=("$pid")
}
# Waits until the program has ended, and forgets it.
ended() {
  within ended_now || fail "the program did not end in $X_WAIT s"
  { wait "$pid"; } 2>/dev/null
  forget "$pid"
}
terminate() {
  kill -TERM "$pid"
  ended
}
opened_show() { within titled 'show\.zxml' || fail "show.zxml was not opened in $X_WAIT s"; }
# The selected action copied and pasted over itself: an edit, handled once the program is idle.
edit() {
  keys_to "$1" ctrl+2 ctrl+c ctrl+v
  settled "$1"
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
within eval 'main_window zalMora >/dev/null' || fail "no main window in $X_WAIT s"
# The alerts of a first start answered.
settled zalMora answer
edit zalMora
terminate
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
terminate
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
keys_to 'show\.zxml' ctrl+q
answer_offer ctrl+d  # Don't save
ended
[ "$(fingerprint "$inprefs")" = "$copy" ] || fail "the copy opened and not saved was changed"
notes "$inprefs" || fail "the copy opened and not saved left the note"

echo "4 at ${SECONDS} s: Open, then killed"
start "$show"
answer_offer Return  # Open
opened_show
kill -KILL "$pid"
ended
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
  pids+=("$gdb_pid")
  # Attached (and the breakpoint set), or gdb gave up.
  within eval '[ -e "$tmp/gdb-ready" ] || ! kill -0 "$gdb_pid" 2>/dev/null'
  if [ -e "$tmp/gdb-ready" ]; then
    raced=yes
  else
    echo "gdb could not attach: the race is not run ($(tr '\n' ' ' <"$tmp/gdb.log"))"
    kill -KILL "$gdb_pid" 2>/dev/null
  fi
else
  echo "gdb missing: the race is not run"
fi
terminate
if [ -n "${gdb_pid:-}" ]; then
  wait "$gdb_pid"
  forget "$gdb_pid"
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
next_alert >/dev/null
terminate
holds_edits "$fresh" && notes "$fresh" || fail "the copy offered when the signal came is gone or left the note"

echo "7 at ${SECONDS} s: Open, then Save with the preferences folder full"
start "$show"
answer_offer Return  # Open
opened_show
before="$(fingerprint "$show")"
[ -z "$mounted" ] || dd if=/dev/zero of="$prefs/fill" bs=4k 2>/dev/null
inprefs_before="$(ls -A "$prefs")"
keys_to 'show\.zxml' ctrl+s
# Saved: the copy has served and is removed.
within eval '[ ! -e "$fresh" ]' || fail "the copy is still there after its edits were saved"
[ "$(fingerprint "$show")" != "$before" ] || fail "the edits were not saved into show.zxml"
[ ! -e "$savenote" ] || fail "a note that could not be written was left: $(stat -c %s "$savenote") bytes"
# Nothing came into the full folder: no note half written (the note of kept edits, which names
# no copy any more, is gone).
left="$(comm -13 <(echo "$inprefs_before" | sort) <(ls -A "$prefs" | sort))"
[ -z "$left" ] || fail "the full preferences folder holds more than before: $left"
terminate
rm -f "$prefs/fill"
[ ! -e "$savenote" ] || fail "\"zalMora Save In Progress\" was left"
[ ! -e "$note" ] || fail "a note is left: $(cat "$note")"
[ "$(fingerprint "$beside")" = "$users_beside" ] || fail "the user's package under the kept name was changed"
[ "$(fingerprint "$work")" = "$users_work" ] && [ "$(fingerprint "$documents")" = "$users_documents" ] ||
  fail "a user's folder named by the old note was changed"
left="$(find "$tmp/shows" "$prefs" -name '*unsaved edits*' ! -path "$beside" ! -path "$beside/*")"
[ -z "$left" ] || fail "kept edits left: $left"
echo "kept edits: every part passed in $SECONDS s"
