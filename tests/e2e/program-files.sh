#!/usr/bin/env bash
# Builds the program's target alone, as ./run does, in a fresh build folder, and checks that
# every file the program reads beside itself is there: the help, the codec module, the
# fifteen decoration libraries and each clip-art category with its pictures.
# Usage: program-files.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
rm -rf "$work"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$work" -j "${PICTAVO_JOBS:-3}" --target pictavo >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }
bin=$work/bin
missing=()
for f in Pictavo help.chm pictavo_codecs.so \
  frames_t.dll frames.dll pagecurl.dll artistic_t.dll artisticf.dll objects_t.dll objects.dll \
  texture_t.dll texture.dll toned.dll film.dll lights_t.dll lights.dll misc_t.dll misc.dll; do
  [ -s "$bin/$f" ] || missing+=("$f")
done
for c in "Christmas" "Easter" "Love" "Other" "Speech Bubbles"; do
  [ -n "$(find "$bin/Clipart/$c" -maxdepth 1 -type f -iname '*.png' 2>/dev/null | head -n 1)" ] || missing+=("Clipart/$c")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing beside the program: ${missing[*]}"
  exit 1
fi
echo "every file beside the program"
rm -rf "$work"
