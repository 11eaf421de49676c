#!/usr/bin/env bash
# The real program on an X display (Xvfb) with a window manager (openbox), driven by keys only: a
# save killed between its renames has left the package missing, with its complete copy beside it.
# File > Open's panel lists the package in its folder however the folder was reached (entered from
# the folder above by Return on its row, the panel opening in it, its path typed) and the package
# is chosen by Return on its row, Return in the name field or Choose (Alt+C). The program then
# offers to restore it; Restore puts it back and opens it, and the main window takes its name.
# Exits 77 (skipped) when Xvfb, openbox, xdotool, xprop or xwininfo is missing.
# Usage: program_open_panel_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
# Under AddressSanitizer: what the X11 platform's system libraries keep until the end is theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-x11-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
program="$(realpath "$1")"
for tool in Xvfb openbox xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool missing: not run"; exit 77; }
done
x_test_begin
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$tmp/shows"
chmod 700 "$XDG_RUNTIME_DIR"
openbox >"$tmp/openbox.log" 2>&1 &
x_track $!
wm_up() { [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *'window id'* ]]; }
wait_until "$X_WAIT" wm_up || fail "the window manager did not start: $(cat "$tmp/openbox.log")"

# The program's windows shown and named exactly $1 (the first of them in x_picked), alerts
# (dialogs named zalMora), the main window's name.
shown() { x_named_shown "$1"; }
gone() { ! x_named_shown "$1"; }
alert_up() { x_alert_shown; }
no_alert() { ! x_alert_shown; }
titled() { [ "$(xdotool getwindowname "$main" 2>/dev/null)" = "$1" ]; }
# Keys or text into the window $1 (an id), once the window manager has made it the active one.
keys_to() {
  local w="$1"
  shift
  x_focus "$w" activate || fail "window $w does not take the keyboard"
  xdotool key --delay 80 "$@"
}
type_to() {
  x_focus "$1" activate || fail "window $1 does not take the keyboard"
  xdotool type --delay 30 "$2"
}

cd "$tmp" || fail "no folder"
x_start "$program"
wait_until "$X_WAIT" test -S "$XDG_RUNTIME_DIR/zalMora/instance" || fail "the program took no instance socket"
main="$(x_main_window)"
# The alerts of the start (no sound card here) answered with their default button.
x_idle answer

# The package, saved by the program itself.
shows="$tmp/shows"
package="$shows/show.zxml"
keys_to "$main" ctrl+shift+s
wait_until "$X_WAIT" shown "Save As" || fail "no Save As panel"
panel="$x_picked"
keys_to "$panel" ctrl+a
type_to "$panel" "$package"
keys_to "$panel" Return
wait_until "$X_WAIT" test -f "$package/zalMPreferences.xml" || fail "the package was not saved"
wait_until "$X_WAIT" titled show.zxml || fail "the main window does not show the package's name"

# The folder with the package missing, reached and the package chosen in each way.
cases=(
  "entered by Return on its row|Return on the package's row"
  "the panel opening in it|Return in the name field"
  "its path typed|Choose"
)
for c in "${cases[@]}"; do
  reach="${c%%|*}"
  choose="${c##*|}"
  mv "$package" "$shows/.show.zxml.saved-Ab12Cd" || fail "could not take the package away"
  wait_until "$X_WAIT" titled show.zxml || fail "the main window lost the package's name"
  keys_to "$main" ctrl+o
  wait_until "$X_WAIT" shown "Find Directory" || fail "no Open panel ($reach)"
  panel="$x_picked"
  case "$reach" in
    "entered by Return on its row")
      # The panel opens where the program started; the list gets the keyboard, the folder's row
      # is found by typing its name, and Return enters it.
      keys_to "$panel" shift+Tab
      type_to "$panel" shows
      keys_to "$panel" Return
      ;;
    "its path typed")
      keys_to "$panel" ctrl+a
      type_to "$panel" "$tmp"
      keys_to "$panel" Return
      keys_to "$panel" ctrl+a
      type_to "$panel" "$shows"
      keys_to "$panel" Return
      ;;
  esac
  case "$choose" in
    "Return on the package's row")
      # The list still has the keyboard, on the package's row the panel selected.
      keys_to "$panel" Return ;;
    "Return in the name field") keys_to "$panel" Return ;;
    Choose) keys_to "$panel" alt+c ;;
  esac
  wait_until "$X_WAIT" alert_up || fail "no offer to restore the package ($reach, $choose)"
  keys_to "$x_picked" Return  # Restore
  wait_until "$X_WAIT" test -f "$package/zalMPreferences.xml" || fail "the package was not restored ($reach, $choose)"
  wait_until "$X_WAIT" gone "Find Directory" || fail "the panel stayed up ($reach, $choose)"
  wait_until "$X_WAIT" no_alert || fail "an alert after the restore ($reach, $choose)"
  wait_until "$X_WAIT" titled show.zxml || fail "the restored package is not open ($reach, $choose)"
  echo "$reach, chosen by $choose: listed, restored and open"
done

x_terminate
