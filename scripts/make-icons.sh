#!/usr/bin/env bash
# Draws Tolvany's icon files from the logo mark (scripts/logo-mark.svg), with Debian's tools:
#   icons/             the packaging icons: 32x32.png, 128x128.png, 128x128@2x.png, icon.icns,
#                      and icon.ico (the window icon images, each stored as PNG)
#   src/icon/images/   the window icon images compiled into the executable: 16, 24, 32, 48, 64
#                      and 256 pixels
# The results are committed; the build only reads them. Run this after changing the mark.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)
command -v icotool >/dev/null || missing+=(icoutils)
command -v png2icns >/dev/null || missing+=(icnsutils)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "make-icons needs: apt-get install ${missing[*]}" >&2
  exit 1
fi

mark=scripts/logo-mark.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw() {  # draw <side> <output>
  rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$mark"
}

window_sides=(16 24 32 48 64 256)
for side in "${window_sides[@]}"; do
  draw "$side" "src/icon/images/${side}x${side}.png"
done

draw 32 icons/32x32.png
draw 128 icons/128x128.png
draw 256 icons/128x128@2x.png

# The Windows icon group: the same six images, each kept as PNG rather than as a bitmap.
raw=()
for side in "${window_sides[@]}"; do raw+=("--raw=src/icon/images/${side}x${side}.png"); done
icotool --create --output icons/icon.ico "${raw[@]}"

for side in 16 32 48 128 256 512; do draw "$side" "$work/$side.png"; done
png2icns icons/icon.icns "$work"/{16,32,48,128,256,512}.png >/dev/null
