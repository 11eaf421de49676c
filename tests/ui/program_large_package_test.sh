#!/usr/bin/env bash
# The real program on an X display (Xvfb), opening packages that a later start hands over:
# - A package whose actions and tables files are larger than any such file the program writes
#   (3 MiB each, under the 32 MiB an earlier version read for any file) opens with those two
#   files refused: the Error Alerts window comes up, and what the program then holds (saved in
#   place with Ctrl+S) has a default action and a default table in their place and the rest of
#   the package as it was.
# - SIGTERM while a package loads, after the user answered Don't save to the question about
#   unsaved edits: the program ends, says that the package was not read to its end (and not that
#   its preferences are missing or damaged: they were not read at all), keeps no edits (they were
#   given up, and the half-read package is nobody's) and leaves the package as it was. The load
#   is held where it begins, whatever the machine's load: the program says "reading PACKAGE" once
#   the package's folder is open, before it reads a file, and the test keeps the pipe of the
#   program's output full meanwhile, so that the program waits there, the folder open, until the
#   signal has come.
# Exits 77 (skipped) when Xvfb, xdotool, xprop or xwininfo is missing.
# Usage: program_large_package_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
# Under AddressSanitizer: what the X11 platform's system libraries keep until the end is theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-x11-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
program="$(realpath "$1")"
for tool in Xvfb xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool missing: not run"; exit 77; }
done
x_test_begin

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
prefs="$XDG_CONFIG_HOME/zalMora"

# The program's output goes through a pipe, emptied into $tmp/said by a reader the test can stop.
X_SAID="$tmp/out"
mkfifo "$X_SAID"
# Blank lines that fill the pipe while the output is held (fail() leaves them out): more than a
# pipe holds.
filler="$tmp/filler"
head -c $((1024 * 1024)) /dev/zero | tr '\0' '\n' >"$filler"
reader=""
# The program started (its alerts of the start answered), with a new reader of its output.
start() {
  cat "$X_SAID" >>"$tmp/said" &
  reader=$!
  x_track "$reader"
  x_start "$program" "$@"
  wait_until "$X_WAIT" test -S "$XDG_RUNTIME_DIR/zalMora/instance" || fail "the program took no instance socket"
  x_idle answer
}
# The program's output held: its reader stopped and the pipe filled, a page while a page fits,
# then a byte while a byte does. The program's next write waits until let_output_go.
hold_output() {
  x_signal STOP "$reader" || fail "the reader of the program's output ended"
  dd if="$filler" of="$X_SAID" bs=4096 oflag=nonblock status=none 2>/dev/null
  dd if="$filler" of="$X_SAID" bs=1 oflag=nonblock status=none 2>/dev/null
  ! dd if="$filler" of="$X_SAID" bs=1 count=1 oflag=nonblock status=none 2>/dev/null ||
    fail "the pipe of the program's output could not be filled"
}
let_output_go() { x_signal CONT "$reader" || fail "the reader of the program's output ended"; }
# The package folder $1 is open in the program.
folder_open() { [[ $'\n'"$(ls -l /proc/"$pid"/fd 2>/dev/null)"$'\n' == *" -> $1"$'\n'* ]]; }
# An edit: the selected action copied and pasted over itself.
edit() { x_keys ctrl+2 ctrl+c ctrl+v; }
checksum() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# ---- A package saved by the program itself: an edit of an untitled configuration kept by SIGTERM.
start
edit
x_terminate || fail "the program ended with status $?"
untitled="$prefs/Untitled (unsaved edits).zxml"
[ -d "$untitled" ] || fail "the edits of the untitled configuration were not kept ($(ls -A "$prefs" 2>&1))"
show="$tmp/show.zxml"
cp -r "$untitled" "$show"
rm -rf "$untitled" "$prefs/zalMora Unsaved Edits"
action="$(sed -n '/<Action1>/,/<\/Action1>/ s/.*<General>\([^|]*\) | .*/\1/p' "$show/zalMActionsFile1.xml")"
[ -n "$action" ] || fail "no action name in the saved package"
table="$(sed -n 's/.*<Table1>\([^|]*\) | .*/\1/p' "$show/zalMTables.xml")"
[ -n "$table" ] || fail "no table name in the saved package"

