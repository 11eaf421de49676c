#!/usr/bin/env bash
# The real program on an X display (Xvfb), driven by keys, signals and its own Open panel: where a
# signal keeps the unsaved edits of show.zxml, and what the offer at the next start does with them.
# One table over what the name beside the package, "show (unsaved edits).zxml", holds:
#   free              the edits go there; Open at the next start and Save: the package holds them
#                     and the copy is gone
#   users-package     the user's own package of that name is left exactly as it was, with no "~"
#                     beside it; the edits go to the preferences folder, and Discard removes only
#                     that copy
#   opened-and-saved  Not Now; the copy opened with File > Open, edited and saved: it is the user's
#                     package now, left where it is and never offered again
#   as-written        Not Now at two starts, Discard at the third: the copy is removed
#   opened-and-ended  Open, then SIGTERM: the edits are kept afresh in the preferences folder (the
#                     name beside is taken), and the copy they were opened from is removed
# Then SIGTERM while the first of two offers is up: the program ends, and the next start offers
# both again.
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

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
# The program on the X display, whatever platform the tests around it use.
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$tmp/shows"
chmod 700 "$XDG_RUNTIME_DIR"
prefs="$XDG_CONFIG_HOME/zalMora"
note="$prefs/zalMora Unsaved Edits"
show="$tmp/shows/show.zxml"
beside="$tmp/shows/show (unsaved edits).zxml"
inprefs="$prefs/show (unsaved edits).zxml"

# Everything that tells one folder from another: names, sizes, inodes, times and contents.
fingerprint() {
  (cd "$1" && find . -printf '%p %s %i %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}
# The selected action copied and pasted over itself: an edit.
edit() { x_keys ctrl+2 ctrl+c ctrl+v; }
# An edit, then SIGTERM: the edits are kept in $1, and standard error says so.
edit_and_end() {
  edit
  x_terminate
  [ -f "$1/zalMActionsFile1.xml" ] || fail "the edits were not kept in $1 ($(ls -A "$(dirname "$1")"))"
  grep -qF "the unsaved edits were kept in \"$1\"" "$tmp/said" || fail "standard error does not name $1"
}
start() { x_start "$program" "$show"; }
# The next start's offer, answered with KEY; then show.zxml is open.
start_and_answer() {
  start
  x_answer "$(x_next_alert)" "$1"
  x_wait_title show.zxml
}
# Nothing kept: no copy of kept edits anywhere, no note.
nothing_kept() {
  local left
  left="$(find "$tmp/shows" "$prefs" -name '*unsaved edits*')"
  [ -z "$left" ] || fail "kept edits left: $left"
  [ ! -e "$note" ] || fail "a note is left: $(cat "$note")"
}

# A package to start on, saved by the program itself: the edits of an untitled configuration,
# kept by a signal in the preferences folder. The alerts of a first start are answered.
x_start "$program"
x_idle answer
edit_and_end "$prefs/Untitled (unsaved edits).zxml"
mv "$prefs/Untitled (unsaved edits).zxml" "$show"
rm -f "$note"

for case in free users-package opened-and-saved as-written opened-and-ended; do
  echo "case $case"
  kept="$beside"
  if [ "$case" = users-package ]; then
    cp -r "$show" "$beside"
    echo "the user's own" >"$beside/mine.txt"
    users="$(fingerprint "$beside")"
    kept="$inprefs"
  fi
  start
  x_wait_title show.zxml
  edit_and_end "$kept"
  case "$case" in
    free)
      start_and_answer Return  # Open
      before="$(fingerprint "$show")"
      x_keys ctrl+s
      [ "$(fingerprint "$show")" != "$before" ] || fail "the edits were not saved into show.zxml"
      [ ! -e "$kept" ] || fail "the copy of saved edits is still there"
      x_terminate
      ;;
    users-package)
      [ "$(fingerprint "$beside")" = "$users" ] || fail "the user's package under the kept name was changed"
      [ ! -e "$beside~" ] || fail "a backup of the user's package was made: the edits were written over it"
      start_and_answer ctrl+d  # Discard
      x_terminate
      [ "$(fingerprint "$beside")" = "$users" ] || fail "Discard changed the user's package"
      rm -rf "$beside"
      ;;
    opened-and-saved)
      start_and_answer Escape  # Not Now
      # File > Open, the copy's path typed into the panel.
      x_send ctrl+o
      x_choose_in_panel "$kept"
      x_wait_title "show (unsaved edits).zxml"
      edit
      x_keys ctrl+s
      [ -d "$kept~" ] || fail "the save into the copy kept no backup"
      saved="$(fingerprint "$kept")"
      x_terminate
      # It is the user's package now: not offered, not removed.
      start
      x_wait_title show.zxml
      x_terminate
      [ "$(fingerprint "$kept")" = "$saved" ] || fail "the package saved into the copy was changed"
      [ ! -e "$note" ] || ! grep -qxF "$kept" "$note" || fail "the note still names the saved copy"
      rm -rf "$kept" "$kept~"
      ;;
    as-written)
      start_and_answer Escape  # Not Now
      x_terminate
      start_and_answer Escape  # Not Now
      x_terminate
      start_and_answer ctrl+d  # Discard
      x_terminate
      ;;
    opened-and-ended)
      start_and_answer Return  # Open
      x_terminate
      [ -f "$inprefs/zalMActionsFile1.xml" ] || fail "the opened edits were not kept again in $inprefs"
      [ ! -e "$kept" ] || fail "the copy the edits were opened from is still there"
      start_and_answer ctrl+d  # Discard
      x_terminate
      ;;
  esac
  nothing_kept
done

# Two kept copies: the first beside the package, the second, made after Not Now, in the
# preferences folder. SIGTERM while the offer of the second (the newest) is up.
echo "SIGTERM during an offer"
start
x_wait_title show.zxml
edit_and_end "$beside"
start_and_answer Escape  # Not Now
edit_and_end "$inprefs"
start
x_next_alert >/dev/null
x_terminate
[ -d "$beside" ] && [ -d "$inprefs" ] || fail "a kept copy went with the signal"
# Both are offered again: Not Now for the newest, Discard for the other.
start
x_answer "$(x_next_alert)" Escape
offered_or_open() { x_alert_shown || x_title_is show.zxml; }
wait_until "$X_WAIT" offered_or_open || fail "neither the second offer nor show.zxml came"
[ -n "$(x_alert)" ] || fail "the copy not offered when the signal came was not offered again"
x_answer "$(x_alert)" ctrl+d
x_wait_title show.zxml
x_terminate
[ ! -e "$beside" ] || fail "Discard did not remove $beside"
[ -d "$inprefs" ] || fail "$inprefs went without an answer"
start_and_answer ctrl+d
x_terminate
nothing_kept
echo "kept edits: every case passed"
