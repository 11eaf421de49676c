#!/usr/bin/env bash
# The real program on an X display (Xvfb), driven by keys: an edit is made, then SIGTERM comes
# while the folder of the package refuses the edits (a folder its user may not write). The program
# ends without waiting for anyone, and the edits are kept in the preferences
# folder under the package's name, with the note that the next start reads. Then the same with a
# home that cannot hold the preferences folder: the edits go beside the package, and standard
# error says where they went.
# As root (who may write anywhere) the program runs as the user "nobody"; otherwise the package
# folder is made read-only. Exits 77 (skipped) when Xvfb, xdotool, xprop or xwininfo is missing.
# Usage: program_signal_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
program="$(realpath "$1")"
for tool in Xvfb xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool missing: not run"; exit 77; }
done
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
  x_start env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="${start_home:-$home}" XDG_RUNTIME_DIR="$runtime" \
    "${run_as[@]}" "$program" "$@"
}

# A package to start on, saved by the program itself: a first run on an untitled configuration,
# ended by SIGTERM, keeps it in the preferences folder.
start
# The alerts of a first start answered; then the selected action copied and pasted over itself is
# an edit.
x_idle answer
x_keys ctrl+2 ctrl+c ctrl+v
x_terminate
untitled="$prefs/Untitled (unsaved edits).zxml"
[ -d "$untitled" ] || fail "the edits of the untitled configuration were not kept ($(ls -A "$prefs" 2>&1))"
rm -rf "$shows/show.zxml"
cp -r "$untitled" "$shows/show.zxml"
rm -rf "$untitled" "$prefs/zalMora Unsaved Edits"
chmod -R a+rX "$shows"
[ "$(id -u)" = 0 ] || chmod a-w "$shows"

# The package folder refuses the edits: they go to the preferences folder.
start "$shows/show.zxml"
x_wait_title show.zxml answer
x_keys ctrl+2 ctrl+c ctrl+v
started=$SECONDS
x_terminate
kept="$prefs/show (unsaved edits).zxml"
[ -d "$kept" ] || fail "the edits were not kept in the preferences folder ($(ls -A "$prefs" 2>&1))"
[ -f "$kept/zalMActionsFile1.xml" ] || fail "the kept edits are not a whole package ($(ls -A "$kept"))"
[ ! -e "$shows/show (unsaved edits).zxml" ] || fail "edits written into the refusing folder"
grep -qxF "$kept" "$prefs/zalMora Unsaved Edits" || fail "the note does not name the kept edits: $(cat "$prefs/zalMora Unsaved Edits")"
echo "ended $((SECONDS - started)) s after SIGTERM, edits kept in $kept"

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
x_wait_title show.zxml answer
x_keys ctrl+2 ctrl+c ctrl+v
x_terminate
kept="$own/show (unsaved edits).zxml"
[ -d "$kept" ] || fail "the edits were not kept beside the package ($(ls -A "$own" 2>&1))"
[ -f "$kept/zalMActionsFile1.xml" ] || fail "the kept edits are not a whole package ($(ls -A "$kept"))"
grep -qF "the unsaved edits were kept in \"$kept\"" "$tmp/said" || fail "standard error does not say where the edits went"
[ ! -e "$locked/.config" ] || fail "a preferences folder was made in the locked home"
echo "with a home that cannot hold the preferences, edits kept beside the package in $kept"
