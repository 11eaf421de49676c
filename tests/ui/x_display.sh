# Sourced by the tests that run on an X display of their own.
#
# Every wait polls for a state that lasts (a window, a title, a file, a line the program wrote),
# never for a fixed time, and is bounded in seconds, not in a number of tries: each wait by
# X_WAIT seconds (120 by default), and all of them together by the test's budget, X_BUDGET seconds
# from the moment this file is sourced (the test's CMake entry sets it below the test's TIMEOUT).
# A test that cannot go on thus ends with the message of the wait that gave up, never by ctest's
# limit, and the tests pass with several copies at once on two loaded cores. Polling is cheap: a
# pause is a read that times out (no process), and one look at the program's windows is two
# xdotool runs, however many windows it shows (a window's kind is asked of the X server once).
X_WAIT="${X_WAIT:-120}"
X_BUDGET="${X_BUDGET:-1500}"
x_budget_end=$((SECONDS + X_BUDGET))

# x_deadline VAR SECONDS: VAR becomes the value of $SECONDS at which a wait of SECONDS ends: SECONDS
# from now, or the end of the test's budget if that comes first.
x_deadline() {
  local _x_end=$((SECONDS + $2))
  ((_x_end <= x_budget_end)) || _x_end=$x_budget_end
  printf -v "$1" '%d' "$_x_end"
}

# x_nap [SECONDS]: a pause (0.1 s by default) that starts no process: a read, with a time limit,
# of a pipe nobody writes to.
exec {x_nap_fd}<> <(:)
x_nap() { read -r -t "${1:-0.1}" -u "$x_nap_fd" _ 2>/dev/null || :; }

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails (1) when SECONDS
# pass first (or the test's budget ends).
wait_until() {
  local end
  x_deadline end "$1"
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    x_nap
  done
}

