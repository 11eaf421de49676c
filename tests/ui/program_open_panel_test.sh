#!/usr/bin/env bash
# The real program on an X display (Xvfb) with a window manager (openbox), driven by keys only: a
# save killed between its renames has left the package missing, with its complete copy beside it.
# File > Open's panel lists the package in its folder however the folder was reached (entered from
# the folder above by Return on its row, the panel opening in it, its path typed) and the package
# is chosen by Return on its row, Return in the name field or Choose (Alt+C). The program then
# offers to restore it; Restore puts it back and opens it, and the main window takes its name.
# Exits 77 (skipped) when Xvfb, openbox, xdotool or xprop is missing.
# Usage: program_open_panel_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
# Under AddressSanitizer: what the X11 platform's system libraries keep until the end is theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-x11-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
program="$(realpath "$1")"
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "$tool missing: not run"; exit 77; }
done
x_test_begin
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$tmp/shows"
chmod 700 "$XDG_RUNTIME_DIR"
openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)

# Waits up to $1 tenths of a second for the command after it to succeed.
within() {
  local tenths="$1"
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
within 100 wm_up || fail "the window manager did not start"

# The windows shown and named exactly $1, as "id width" lines.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    echo "$w $WIDTH"
  done
}
main_window() { windows "$1" | awk '$2 >= 700 { print $1 }' | head -n 1; }
alert() { windows zalMora | awk '$2 < 700 { print $1 }' | head -n 1; }
shown() { [ -n "$(windows "$1")" ]; }
gone() { [ -z "$(windows "$1")" ]; }
no_alert() { [ -z "$(alert)" ]; }
has_main() { [ -n "$(main_window zalMora)" ]; }
alert_up() { [ -n "$(alert)" ]; }
# Keys into the window $1 (an id), once it has the keyboard.
keys_to() {
  local w="$1"
  shift
  within 50 xdotool windowactivate --sync "$w" >/dev/null 2>&1 || fail "window $w does not take the keyboard"
  xdotool key --delay 80 "$@"
}
type_to() {
  within 50 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || fail "window $1 does not take the keyboard"
  xdotool type --delay 30 "$2"
}
titled() { [ "$(xdotool getwindowname "$main" 2>/dev/null)" = "$1" ]; }

cd "$tmp" || fail "no folder"
"$program" >"$tmp/said" 2>&1 &
pid=$!
pids+=("$pid")
within 150 test -S "$XDG_RUNTIME_DIR/zalMora/instance" || fail "the program did not start"
within 150 has_main || fail "no main window"
main="$(main_window zalMora)"
# The alerts of the start (no sound card here) are up before the main window is shown: each is
# answered with its default button.
while alert_up; do
  keys_to "$(alert)" Return
  within 50 no_alert || true
done

# The package, saved by the program itself.
shows="$tmp/shows"
package="$shows/show.zxml"
keys_to "$main" ctrl+shift+s
within 100 shown "Save As" || fail "no Save As panel"
panel="$(windows "Save As" | cut -d' ' -f1)"
keys_to "$panel" ctrl+a
type_to "$panel" "$package"
keys_to "$panel" Return
within 100 test -f "$package/zalMPreferences.xml" || fail "the package was not saved"
within 100 titled show.zxml || fail "the main window does not show the package's name"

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
  within 50 titled show.zxml || fail "the main window lost the package's name"
  keys_to "$main" ctrl+o
  within 100 shown "Find Directory" || fail "no Open panel ($reach)"
  panel="$(windows "Find Directory" | cut -d' ' -f1)"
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
  within 100 alert_up || fail "no offer to restore the package ($reach, $choose)"
  keys_to "$(alert)" Return  # Restore
  within 100 test -f "$package/zalMPreferences.xml" || fail "the package was not restored ($reach, $choose)"
  within 50 gone "Find Directory" || fail "the panel stayed up ($reach, $choose)"
  within 50 no_alert || fail "an alert after the restore ($reach, $choose)"
  within 50 titled show.zxml || fail "the restored package is not open ($reach, $choose)"
  echo "$reach, chosen by $choose: listed, restored and open"
done

kill -TERM "$pid"
ended() { ! kill -0 "$pid" 2>/dev/null; }
within 50 ended || fail "still running 5 s after SIGTERM"
wait "$pid"
