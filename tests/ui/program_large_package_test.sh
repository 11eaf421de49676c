#!/usr/bin/env bash
# The real program on an X display (Xvfb), opening packages that a later start hands over:
# - A package whose actions and tables files are larger than any such file the program writes
#   (3 MiB each, under the 32 MiB an earlier version read for any file) opens with those two
#   files refused: the Error Alerts window comes up, and what the program then holds (saved in
#   place with Ctrl+S) has a default action and a default table in their place and the rest of
#   the package as it was.
# - SIGTERM while a package loads (every file within its bound, but padded between every two
#   elements so that it takes a while to read), after the user answered Don't save to the
#   question about unsaved edits: the program ends within a few seconds, says that the package
#   was not read to its end, keeps no edits (they were given up, and the half-read package is
#   nobody's) and leaves the package as it was.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
# Usage: program_large_package_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
# Under AddressSanitizer: what the X11 platform's system libraries keep until the end is theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-x11-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
program="$(realpath "$1")"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing: not run"; exit 77; }
x_test_begin

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
prefs="$XDG_CONFIG_HOME/zalMora"

# Polls `$2...` every 0.1 s until it succeeds, for at most $1 seconds.
wait_until() {
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
# Windows shown and named exactly $1, as "id width" lines.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    echo "$w $WIDTH"
  done
}
main_window() { windows "$1" | sort -k2 -n | tail -n 1 | awk '$2 >= 700 { print $1 }'; }
alert() { windows zalMora | awk '$2 < 700 { print $1 }' | head -n 1; }
has_alert() { [ -n "$(alert)" ]; }
has_main_window() { [ -n "$(main_window "$1")" ]; }
# Window $1 is no longer shown.
gone() { ! xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"; }
shown() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
# Keys into the window $1.
keys() {
  local w="$1"
  shift
  timeout 5 xdotool windowfocus --sync "$w" || fail "window $w does not take the keyboard"
  xdotool key --delay 100 "$@"
}
start() {
  "$program" "$@" >"$tmp/said" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_until 30 test -S "$XDG_RUNTIME_DIR/zalMora/instance" || fail "the program did not start"
  wait_until 30 has_main_window zalMora || fail "no main window"
  # The alerts of the start (no sound card, ...), answered with their default button. On a
  # machine where none comes, this waits its few seconds for nothing.
  local w
  if wait_until 3 has_alert; then
    while w="$(alert)" && [ -n "$w" ]; do
      keys "$w" Return
      wait_until 5 gone "$w" || fail "the alert of the start stays"
    done
  fi
}
ended() { ! kill -0 "$pid" 2>/dev/null; }
terminate() {
  kill -TERM "$pid"
  wait_until 10 ended || fail "still running 10 s after SIGTERM"
  wait "$pid"
  local status=$?
  [ "$status" = 0 ] || fail "the program ended with status $status"
}
# An edit: the selected action copied and pasted over itself.
edit() { keys "$(main_window "$1")" ctrl+2 ctrl+c ctrl+v; }
# The package folder $1 is open in the program: a load of it is under way.
loading() {
  local fd
  for fd in /proc/"$pid"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] && return 0
  done
  return 1
}
checksum() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# ---- A package saved by the program itself: an edit of an untitled configuration kept by SIGTERM.
start
edit zalMora
terminate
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

# ---- 32 states of 25 timer lines, and every file padded between every two elements to about
# two thirds of its bound (the bounds: preferences 65500 bytes, variables 37708, tables 1676928,
# timers 43608, OSC messages 401368, video 51088, an actions file 614568, a state file 201618):
# every element a reader asks for is then found by a query over the whole file.
slow="$tmp/slow.zxml"
cp -r "$show" "$slow"
state1="$slow/zalMPatchesState1.xml"
lines=""
for p in $(seq 25); do
  lines+="    <Patch$p>\n        <Patch>2 | 0 | 0 | 0 | 0 | 0 | 0</Patch>\n    </Patch$p>\n"
done
sed -i -e 's#<gMaxPatches_i>[0-9]*</gMaxPatches_i>#<gMaxPatches_i>25</gMaxPatches_i>#' \
  -e "s#^</State1>#${lines}</State1>#" "$state1"
