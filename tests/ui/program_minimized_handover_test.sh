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
x_track $!
disown $!
# The window manager is there once it names itself on the root window.
wm_ready() { [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *'window id'* ]]; }
wait_until "$X_WAIT" wm_ready || fail "openbox did not start: $(cat "$tmp/openbox.log")"

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
# The program on the X display, whatever platform the tests around it use.
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
prefs="$XDG_CONFIG_HOME/zalMora"

start() { x_start "$program" "$@"; }
hidden() { [[ "$(xprop -id "$1" _NET_WM_STATE)" == *_NET_WM_STATE_HIDDEN* ]]; }
viewable() { [[ "$(xwininfo -id "$1")" == *IsViewable* ]]; }
# A package, saved by the program itself: an edit of an untitled configuration kept by SIGTERM.
start
x_idle answer
x_keys ctrl+2 ctrl+c ctrl+v
x_terminate
[ -d "$prefs/Untitled (unsaved edits).zxml" ] || fail "no package to hand over ($(ls -A "$prefs" 2>&1))"
mv "$prefs/Untitled (unsaved edits).zxml" "$tmp/show.zxml"
rm -f "$prefs/zalMora Unsaved Edits"

start
x_idle answer
w="$(x_main_window)"
for what in package none; do
  xdotool windowminimize --sync "$w" 2>/dev/null || xdotool windowminimize "$w"
  wait_until "$X_WAIT" hidden "$w" || fail "the window manager did not minimize the main window"
  if [ "$what" = package ]; then
    timeout "$X_WAIT" "$program" "$tmp/show.zxml" >"$tmp/later.log" 2>&1 || fail "the later start did not hand over"
  else
    timeout "$X_WAIT" "$program" >"$tmp/later.log" 2>&1 || fail "the later start did not hand over"
  fi
  back() { ! hidden "$w" && viewable "$w"; }
  wait_until "$X_WAIT" back || fail "the main window stayed minimized after a hand-over ($what)"
  if [ "$what" = package ]; then
    x_wait_title show.zxml
  fi
  echo "hand-over ($what): the minimized main window came back"
done
x_terminate
