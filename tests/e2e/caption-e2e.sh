#!/usr/bin/env bash
# A caption typed as a user types it: a window manager, the mouse on the Add Text button and
# over the picture, real key presses with xdotool, then Save As through the program's own
# dialog, and the saved file read back by an independent tool. Run it under xvfb-run.
#   usage: tests/e2e/caption-e2e.sh path/to/Pictavo
set -uo pipefail
E2E_WAIT_TRIES=100
source "$(dirname "$0")/e2e-common.sh"

is_bmp() { identify -format '%m %w %h\n' "$1" 2>/dev/null | grep -qE '^BMP[23]? 600 400$'; }

wait_file() {
  local i
  for i in $(seq 1 100); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# count_pixels FILE X1 Y1 X2 Y2 BLUE-TEST RED-TEST: the strongly blue and strongly red pixels of
# the inclusive rectangle, counted by an independent reader, each held to its test.
count_pixels() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
from PIL import Image
f, x1, y1, x2, y2, blue_test, red_test = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6], sys.argv[7]
img = Image.open(f).convert("RGB")
blue = red = 0
for y in range(max(0, y1), min(img.height - 1, y2) + 1):
    for x in range(max(0, x1), min(img.width - 1, x2) + 1):
        r, g, b = img.getpixel((x, y))
        blue += b >= 180 and r <= 80 and g <= 80
        red += r >= 180 and g <= 80 and b <= 80
ok = eval(f"{blue}{blue_test}") and eval(f"{red}{red_test}")
if not ok:
    print(f"{f}: {blue} blue, {red} red pixels", file=sys.stderr)
sys.exit(0 if ok else 1)
PY
}

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 0.3

settings="$work/home/.local/share/Tessaly Software/Pictavo/settings.ini"
mkdir -p "$(dirname "$settings")"
# No first-run box; blue captions, so a red frame cannot hide in the text.
printf '[FIRSTRUN]\nTRUE=0\n[FONT]\nCOLOR=0000FF\nSIZE=36\n' >"$settings"

/usr/bin/python3 -c 'from PIL import Image; Image.new("RGB", (600, 400), (255, 255, 255)).save("'"$work"'/white.png")'

HOME="$work/home" XDG_DATA_HOME= PICTAVO_E2E_TRACE=1 PICTAVO_E2E_PLACES=1 "$program" >"$work/out.log" 2>&1 &
pid=$!
check "main window shows" wait_window Pictavo
# The window manager maximises the window; then the picture, through File > Open.
sleep 0.8
check "File > Open opens a white 600 x 400 picture" open_picture "$work/white.png"
# Wait for the places to settle.
sleep 0.8
check "the program reports where its button and picture are" wait_log '^place button'
read -r bx by <<<"$(place button)"
read -r px py <<<"$(place picture)"

# The Add Text button, then a box dragged over the picture from (40, 40) to (340, 240).
xdotool mousemove --sync "$bx" "$by" click 1
sleep 0.2
xdotool mousemove --sync $((px + 40)) $((py + 40)) mousedown 1
for s in 1 2 3 4 5 6; do
  xdotool mousemove --sync $((px + 40 + 50 * s)) $((py + 40 + 33 * s))
  sleep 0.03
done
xdotool mousemove --sync $((px + 340)) $((py + 240)) mouseup 1
check "the Text window shows while the caption is edited" wait_window Text

# The frame the caption has while it is edited is red on screen.
sleep 0.3
import -window root "$work/editing.png"
check "the edited caption has a red frame on screen" \
  count_pixels "$work/editing.png" $((px + 40)) $((py + 40)) $((px + 340)) $((py + 240)) '>=0' '>100'

# The editor starts with the whole text selected: typing replaces it.
xdotool type --delay 60 "Hello"
xdotool key --delay 60 Return
xdotool type --delay 60 "World"
xdotool key --delay 60 shift+Left shift+Left BackSpace End
xdotool type --delay 60 "!"
xdotool key Escape
check "the caption holds what the keys typed" wait_log '^caption Hello\\nWor!$'
check "the Text window hides when editing ends" wait_window Text gone

# File > Save As..., a name, the BMP type, Return.
xdotool key --delay 80 alt+f a
check "the save dialog shows" wait_window "Save As"
sleep 0.3
xdotool type --delay 20 "$work/captioned.bmp"
xdotool key --delay 80 Tab w Return
check "Save As writes the file" wait_file "$work/captioned.bmp"
sleep 0.3
check "the file is a 600 x 400 BMP" is_bmp "$work/captioned.bmp"
check "the saved caption shows its text and no red frame" count_pixels "$work/captioned.bmp" 0 0 599 399 '>50' '==0'

xdotool key --delay 80 alt+f x
finish
check "File > Exit ends the program with status 0" test $? -eq 0
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
