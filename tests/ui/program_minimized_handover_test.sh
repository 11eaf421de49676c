#!/usr/bin/env bash
# The real program on an X display (Xvfb) with a window manager (openbox): its main window is
# minimized, then a later start hands it a package, then a later start without one. Each time the
# main window comes back from its icon, in front, and the package is open.
# Exits 77 (skipped) when Xvfb, openbox, xdotool or xprop is missing.
# Usage: program_minimized_handover_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
# Under AddressSanitizer: what the X11 platform's system libraries keep until the end is theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-x11-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
program="$(realpath "$1")"
for tool in Xvfb openbox xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool missing: not run"; exit 77; }
done
x_test_begin
HOME="$tmp/home" openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)
sleep 1

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
# The program on the X display, whatever platform the tests around it use.
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
prefs="$XDG_CONFIG_HOME/zalMora"

start() {
  "$program" "$@" >"$tmp/said" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 150); do
    [ -S "$XDG_RUNTIME_DIR/zalMora/instance" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended at start"
    sleep 0.1
  done
  [ -S "$XDG_RUNTIME_DIR/zalMora/instance" ] || fail "the program did not start"
  sleep 2
}
# The widest window shown and named exactly $1 (waited for up to 15 s).
main_window() {
  local w best="" widest=0
  for _ in $(seq 150); do
    for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if [ "$WIDTH" -ge 700 ] && [ "$WIDTH" -gt "$widest" ]; then widest=$WIDTH; best=$w; fi
    done
    [ -n "$best" ] && break
    sleep 0.1
  done
  echo "$best"
}
# Alerts of the start (no sound card, ...) are answered with their default button.
answer_alerts() {
  local w
  for w in $(xdotool search --onlyvisible --name '^zalMora$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -lt 700 ] || continue
    timeout 5 xdotool windowactivate --sync "$w" 2>/dev/null && xdotool key Return
    sleep 0.3
  done
}
hidden() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
viewable() { xwininfo -id "$1" | grep -q 'IsViewable'; }
terminate() {
  kill -TERM "$pid"
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running 5 s after SIGTERM"
  wait "$pid"
}

# A package, saved by the program itself: an edit of an untitled configuration kept by SIGTERM.
start
w="$(main_window zalMora)"
[ -n "$w" ] || fail "no main window"
sleep 1
answer_alerts
xdotool windowactivate --sync "$w" key ctrl+2 ctrl+c ctrl+v
sleep 0.5
terminate
[ -d "$prefs/Untitled (unsaved edits).zxml" ] || fail "no package to hand over ($(ls -A "$prefs" 2>&1))"
mv "$prefs/Untitled (unsaved edits).zxml" "$tmp/show.zxml"
rm -f "$prefs/zalMora Unsaved Edits"

start
w="$(main_window zalMora)"
[ -n "$w" ] || fail "no main window"
sleep 1
answer_alerts
for what in package none; do
  xdotool windowminimize --sync "$w" 2>/dev/null || xdotool windowminimize "$w"
  for _ in $(seq 100); do hidden "$w" && break; sleep 0.1; done
  hidden "$w" || fail "the window manager did not minimize the main window"
  if [ "$what" = package ]; then
    timeout 20 "$program" "$tmp/show.zxml" >"$tmp/later.log" 2>&1 || fail "the later start did not hand over"
  else
    timeout 20 "$program" >"$tmp/later.log" 2>&1 || fail "the later start did not hand over"
  fi
  back=0
  for _ in $(seq 100); do
    if ! hidden "$w" && viewable "$w"; then back=1; break; fi
    sleep 0.1
  done
  [ "$back" = 1 ] || fail "the main window stayed minimized after a hand-over ($what)"
  if [ "$what" = package ]; then
    for _ in $(seq 100); do
      [ "$(xdotool getwindowname "$w")" = show.zxml ] && break
      sleep 0.1
    done
    [ "$(xdotool getwindowname "$w")" = show.zxml ] || fail "the package handed over is not open"
  fi
  echo "hand-over ($what): the minimized main window came back"
done
terminate