# ---- The test's own processes ----------------------------------------------------------------
# x_track PID: PID, a child just started in the background, is one of the test's own processes,
# ended at the end of the test if it still runs then. Its start time is noted, so that its pid,
# once the child has ended and been reaped, is never taken for another process's.
declare -A x_started_at=()
x_track() {
  pids+=("$1")
  local stat
  x_stat "$1" stat && x_started_at[$1]="$stat"
}
# x_stat PID VAR: VAR becomes "PPID STARTTIME" of the running (not yet reaped, not a zombie)
# process PID; fails when there is none. Read with the shell's own redirection: no process.
x_stat() {
  local _x_line _x_fields
  [[ "$1" =~ ^[1-9][0-9]*$ ]] || return 1
  { IFS= read -r _x_line </proc/"$1"/stat; } 2>/dev/null || return 1
  # The fields after the command's name (in parentheses, which may hold anything).
  read -r -a _x_fields <<<"${_x_line##*) }"
  ((${#_x_fields[@]} > 19)) && [ "${_x_fields[0]}" != Z ] || return 1
  printf -v "$2" '%s %s' "${_x_fields[1]}" "${_x_fields[19]}"
}
# x_running PID: PID is still a running child of this test, the one started under that pid.
x_running() {
  local stat
  x_stat "$1" stat || return 1
  [ "${stat%% *}" = "$$" ] || return 1
  [ -z "${x_started_at[$1]-}" ] || [ "${x_started_at[$1]}" = "$stat" ]
}
# x_signal SIGNAL PID: the signal to PID if it is still a running child of this test.
x_signal() { x_running "$2" && kill "-$1" "$2" 2>/dev/null; }

# start_x_display DIR: starts Xvfb on a display number it picks itself (told through a pipe), with
# its log in DIR/xvfb.log; exports DISPLAY and sets X_DISPLAY_PID. Returns 1 when the server did
# not start within 60 s.
start_x_display() {
  local display="" part end fd
  exec {fd}<> <(:)
  # -noreset: the server stays up between clients (a reset when the last one leaves refuses the
  # next for a while, longer on a loaded machine).
  Xvfb -displayfd "$fd" -screen 0 1280x900x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
  X_DISPLAY_PID=$!
  x_track "$X_DISPLAY_PID"
  # A read that times out keeps what it took of the line so far: the digits can come in one read
  # and the newline in the next.
  x_deadline end 60
  while ((SECONDS < end)); do
    part=""
    if read -r -t 1 -u "$fd" part; then
      display+="$part"
      break
    fi
    display+="$part"
  done
  exec {fd}<&-
  [[ "$display" =~ ^[0-9]+$ ]] || return 1
  export DISPLAY=":$display"
}

# x_test_begin: the common start of a test of the real program on a display of its own. $tmp is a
# new folder, removed at the end together with every process of $pids that still runs; Xvfb is
# started there (its pid the first of $pids). fail MESSAGE ends the test, showing what the program
# said into $tmp/said.
x_test_begin() {
  tmp="$(mktemp -d)"
  pids=()
  trap x_test_cleanup EXIT
  start_x_display "$tmp" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
}
# Only the test's own children that still run are signalled: a pid whose process ended (and was
# reaped) may be another program's by now.
x_test_cleanup() {
  local p
  for p in "${pids[@]}"; do
    # (Disowned first: the shell reaps it without a word.)
    x_running "$p" && disown "$p" 2>/dev/null
    x_signal KILL "$p"
  done
  chmod -R u+w "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
fail() {
  echo "FAIL: $*" >&2
  ((SECONDS < x_budget_end)) || echo "  (the test's $X_BUDGET s were used up: X_BUDGET)" >&2
  grep -av -e '^ALSA' -e '^$' "$tmp/said" 2>/dev/null | sed 's/^/  program: /' >&2
  exit 1
}

# ---- The program on the display ---------------------------------------------------------------
# (The tests run with pipefail: a test on what a command printed looks at all of it, never through
# a pipe that ends early, which would fail the command that fills it.)

# x_start COMMAND...: starts the program (COMMAND: the program and its arguments, with whatever
# runs it in front) in the background, its output in $tmp/said (or in X_SAID, when set); $pid is
# the program, also added to $pids. Returns once its main window is shown.
x_start() {
  x_launch "$@"
  wait_until "$X_WAIT" x_main_shown || fail "the program showed no main window in $X_WAIT s"
}
# x_launch COMMAND...: the same start, returning at once: the test waits for what comes first
# itself (an alert the program shows before its main window, x_next_alert).
x_launch() {
  "$@" >"${X_SAID:-$tmp/said}" 2>&1 &
  pid=$!
  x_track "$pid"
}
x_alive() { x_running "$pid"; }
x_main_shown() {
  x_alive || fail "the program ended"
  x_scan
  x_pick_main
  [ -n "$x_picked" ]
}

# x_scan: one look at the program's windows shown now. x_ids, x_widths, x_kinds and x_names hold
# one entry each; kind: "popup" for a menu (a window the window manager never sees), "dialog" for
# an alert or a panel, else "window". One xdotool run finds the windows, one more tells their
# widths and names; a window's kind is fixed when it is made, and asked of the X server once.
declare -A x_kind_of=()
x_scan() {
  local -a found out chain=()
  local line w i at=0 kind
  x_ids=() x_widths=() x_kinds=() x_names=()
  mapfile -t found < <(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)
  ((${#found[@]} > 0)) || return 0
  for w in "${found[@]}"; do chain+=(getwindowgeometry --shell "$w" getwindowname "$w"); done
  mapfile -t out < <(xdotool "${chain[@]}" 2>/dev/null)
  # For each window: WINDOW=, X=, Y=, WIDTH=, HEIGHT= and SCREEN= lines, then its name.
  for w in "${found[@]}"; do
    [ "${out[at]-}" = "WINDOW=$w" ] || break
    x_ids+=("$w")
    x_widths+=("")
    for ((at++; at < ${#out[@]}; at++)); do
      line="${out[at]}"
      [[ "$line" == WIDTH=* ]] && x_widths[-1]="${line#WIDTH=}"
      [[ "$line" == SCREEN=* ]] && break
    done
    ((at + 1 < ${#out[@]})) || break
    x_names+=("${out[at + 1]}")
    at=$((at + 2))
  done
  if ((${#x_names[@]} != ${#found[@]})); then
    # A window went while xdotool looked: each window looked at again on its own.
    x_scan_each
    return
  fi
  for ((i = 0; i < ${#x_ids[@]}; i++)); do
    x_kind_into kind "${x_ids[i]}"
    x_kinds+=("$kind")
  done
}
# X_SCAN_CHECK=1: every look is checked against the plain one (x_scan_plain: each window asked for
# its width, kind and name on its own, nothing kept). While they differ both are looked at again:
# a start shows and hides windows faster than a plain look takes (on a loaded machine a window can
# come and go between two plain looks). A difference that lasts X_WAIT s fails the test.
if [ "${X_SCAN_CHECK:-0}" = 1 ]; then
  eval "x_scan_kept() $(declare -f x_scan | tail -n +2)"
  x_scan() {
    local kept plain end
    x_deadline end "$X_WAIT"
    while :; do
      x_scan_plain
      plain="$(x_scan_lines)"
      x_scan_kept
      kept="$(x_scan_lines)"
      [ "$kept" != "$plain" ] || return 0
      ((SECONDS < end)) ||
        fail "the look at the windows differs from the plain one:"$'\n'"$kept"$'\n'"plain:"$'\n'"$plain"
      x_nap
    done
  }
fi
x_scan_lines() {
  local i
  for i in "${!x_ids[@]}"; do echo "${x_ids[i]} ${x_widths[i]} ${x_kinds[i]} ${x_names[i]}"; done
}
x_scan_plain() {
  local w WIDTH kind
  x_ids=() x_widths=() x_kinds=() x_names=()
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" 2>/dev/null || continue
    if [[ "$(xwininfo -id "$w" 2>/dev/null)" == *'Override Redirect State: yes'* ]]; then
      kind=popup
    elif [[ "$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)" == *'= _NET_WM_WINDOW_TYPE_DIALOG'* ]]; then
      kind=dialog
    else
      kind=window
    fi
    x_ids+=("$w")
    x_widths+=("$WIDTH")
    x_kinds+=("$kind")
    x_names+=("$(xdotool getwindowname "$w" 2>/dev/null)")
  done
}
# The same, a window at a time (xdotool ran into a window that went).
x_scan_each() {
  local w WIDTH kind
  x_ids=() x_widths=() x_kinds=() x_names=()
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" 2>/dev/null || continue
    x_ids+=("$w")
    x_widths+=("$WIDTH")
    x_kind_into kind "$w"
    x_kinds+=("$kind")
    x_names+=("$(xdotool getwindowname "$w" 2>/dev/null)")
  done
}
# x_kind_into VAR WINDOW: VAR becomes the window's kind, known or asked of the X server (and then
# known from here on in this shell). Known by program and window: a program started later may get
# the window ids of one that ended.
x_kind_into() {
  local _x_kind="${x_kind_of[$pid $2]-}" _x_info
  if [ -z "$_x_kind" ]; then
    if ! _x_info="$(xwininfo -id "$2" 2>/dev/null)"; then
      printf -v "$1" window  # gone meanwhile: not known for later
      return 0
    fi
    if [[ "$_x_info" == *'Override Redirect State: yes'* ]]; then
      _x_kind=popup
    elif [[ "$(xprop -id "$2" _NET_WM_WINDOW_TYPE 2>/dev/null)" == *'= _NET_WM_WINDOW_TYPE_DIALOG'* ]]; then
      _x_kind=dialog
    else
      _x_kind=window
    fi
    x_kind_of[$pid $2]=$_x_kind
  fi
  printf -v "$1" '%s' "$_x_kind"
}

# Picks from the last look (x_scan), into x_picked (a window id, or nothing):
# x_pick_main: the main window: the widest window, 700 wide at least.
x_pick_main() {
  local i best=-1
  x_picked=""
  for i in "${!x_ids[@]}"; do
    [ "${x_kinds[i]}" = window ] && ((x_widths[i] >= 700)) || continue
    if ((x_widths[i] > best)) || { ((x_widths[i] == best)) && [[ "${x_ids[i]}" > "$x_picked" ]]; }; then
      best=${x_widths[i]}
      x_picked=${x_ids[i]}
    fi
  done
}
# x_pick_alert: an alert (a dialog named zalMora). x_pick_panel: a dialog that is no alert.
x_is_alert_name() { [[ "$1" =~ ^[[:space:]]*zalMora[[:space:]]*$ ]]; }
x_pick_alert() {
  local i
  x_picked=""
  for i in "${!x_ids[@]}"; do
    if [ "${x_kinds[i]}" = dialog ] && x_is_alert_name "${x_names[i]}"; then
      x_picked=${x_ids[i]}
      return
    fi
  done
}
x_pick_panel() {
  local i
  x_picked=""
  for i in "${!x_ids[@]}"; do
    if [ "${x_kinds[i]}" = dialog ] && ! x_is_alert_name "${x_names[i]}"; then
      x_picked=${x_ids[i]}
      return
    fi
  done
}
# x_pick_named NAME: a window named NAME (its words, as single-spaced).
x_pick_named() {
  local i words
  x_picked=""
  for i in "${!x_ids[@]}"; do
    read -r -a words <<<"${x_names[i]}"
    if [ "${words[*]}" = "$1" ]; then
      x_picked=${x_ids[i]}
      return
    fi
  done
}
# x_popup_shown: a menu is open.
x_popup_shown() {
  local k
  for k in "${x_kinds[@]}"; do [ "$k" != popup ] || return 0; done
  return 1
}
# The name of the window x_picked.
x_picked_name() {
  local i
  x_picked_title=""
  for i in "${!x_ids[@]}"; do
    if [ "${x_ids[i]}" = "$x_picked" ]; then
      x_picked_title="${x_names[i]}"
      return
    fi
  done
}

# The program's windows shown now, one "id width kind name" line each.
x_windows() {
  x_scan
  x_scan_lines
}
# The main window, an alert, a panel or a window shown by its exact name: its id, or nothing.
# (Each pick leaves its window in x_picked.)
x_main_window() {
  x_scan
  x_pick_main
  echo "$x_picked"
}
x_alert() {
  x_scan
  x_pick_alert
  echo "$x_picked"
}
x_alert_shown() {
  x_alive || return 1
  x_scan
  x_pick_alert
  [ -n "$x_picked" ]
}
x_named() {
  x_scan
  x_pick_named "$1"
  echo "$x_picked"
}
x_named_shown() {
  x_alive || return 1
  x_scan
  x_pick_named "$1"
  [ -n "$x_picked" ]
}
x_menu_open() {
  x_scan
  x_popup_shown
}
x_gone() { ! [[ $'\n'"$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)"$'\n' == *$'\n'"$1"$'\n'* ]]; }
x_title() {
  x_scan
  x_pick_main
  x_picked_name
  echo "$x_picked_title"
}
x_title_is() {
  x_scan
  x_pick_main
  x_picked_name
  [ -n "$x_picked" ] && [ "$x_picked_title" = "$1" ]
}

# x_focus WINDOW [activate]: gives WINDOW the keyboard (with "activate": asks the window manager
# to make it the active window); fails when it does not take it within X_WAIT s. (xdotool's own
# wait for the focus is cut at the time left.)
x_focus() {
  local end how=windowfocus
  [ "${2:-}" != activate ] || how=windowactivate
  x_deadline end "$X_WAIT"
  until timeout $((end - SECONDS > 1 ? end - SECONDS : 1)) xdotool "$how" --sync "$1" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    x_nap
  done
}
# x_answer WINDOW KEY...: the keys into WINDOW; returns once it is gone.
x_answer() {
  local w="$1"
  shift
  x_focus "$w" || fail "window $w does not take the keyboard"
  xdotool key "$@"
  wait_until "$X_WAIT" x_gone "$w" || fail "window $w stayed after $*"
}
# x_next_alert: waits for an alert and prints it (also in x_picked); fails as soon as the program
# has ended.
x_next_alert() {
  wait_until "$X_WAIT" eval 'x_alive || fail "the program ended"; x_alert_shown' ||
    fail "no alert came in $X_WAIT s"
  echo "$x_picked"
}

# x_idle [answer]: the program has handled every key and click it was sent and shows no alert:
# its File menu, clicked, opens (an alert up would refuse the click), and closes again. With
# "answer", alerts that come meanwhile (those of the start: no sound card, ...) are answered with
# their default button; otherwise an alert fails the test.
x_idle() {
  local end click_at=0 main
  x_deadline end "$X_WAIT"
  until ((SECONDS >= end)); do
    x_alive || fail "the program ended"
    x_scan
    if x_popup_shown; then
      xdotool key Escape
      wait_until "$X_WAIT" eval '! x_menu_open' || fail "the File menu stayed open"
      return 0
    fi
    x_pick_alert
    if [ -n "$x_picked" ]; then
      [ "${1:-}" = answer ] || fail "an alert came where none was due"
      x_answer "$x_picked" Return
      click_at=0
      continue
    fi
    # A click refused under an alert is made again once the alert is gone, and one whose menu did
    # not show (or closed again as the window manager moved the focus) every 2 s: a click on the
    # open menu's title only closes it, so clicks made before the program handled them do no harm.
    if ((SECONDS >= click_at)); then
      x_pick_main
      main="$x_picked"
      [ -n "$main" ] && xdotool mousemove --window "$main" 25 10 click 1 && click_at=$((SECONDS + 2))
    fi
    x_nap
  done
  fail "the program was still busy after $X_WAIT s"
}

# x_send KEY...: the keys into the main window (a key that opens a panel or an alert: nothing waits
# for them to be handled).
x_send() {
  local main
  x_scan
  x_pick_main
  main="$x_picked"
  [ -n "$main" ] || fail "no main window"
  x_focus "$main" || fail "the main window does not take the keyboard"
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
x_panel() {
  x_scan
  x_pick_panel
  echo "$x_picked"
}
x_panel_shown() {
  x_alive || return 1
  x_scan
  x_pick_panel
  [ -n "$x_picked" ]
}
x_choose_in_panel() {
  local panel end again
  wait_until "$X_WAIT" x_panel_shown || fail "no file panel came"
  panel="$x_picked"
  x_focus "$panel" || fail "the panel does not take the keyboard"
  xdotool type --delay 5 "$1"
  xdotool key Return
  x_deadline end "$X_WAIT"
  again=$((SECONDS + 3))
  until x_gone "$panel"; do
    ((SECONDS < end)) || fail "the panel stayed after $1 was chosen"
    if ((SECONDS >= again)); then
      again=$((SECONDS + 3))
      timeout 10 xdotool windowfocus --sync "$panel" 2>/dev/null && xdotool key Return
    fi
    x_nap
  done
}

# x_wait_title NAME [answer]: waits until the main window is titled NAME. With "answer", alerts
# that come meanwhile are answered with their default button; otherwise an alert fails the test.
x_wait_title() {
  local end
  x_deadline end "$X_WAIT"
  until ((SECONDS >= end)); do
    x_alive || fail "the program ended"
    x_scan
    x_pick_main
    x_picked_name
    [ -n "$x_picked" ] && [ "$x_picked_title" = "$1" ] && return 0
    x_pick_alert
    if [ -n "$x_picked" ]; then
      [ "${2:-}" = answer ] || fail "an alert came before \"$1\" was open"
      x_answer "$x_picked" Return
      continue
    fi
    x_nap
  done
  fail "no main window titled \"$1\" in $X_WAIT s (titled \"$(x_title)\")"
}

# x_terminate: SIGTERM; returns once the program has ended (fails after X_WAIT s).
x_terminate() {
  x_signal TERM "$pid" || fail "the program ended before SIGTERM"
  x_ended SIGTERM
}
# x_ended WHAT: waits until the program has ended after WHAT (SIGTERM, a quit asked for); returns
# its exit status. Fails after X_WAIT s.
x_ended() {
  wait_until "$X_WAIT" eval '! x_alive' || fail "still running $X_WAIT s after $1"
  wait "$pid"
}
# x_kill: SIGKILL; returns once the program has ended (fails after X_WAIT s). Disowned first, as
# in the cleanup: the shell reaps it without a word.
x_kill() {
  x_running "$pid" && disown "$pid" 2>/dev/null
  x_signal KILL "$pid" || fail "the program ended before SIGKILL"
  wait_until "$X_WAIT" eval '! x_alive' || fail "still running $X_WAIT s after SIGKILL"
}