grep -q '<Patch25>' "$state1" || fail "the lines were not added to $state1"
for n in $(seq 2 32); do
  sed -e "s/State1>/State$n>/g" -e '/<gMaxStates>/d' "$state1" >"$slow/zalMPatchesState$n.xml"
done
sed -i 's#<gMaxStates>[0-9]*</gMaxStates>#<gMaxStates>32</gMaxStates>#' "$state1"
target() {
  case "$1" in
    zalMPreferences.xml) echo 43000 ;;
    zalMVariables.xml) echo 25000 ;;
    zalMTables.xml) echo 1100000 ;;
    zalMTimers.xml) echo 29000 ;;
    zalMOSCMessages.xml) echo 260000 ;;
    zalMVideo.xml) echo 34000 ;;
    zalMActionsFile*) echo 400000 ;;
    zalMPatchesState*) echo 130000 ;;
  esac
}
for file in "$slow"/*.xml; do
  gaps=$(tail -n +3 "$file" | grep -cE '^ *<[A-Za-z]')
  [ "$gaps" -gt 0 ] || continue
  units=$((($(target "$(basename "$file")") - $(stat -c %s "$file")) / 4 / gaps))
  head -c "$units" /dev/zero | sed 's#\x0#<p/>#g' >"$tmp/pad"
  echo >>"$tmp/pad"
  awk 'NR == FNR { pad = $0; next }
       FNR > 2 && /^ *<[A-Za-z]/ { match($0, /^ */); $0 = substr($0, 1, RLENGTH) pad substr($0, RLENGTH + 1) }
       { print }' "$tmp/pad" "$file" >"$file.new"
  mv "$file.new" "$file"
done
slowsum="$(checksum "$slow")"

# ---- The large package, handed over: its two large files are refused and named.
start
timeout 20 "$program" "$large" >"$tmp/handover.log" 2>&1 || fail "the hand-over failed: $(cat "$tmp/handover.log")"
wait_until 30 shown "^$large - Error Alerts\$" || fail "no Error Alerts window for $large"
wait_until 10 has_main_window large.zxml || fail "the package did not open"
# What the program holds, saved in place.
keys "$(main_window large.zxml)" ctrl+s
wait_until 20 test -d "$large~" || fail "Ctrl+S did not save the package"
actions="$(cat "$large/zalMActionsFile1.xml")"
grep -q 'xxxxxxxx' "$large/zalMActionsFile1.xml" "$large/zalMTables.xml" && fail "a refused file was read"
grep -qF "<General>$action |" <<<"$actions" && fail "the refused actions file was read: $action"
grep -qF "<General>Default Action (No 1) |" <<<"$actions" || fail "no default action in place of the refused file"
grep -qF "<Table1>$table |" "$large/zalMTables.xml" && fail "the refused tables file was read: $table"
cmp -s "$large/zalMTimers.xml" "$show/zalMTimers.xml" || fail "the timers were not read as they were"
echo "the actions and tables files of 3 MiB were refused and named; the rest was read"

# ---- SIGTERM while the slow package loads, after Don't save.
edit large.zxml
"$program" "$slow" >"$tmp/handover.log" 2>&1 &
pids+=($!)
wait_until 20 has_alert || fail "no question about the unsaved edits"
keys "$(alert)" ctrl+d
for _ in $(seq 2000); do
  loading "$slow" && break
  sleep 0.01
done
loading "$slow" || fail "the load of $slow did not begin"
terminate
[ -z "$(find "$tmp" "$prefs" -maxdepth 1 -name '*unsaved edits*')" ] || fail "edits were kept: $(find "$tmp" "$prefs" -maxdepth 1 -name '*unsaved edits*')"
[ ! -e "$prefs/zalMora Unsaved Edits" ] || fail "a note names kept edits"
grep -qF "$slow was not read to its end" "$tmp/said" || fail "the program did not say that the load was cut short"
[ "$(checksum "$slow")" = "$slowsum" ] || fail "the package changed"
echo "SIGTERM during the load ended the program; nothing was kept, the package is as it was"
