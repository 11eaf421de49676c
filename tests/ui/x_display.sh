# Sourced by the tests that run on an X display of their own.
# start_x_display DIR: starts Xvfb on a display number it picks itself (told through a pipe), with
# its log in DIR/xvfb.log; exports DISPLAY and sets X_DISPLAY_PID. Returns 1 when the server did
# not start within 10 s.
start_x_display() {
  local display="" part
  exec 5<> <(:)
  Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
  X_DISPLAY_PID=$!
  # A read that times out keeps what it took of the line so far: the digits can come in one read
  # and the newline in the next.
  for _ in $(seq 100); do
    part=""
    if read -r -t 0.1 part <&5; then
      display+="$part"
      break
    fi
    display+="$part"
  done
  [[ "$display" =~ ^[0-9]+$ ]] || return 1
  export DISPLAY=":$display"
}

# x_test_begin: the common start of a test of the real program on a display of its own. $tmp is a
# new folder, removed at the end together with every process whose pid is in $pids; Xvfb is
# started there (its pid the first of $pids). fail MESSAGE ends the test, showing what the program
# said into $tmp/said.
x_test_begin() {
  tmp="$(mktemp -d)"
  pids=()
  trap x_test_cleanup EXIT
  start_x_display "$tmp"
  local started=$?
  pids+=("$X_DISPLAY_PID")
  [ "$started" = 0 ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
}
x_test_cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  chmod -R u+w "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
fail() {
  echo "FAIL: $*" >&2
  grep -v '^ALSA' "$tmp/said" 2>/dev/null | sed 's/^/  program: /' >&2
  exit 1
}
