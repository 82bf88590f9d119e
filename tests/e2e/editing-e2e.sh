#!/usr/bin/env bash
# The edit keys and the tools as a user meets them: a window manager, real key presses and
# mouse clicks with xdotool, the clipboard held by another program, and a picture opened
# through File > Open. Run it under xvfb-run.
#   usage: tests/e2e/editing-e2e.sh path/to/Pictavo
set -uo pipefail
E2E_WAIT_TRIES=100
source "$(dirname "$0")/e2e-common.sh"
trap 'kill "${pid:-}" "${wm:-}" "${holder:-}" 2>/dev/null; [ -n "${E2E_KEEP:-}" ] || rm -rf "$work"' EXIT

# The clipboard's text as another program reads it, through the first Python that has Tk.
tk_python=
for p in python3 /usr/bin/python3; do
  if "$p" -c 'import tkinter' 2>/dev/null; then tk_python=$p; break; fi
done
clipboard() { "$tk_python" -c 'import tkinter; r = tkinter.Tk(); r.withdraw(); print(r.clipboard_get())' 2>/dev/null; }
# Stays up no longer than the window a person would wait for.
not_shown() { sleep "${2:-0.8}"; ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 0.3

# Another program owns the clipboard with a text of the user's.
[ -n "$tk_python" ] || echo "skipped: the clipboard checks (no Python with Tk here)"
[ -n "$tk_python" ] && "$tk_python" - <<'PY' &
import tkinter
r = tkinter.Tk()
r.withdraw()
r.clipboard_clear()
r.clipboard_append("the user's own words")
r.mainloop()
PY
holder=$!
sleep 0.5

settings="$work/home/.local/share/Tessaly Software/Pictavo/settings.ini"
mkdir -p "$(dirname "$settings")"
printf '[FIRSTRUN]\nTRUE=0\n' >"$settings"
/usr/bin/python3 -c 'from PIL import Image; Image.new("RGB", (500, 340), (40, 120, 200)).save("'"$work"'/blue.png")'

HOME="$work/home" XDG_DATA_HOME= PICTAVO_E2E_TRACE=1 PICTAVO_E2E_PLACES=1 "$program" >"$work/out.log" 2>&1 &
pid=$!
check "main window shows" wait_window Pictavo
sleep 0.8
win=$(xdotool search --onlyvisible --name '^Pictavo$' | head -n 1)
xdotool windowfocus --sync "$win" 2>/dev/null

# No picture open: Select All, then Del, then Select All and Cut.
[ -n "$tk_python" ] && check "the clipboard holds the user's text" test "$(clipboard)" = "the user's own words"
xdotool key --delay 120 ctrl+a Delete ctrl+a ctrl+x
sleep 0.3
[ -n "$tk_python" ] && check "Ctrl+X with no picture leaves the clipboard to the user" \
  test "$(clipboard)" = "the user's own words"
# Nothing was modified, so an import asks no question about unsaved changes.
xdotool key --delay 120 alt+f i t
E2E_WAIT_TRIES=300 wait_window "Select Source"
check "Ctrl+A then Del with no picture leaves nothing unsaved: the import asks nothing" not_shown Confirm 0
xdotool key Escape
check "Escape closes the device chooser" wait_window "Select Source" gone
sleep 0.3
xdotool windowfocus --sync "$win" 2>/dev/null

check "File > Open opens the picture" open_picture "$work/blue.png"
sleep 0.8
check "the program reports where its button and picture are" wait_log '^place button'
read -r bx by <<<"$(place button)"
read -r px py <<<"$(place picture)"

# Add Text, then Colors > Negative: the Arrow is chosen, so the next drag makes no caption.
xdotool mousemove --sync "$bx" "$by" click 1
sleep 0.3
xdotool key --delay 120 alt+c n
sleep 0.5
xdotool mousemove --sync $((px + 60)) $((py + 60)) mousedown 1
for s in 1 2 3 4; do
  xdotool mousemove --sync $((px + 60 + 40 * s)) $((py + 60 + 25 * s))
  sleep 0.03
done
xdotool mouseup 1
check "a drag after Colors > Negative makes no caption" not_shown Text
xdotool key Escape

xdotool key --delay 120 alt+f x
finish
check "File > Exit ends the program with status 0" test $? -eq 0
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
