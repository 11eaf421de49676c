#!/usr/bin/env bash
# The real program, offscreen, in a private home: a later start hands over 20,000 paths where
# nothing is and ends at once; the running program then ends on SIGTERM, whatever it still had to
# open. A start while the program is there never takes its socket.
set -uo pipefail
# The waits (bounded in seconds), the test's own processes and fail().
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
program="$1"
tmp="$(mktemp -d)"
pids=()
trap x_test_cleanup EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
socket="$XDG_RUNTIME_DIR/zalMora/instance"

"$program" >"$tmp/said" 2>&1 &
first=$!
x_track "$first"
socket_up() {
  x_running "$first" || fail "the program ended at start"
  [ -S "$socket" ]
}
wait_until "$X_WAIT" socket_up || fail "no instance socket in $X_WAIT s"
inode="$(stat -c %i "$socket")"

# 20,000 paths where nothing is, in one hand-over.
mkdir -p "$tmp/p"
args=()
for i in $(seq 1 20000); do args+=("$tmp/p/m$i"); done
timeout "$X_WAIT" "$program" "${args[@]}" >"$tmp/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the later start did not hand over (exit $rc): $(cat "$tmp/second.log")"
[ "$(stat -c %i "$socket")" = "$inode" ] || fail "the later start replaced the socket"
x_running "$first" || fail "the running program ended"

# SIGTERM while the program still has paths to look at.
started=$SECONDS
x_signal TERM "$first" || fail "the running program ended before SIGTERM"
wait_until "$X_WAIT" eval '! x_running "$first"' || fail "still running $X_WAIT s after SIGTERM"
wait "$first"
echo "handed over, then ended $((SECONDS - started)) s after SIGTERM"
