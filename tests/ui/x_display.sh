# Sourced by the tests that run on an X display of their own.
# start_x_display DIR: starts Xvfb on a display number it picks itself (told through a pipe), with
# its log in DIR/xvfb.log; exports DISPLAY and sets X_DISPLAY_PID. Returns 1 when the server did
# not start within 60 s.
start_x_display() {
  local display="" part
  exec 5<> <(:)
  # -noreset: the server stays up between clients (a reset when the last one leaves refuses the
  # next for a while, longer on a loaded machine).
  Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
  X_DISPLAY_PID=$!
  # A read that times out keeps what it took of the line so far: the digits can come in one read
  # and the newline in the next.
  for _ in $(seq 600); do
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

# ---- The program on the display ---------------------------------------------------------------
# (The tests run with pipefail: a test on what a command printed looks at all of it, never through
# a pipe that ends early, which would fail the command that fills it.)
# Every wait polls for what it needs with a generous bound (X_WAIT seconds, 120 by default), never
# for a fixed time: the tests pass with several copies at once on two loaded cores.
X_WAIT="${X_WAIT:-120}"

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails (1) when SECONDS
# pass first.
wait_until() {
  local tenths=$(($1 * 10)) i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# x_start COMMAND...: starts the program (COMMAND: the program and its arguments, with whatever
# runs it in front) in the background, its output in $tmp/said; $pid is the program, also added
# to $pids. Returns once its main window is shown.
x_start() {
  "$@" >"$tmp/said" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_until "$X_WAIT" x_main_shown || fail "the program showed no main window in $X_WAIT s"
}
x_alive() { kill -0 "$pid" 2>/dev/null; }
x_main_shown() {
  x_alive || fail "the program ended"
  [ -n "$(x_main_window)" ]
}
# The program's windows shown now, one "id width kind name" line each; kind: "popup" for a menu
# (a window the window manager never sees), "dialog" for an alert or a panel, else "window".
x_windows() {
  local w kind geometry
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    geometry="$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    eval "$geometry"
    if [[ "$(xwininfo -id "$w" 2>/dev/null)" == *'Override Redirect State: yes'* ]]; then
      kind=popup
    elif [[ "$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)" == *'= _NET_WM_WINDOW_TYPE_DIALOG'* ]]; then
      kind=dialog
    else
      kind=window
    fi
    echo "$w $WIDTH $kind $(xdotool getwindowname "$w" 2>/dev/null)"
  done
}
# The main window: the widest window, 700 wide at least.
x_main_window() {
  x_windows | awk '$3 == "window" && $2 >= 700 { print $2, $1 }' | sort -n | tail -n 1 | cut -d' ' -f2
}
# An alert (a dialog named zalMora), or nothing.
x_alert() { x_windows | awk '$3 == "dialog" && $4 == "zalMora" && NF == 4 { print $1; exit }'; }
x_alert_shown() { x_alive && [ -n "$(x_alert)" ]; }
# A window shown by its exact name, or nothing.
x_named() { x_windows | awk -v name="$1" '{ id = $1; $1 = $2 = $3 = ""; sub(/^ +/, ""); if ($0 == name) { print id; exit } }'; }
x_menu_open() { [[ "$(x_windows)" =~ (^|$'\n')[0-9]+\ [0-9]+\ popup\  ]]; }
x_gone() { ! [[ $'\n'"$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)"$'\n' == *$'\n'"$1"$'\n'* ]]; }
x_title() { xdotool getwindowname "$(x_main_window)" 2>/dev/null; }
x_title_is() { [ "$(x_title)" = "$1" ]; }

# x_answer WINDOW KEY...: the keys into WINDOW; returns once it is gone.
x_answer() {
  local w="$1"
  shift
  wait_until "$X_WAIT" xdotool windowfocus --sync "$w" 2>/dev/null || fail "window $w does not take the keyboard"
  xdotool key "$@"
  wait_until "$X_WAIT" x_gone "$w" || fail "window $w stayed after $*"
}
# x_next_alert: waits for an alert and prints it.
x_next_alert() {
  wait_until "$X_WAIT" x_alert_shown || fail "no alert came in $X_WAIT s"
  x_alert
}

# x_idle [answer]: the program has handled every key and click it was sent and shows no alert:
# its File menu, clicked, opens (an alert up would refuse the click), and closes again. With
# "answer", alerts that come meanwhile (those of the start: no sound card, ...) are answered with
# their default button; otherwise an alert fails the test.
x_idle() {
  local i clicked=-1000 w main
  for ((i = 0; i < X_WAIT * 10; i++)); do
    x_alive || fail "the program ended"
    if x_menu_open; then
      xdotool key Escape
      wait_until "$X_WAIT" eval '! x_menu_open' || fail "the File menu stayed open"
      return 0
    fi
    w="$(x_alert)"
    if [ -n "$w" ]; then
      [ "${1:-}" = answer ] || fail "an alert came where none was due"
      x_answer "$w" Return
      clicked=-1000
      continue
    fi
    # A click refused under an alert is made again once the alert is gone, and one whose menu did
    # not show (or closed again as the window manager moved the focus) every 2 s: a click on the
    # open menu's title only closes it, so clicks made before the program handled them do no harm.
    if ((i - clicked >= 20)); then
      main="$(x_main_window)"
      [ -n "$main" ] && xdotool mousemove --window "$main" 25 10 click 1 && clicked=$i
    fi
    sleep 0.1
  done
  fail "the program was still busy after $X_WAIT s"
}

# x_send KEY...: the keys into the main window (a key that opens a panel or an alert: nothing waits
# for them to be handled).
x_send() {
  local main
  main="$(x_main_window)"
  [ -n "$main" ] || fail "no main window"
  wait_until "$X_WAIT" xdotool windowfocus --sync "$main" 2>/dev/null || fail "the main window does not take the keyboard"
  xdotool key "$@"
}
# x_keys KEY...: the keys into the main window, then waits until they are handled.
x_keys() {
  x_send "$@"
  x_idle
}

# x_choose_in_panel PATH: waits for a file panel (a dialog not named zalMora), types PATH into its
# name field and takes it with Return; returns once the panel is gone. Return taken by the name
# completion's list is pressed again, as a user does.
x_panel() { x_windows | awk '$3 == "dialog" && !($4 == "zalMora" && NF == 4) { print $1; exit }'; }
x_panel_shown() { x_alive && [ -n "$(x_panel)" ]; }
x_choose_in_panel() {
  local panel i
  wait_until "$X_WAIT" x_panel_shown || fail "no file panel came"
  panel="$(x_panel)"
  wait_until "$X_WAIT" xdotool windowfocus --sync "$panel" 2>/dev/null || fail "the panel does not take the keyboard"
  xdotool type --delay 5 "$1"
  xdotool key Return
  for ((i = 1; i <= X_WAIT * 10; i++)); do
    x_gone "$panel" && return 0
    if ((i % 30 == 0)) && xdotool windowfocus --sync "$panel" 2>/dev/null; then xdotool key Return; fi
    sleep 0.1
  done
  fail "the panel stayed after $1 was chosen"
}

# x_wait_title NAME [answer]: waits until the main window is titled NAME. With "answer", alerts
# that come meanwhile are answered with their default button; otherwise an alert fails the test.
x_wait_title() {
  local i w
  for ((i = 0; i < X_WAIT * 10; i++)); do
    x_alive || fail "the program ended"
    x_title_is "$1" && return 0
    w="$(x_alert)"
    if [ -n "$w" ]; then
      [ "${2:-}" = answer ] || fail "an alert came before \"$1\" was open"
      x_answer "$w" Return
      continue
    fi
    sleep 0.1
  done
  fail "no main window titled \"$1\" in $X_WAIT s (titled \"$(x_title)\")"
}

# x_terminate: SIGTERM; returns once the program has ended (fails after 60 s).
x_terminate() {
  kill -TERM "$pid"
  wait_until 60 eval '! x_alive' || fail "still running 60 s after SIGTERM"
  wait "$pid"
}
