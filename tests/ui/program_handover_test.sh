#!/usr/bin/env bash
# The real program, offscreen, in a private home: a later start hands over 20,000 paths where
# nothing is and ends at once; the running program then ends on SIGTERM, whatever it still had to
# open. A start while the program is there never takes its socket.
set -uo pipefail
program="$1"
tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
socket="$XDG_RUNTIME_DIR/zalMora/instance"

"$program" >"$tmp/first.log" 2>&1 &
first=$!
pids+=("$first")
# Every wait polls with a generous bound, never for a fixed time.
for _ in $(seq 1 1200); do
  [ -S "$socket" ] && break
  kill -0 "$first" 2>/dev/null || fail "the program ended at start: $(cat "$tmp/first.log")"
  sleep 0.1
done
[ -S "$socket" ] || fail "no instance socket in 120 s"
inode="$(stat -c %i "$socket")"

# 20,000 paths where nothing is, in one hand-over.
mkdir -p "$tmp/p"
args=()
for i in $(seq 1 20000); do args+=("$tmp/p/m$i"); done
timeout 120 "$program" "${args[@]}" >"$tmp/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the later start did not hand over (exit $rc): $(cat "$tmp/second.log")"
[ "$(stat -c %i "$socket")" = "$inode" ] || fail "the later start replaced the socket"
kill -0 "$first" 2>/dev/null || fail "the running program ended"

# SIGTERM while the program still has paths to look at.
started=$SECONDS
kill -TERM "$first"
for _ in $(seq 1 600); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$first" 2>/dev/null && fail "still running 60 s after SIGTERM"
wait "$first"
echo "handed over, then ended $((SECONDS - started)) s after SIGTERM"
