#!/usr/bin/env bash
# The real program on an X display (Xvfb), driven by keys: an edit is made, then SIGTERM comes
# while the folder of the package refuses the edits (a folder its user may not write). The program
# ends within a few seconds without waiting for anyone, and the edits are kept in the preferences
# folder under the package's name, with the note that the next start reads. Then the same with a
# home that cannot hold the preferences folder: the edits go beside the package, and standard
# error says where they went.
# As root (who may write anywhere) the program runs as the user "nobody"; otherwise the package
# folder is made read-only. Exits 77 (skipped) when Xvfb or xdotool is missing.
# Usage: program_signal_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
program="$(realpath "$1")"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing: not run"; exit 77; }
# A folder and a display of our own.
x_test_begin
chmod 755 "$tmp"
disown "$X_DISPLAY_PID"

home="$tmp/home"
runtime="$tmp/run"
shows="$tmp/shows"  # the package folder
mkdir -p "$home" "$shows/show.zxml"
mkdir -m 700 "$runtime"
run_as=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { echo "setpriv missing: not run"; exit 77; }
  group="$(id -gn nobody)"
  run_as=(setpriv --reuid=nobody "--regid=$group" --clear-groups --)
  chown -R "nobody:$group" "$home" "$runtime"
  "${run_as[@]}" test -x "$program" || { echo "nobody cannot reach $program: not run"; exit 77; }
  # The package folder stays root's: nobody may not write there.
fi
prefs="$home/.config/zalMora"

start() {
  env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="${start_home:-$home}" XDG_RUNTIME_DIR="$runtime" \
    "${run_as[@]}" "$program" "$@" >"$tmp/said" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 150); do
    [ -S "$runtime/zalMora/instance" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended at start"
    sleep 0.1
  done
  [ -S "$runtime/zalMora/instance" ] || fail "the program did not start"
  sleep 2
}
# Windows shown and named exactly $1, as "id width" lines.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    echo "$w $WIDTH"
  done
}
# Alerts of the start (no sound card, ...) are answered with their default button.
answer_alerts() {
  local w width
  while read -r w width; do
    [ "$width" -lt 700 ] || continue
    timeout 5 xdotool windowfocus --sync "$w" && xdotool key Return
    sleep 0.3
  done < <(windows zalMora)
}
# Keys into the main window (the widest window named $1).
keys() {
  local w
  w="$(windows "$1" | sort -k2 -n | tail -n 1 | cut -d' ' -f1)"
  [ -n "$w" ] || fail "no window named $1"
  timeout 5 xdotool windowfocus --sync "$w" || fail "$1 does not take the keyboard"
  shift
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.3
  done
}
terminate() {
  kill -TERM "$pid"
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running 5 s after SIGTERM"
  wait "$pid"
}

# A package to start on, saved by the program itself: a first run on an untitled configuration,
# ended by SIGTERM, keeps it in the preferences folder.
start
# The selected action copied and pasted over itself is an edit.
answer_alerts
keys 'zalMora' ctrl+2 ctrl+c ctrl+v
terminate
untitled="$prefs/Untitled (unsaved edits).zxml"
[ -d "$untitled" ] || fail "the edits of the untitled configuration were not kept ($(ls -A "$prefs" 2>&1))"
rm -rf "$shows/show.zxml"
cp -r "$untitled" "$shows/show.zxml"
rm -rf "$untitled" "$prefs/zalMora Unsaved Edits"
chmod -R a+rX "$shows"
[ "$(id -u)" = 0 ] || chmod a-w "$shows"

# The package folder refuses the edits: they go to the preferences folder.
start "$shows/show.zxml"
answer_alerts
keys 'show.zxml' ctrl+2 ctrl+c ctrl+v
terminate
kept="$prefs/show (unsaved edits).zxml"
[ -d "$kept" ] || fail "the edits were not kept in the preferences folder ($(ls -A "$prefs" 2>&1))"
[ -f "$kept/zalMActionsFile1.xml" ] || fail "the kept edits are not a whole package ($(ls -A "$kept"))"
[ ! -e "$shows/show (unsaved edits).zxml" ] || fail "edits written into the refusing folder"
note="$(head -n 1 "$prefs/zalMora Unsaved Edits")"
[ "$note" = "$kept" ] || fail "the note names \"$note\", not the kept edits"
echo "ended within 5 s of SIGTERM, edits kept in $kept"

# A home where the preferences folder cannot be made: the edits are kept beside the package all
# the same, and standard error names where they went.
own="$tmp/own"
mkdir -p "$own"
cp -r "$shows/show.zxml" "$own/show.zxml"
locked="$tmp/locked"
mkdir -p "$locked"
if [ "$(id -u)" = 0 ]; then
  chown -R "nobody:$group" "$own"  # the home stays root's: nobody may not write there
else
  chmod a-w "$locked"
fi
start_home="$locked" start "$own/show.zxml"
answer_alerts
keys 'show.zxml' ctrl+2 ctrl+c ctrl+v
terminate
kept="$own/show (unsaved edits).zxml"
[ -d "$kept" ] || fail "the edits were not kept beside the package ($(ls -A "$own" 2>&1))"
[ -f "$kept/zalMActionsFile1.xml" ] || fail "the kept edits are not a whole package ($(ls -A "$kept"))"
grep -qF "the unsaved edits were kept in \"$kept\"" "$tmp/said" || fail "standard error does not say where the edits went"
[ ! -e "$locked/.config" ] || fail "a preferences folder was made in the locked home"
echo "with a home that cannot hold the preferences, edits kept beside the package in $kept"
