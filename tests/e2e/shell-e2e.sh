#!/usr/bin/env bash
# Drives the built editor as a user would: a bare X server (no window manager), real key
# presses with xdotool, and only what the user could see from outside: the window list, the
# settings files and the exit status. Run it under xvfb-run (./test does).
#   usage: tests/e2e/shell-e2e.sh path/to/Pictavo
set -uo pipefail
source "$(dirname "$0")/e2e-common.sh"

window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }

# A key held for a person's time: down, 120 ms, up.
press() {
  local win
  win=$(window_id "$1")
  [ -n "$win" ] && xdotool windowfocus --sync "$win" 2>/dev/null
  shift
  for k in "$@"; do
    xdotool keydown "$k"
    sleep 0.12
    xdotool keyup "$k"
    sleep 0.05
  done
}

start() {
  HOME="$work/home" XDG_DATA_HOME= PICTAVO_E2E_TRACE=1 "$program" >"$work/out.log" 2>&1 &
  pid=$!
  wait_window Pictavo
}

settings="$work/home/.local/share/Tessaly Software/Pictavo/settings.ini"
mkdir -p "$(dirname "$settings")"
# A settings file a user's other tools could leave: a Latin-1 byte, spaces round a value.
printf '[FOLDERS]\nLast=/home/\xc4rger\n[FONT]\nDEFAULT = DejaVu Sans \n' >"$settings"

# First start: the first-run box comes; F1 on it opens the help; OK confirms it.
check "main window shows" start
check "first-run box shows" wait_window "First Run Information"
press "First Run Information" F1
check "F1 on the first-run box opens the help" wait_window "Pictavo Help"
press "First Run Information" Return
check "OK closes the first-run box" wait_window "First Run Information" gone
# No picture yet: the View commands are off, so F12 opens nothing.
press Pictavo F12
sleep 0.2
check "F12 does nothing without a picture" wait_window "Full Screen" gone
# F11 twice hides the menu bar and brings it back with its keys working: Alt+F, x exits.
press Pictavo F11 F11
alt_f_x() {
  xdotool keydown alt; sleep 0.05; press Pictavo f; xdotool keyup alt
  press Pictavo x
}
alt_f_x
finish
check "File > Exit ends the program with status 0" test $? -eq 0
check "the confirmed first-run box is remembered" grep -q '^TRUE=0' "$settings"
check "keys the program does not write survive the exit" grep -q '^DEFAULT = DejaVu Sans $' "$settings"
check "the program's keys are written" grep -q '^Quality=90' "$settings"
check "the window placement is written" grep -q '^\[FORM\]' "$(dirname "$settings")/FORM.INI"

# Second start, with a picture opened through File > Open: no first-run box; F12 held 120 ms
# opens the full-screen window, which its own release does not close; Esc does.
/usr/bin/python3 -c 'from PIL import Image; Image.new("RGB", (400, 300), (200, 200, 200)).save("'"$work"'/grey.png")'
check "second start shows the main window" start
check "File > Open opens the picture" open_picture "$work/grey.png"
press Pictavo F12
check "F12 opens the full-screen window" wait_window "Full Screen"
sleep 0.2
check "the full-screen window stays open after F12's release" wait_window "Full Screen"
press "Full Screen" Escape
check "Esc closes the full-screen window" wait_window "Full Screen" gone
check "no first-run box at the second start" wait_window "First Run Information" gone
# The keypad's + and - zoom by the step of a picture shown at 100 %.
press Pictavo KP_Add KP_Add KP_Subtract
sleep 0.1
check "keypad + and - zoom" grep -qz 'zoom 125.zoom 150.zoom 125' "$work/out.log"
alt_f_x
finish
check "File > Exit with a picture ends with status 0" test $? -eq 0
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
