# The end-to-end scripts' shared part: the program under test, a work folder removed at the
# end, the tally of checks and the wait for a window. Sourced, never run. A script may set
# E2E_WAIT_TRIES (steps of 50 ms) before sourcing it, and kill more helpers in its own trap.
program=$(readlink -f "$1")
# A real X client, whatever platform the unit tests were told to use.
export QT_QPA_PLATFORM=xcb
passed=0
failed=0
work=$(mktemp -d)
trap 'kill "${pid:-}" "${wm:-}" 2>/dev/null; [ -n "${E2E_KEEP:-}" ] || rm -rf "$work"' EXIT

check() {  # check "what" command...
  if "${@:2}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}

# The last "place WHAT X Y" the program reported (PICTAVO_E2E_PLACES), as "X Y".
place() { grep "^place $1 " "$work/out.log" | tail -n 1 | cut -d' ' -f3-; }

# Waits until the program's report holds a line matching the pattern.
wait_log() {
  local i
  for i in $(seq 1 100); do
    grep -q "$1" "$work/out.log" && return 0
    sleep 0.05
  done
  return 1
}

# Waits for the program to end; its status, or 124 when it does not end.
finish() {
  local i
  for i in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      return $?
    fi
    sleep 0.05
  done
  kill "$pid"
  return 124
}

# Opens a picture as a user does: File > Open by its key, the path typed, Return.
open_picture() {
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Pictavo$' | head -n 1)" 2>/dev/null
  xdotool key --delay 120 ctrl+o
  wait_window Open || return 1
  sleep 0.3
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Open$' | head -n 1)" 2>/dev/null
  xdotool type --delay 20 "$1"
  xdotool key Return
  wait_window Open gone || return 1
  # The dialog goes before the picture is read; its commands come on once it is in.
  wait_log '^picture commands on$'
}

# Waits until a visible window of exactly that name exists (or, with "gone", none does).
wait_window() {
  local name=$1 want=${2:-shown} i
  for i in $(seq 1 "${E2E_WAIT_TRIES:-60}"); do
    if xdotool search --onlyvisible --name "^${name}\$" >/dev/null 2>&1; then
      [ "$want" = shown ] && return 0
    else
      [ "$want" = gone ] && return 0
    fi
    sleep 0.05
  done
  return 1
}