# ---- The actions and tables files padded to 3 MiB with a comment: the same XML to a reader.
large="$tmp/large.zxml"
cp -r "$show" "$large"
for f in zalMActionsFile1.xml zalMTables.xml; do
  file="$large/$f"
  size=$(stat -c %s "$file")
  {
    head -n -1 "$file"
    printf '<!--'
    head -c $((3 * 1024 * 1024 - size - 8)) /dev/zero | tr '\0' x
    printf -- '-->\n'
    tail -n 1 "$file"
  } >"$file.new"
  mv "$file.new" "$file"
done

# ---- The package whose load the signal cuts short.
held="$tmp/held.zxml"
cp -r "$show" "$held"
heldsum="$(checksum "$held")"

# ---- The large package, handed over: its two large files are refused and named.
start
timeout "$X_WAIT" "$program" "$large" >"$tmp/handover.log" 2>&1 || fail "the hand-over failed: $(cat "$tmp/handover.log")"
wait_until "$X_WAIT" x_named_shown "$large - Error Alerts" || fail "no Error Alerts window for $large"
x_wait_title large.zxml
# What the program holds, saved in place.
x_send ctrl+s
wait_until "$X_WAIT" test -d "$large~" || fail "Ctrl+S did not save the package"
actions="$(cat "$large/zalMActionsFile1.xml")"
grep -q 'xxxxxxxx' "$large/zalMActionsFile1.xml" "$large/zalMTables.xml" && fail "a refused file was read"
grep -qF "<General>$action |" <<<"$actions" && fail "the refused actions file was read: $action"
grep -qF "<General>Default Action (No 1) |" <<<"$actions" || fail "no default action in place of the refused file"
grep -qF "<Table1>$table |" "$large/zalMTables.xml" && fail "the refused tables file was read: $table"
# (Each timer's count, its sixth value, is where the running timer was at the save.)
uncounted() { sed -E 's#^( *<Timer[0-9]+>([^|]*\|){5})[^|]*#\1#' "$1"; }
[ "$(uncounted "$large/zalMTimers.xml")" = "$(uncounted "$show/zalMTimers.xml")" ] || fail "the timers were not read as they were"
echo "the actions and tables files of 3 MiB were refused and named; the rest was read"

# ---- SIGTERM while the held package loads, after Don't save.
edit
"$program" "$held" >"$tmp/handover.log" 2>&1 &
x_track $!
wait_until "$X_WAIT" x_alert_shown || fail "no question about the unsaved edits"
question="$x_picked"
hold_output
x_focus "$question" || fail "the question about the unsaved edits does not take the keyboard"
xdotool key ctrl+d  # Don't save
wait_until "$X_WAIT" folder_open "$held" || fail "the load of $held did not begin: its folder was never open in the program"
x_signal TERM "$pid" || fail "the program ended before SIGTERM"
let_output_go
wait_until "$X_WAIT" eval '! x_alive' || fail "still running $X_WAIT s after SIGTERM"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
wait_until "$X_WAIT" eval '! x_running "$reader"' || fail "the program's output did not end"
grep -qxF "zalMora: reading $held" "$tmp/said" || fail "the program did not say that it reads $held"
grep -qF "$held was not read to its end" "$tmp/said" || fail "the program did not say that the load was cut short"
grep -qF "$held/zalMPreferences.xml is missing or damaged" "$tmp/said" &&
  fail "the program said that the preferences of $held are missing or damaged: they were not read at all"
[ -z "$(find "$tmp" "$prefs" -maxdepth 1 -name '*unsaved edits*')" ] || fail "edits were kept: $(find "$tmp" "$prefs" -maxdepth 1 -name '*unsaved edits*')"
[ ! -e "$prefs/zalMora Unsaved Edits" ] || fail "a note names kept edits"
[ "$(checksum "$held")" = "$heldsum" ] || fail "the package changed"
echo "SIGTERM during the load ended the program; nothing was kept, the package is as it was"
