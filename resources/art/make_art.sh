#!/usr/bin/env bash
# Draws the application's own icon, logo and donation image with ImageMagick
# primitives (no outside artwork). Run from anywhere; writes into resources/.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The plane used in all three pictures: a swept wing and tail around a slim body,
# pointing up, drawn on a 256x256 grid.
plane='polygon 128,20 140,38 144,96 236,148 236,170 144,146 140,200 176,226 176,240 128,228 80,240 80,226 116,200 112,146 20,170 20,148 112,96 116,38'

# Icon: a night-blue rounded tile, a CDU screen with three coloured lines, the plane over it.
convert -size 256x256 xc:none -fill '#ffffff' -draw "$plane" -resize 150x150 "$tmp/plane.png"
convert -size 256x256 xc:none \
  -fill '#0b2545' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#13315c' -draw 'roundrectangle 20,20 235,235 36,36' \
  -fill '#05101f' -draw 'roundrectangle 36,70 200,210 10,10' \
  -stroke '#22c55e' -strokewidth 10 -draw 'line 56,102 130,102' -draw 'line 56,138 150,138' \
  -stroke '#f59e0b' -draw 'line 56,174 110,174' -stroke none \
  "$tmp/plane.png" -geometry +96+20 -composite \
  "$tmp/icon256.png"
cp "$tmp/icon256.png" "$out/korvanthelix.png"
for s in 16 24 32 48 64 128; do convert "$tmp/icon256.png" -resize ${s}x${s} "$tmp/icon$s.png"; done
convert "$tmp/icon16.png" "$tmp/icon24.png" "$tmp/icon32.png" "$tmp/icon48.png" "$tmp/icon64.png" \
  "$tmp/icon128.png" "$tmp/icon256.png" "$out/ico4.ico"

# Logo (shown at 150x70): the tile's colours, the plane and the name.
convert -size 600x280 gradient:'#13315c'-'#0b2545' \
  \( -size 256x256 xc:none -fill '#ffffff' -draw "$plane" -resize 190x190 \) -geometry +18+45 -composite \
  -font DejaVu-Sans-Bold -pointsize 58 -fill '#ffffff' -annotate +215+140 'KORVAN' \
  -font DejaVu-Sans-Bold -pointsize 58 -fill '#60a5fa' -annotate +215+205 'THELIX' \
  -stroke '#22c55e' -strokewidth 6 -draw 'line 218,228 560,228' -stroke none \
  -quality 92 "$out/LogoQuen.jpg"

# Donation image (shown at 150x40): a warm pill with a heart and the word.
convert -size 600x160 xc:'#f0f2f5' \
  -fill '#e11d48' -draw 'roundrectangle 6,6 593,153 74,74' \
  -fill '#be123c' -draw 'roundrectangle 6,80 593,153 74,74' -fill '#e11d48' -draw 'rectangle 6,70 593,100' \
  -fill '#ffffff' -draw 'circle 96,64 96,36' -draw 'circle 148,64 148,36' -draw 'polygon 70,78 174,78 122,132' \
  -font DejaVu-Sans-Bold -pointsize 68 -fill '#ffffff' -annotate +205+104 'Donate' \
  -quality 92 "$out/Donate.jpeg"
echo "make_art: wrote ico4.ico, korvanthelix.png, LogoQuen.jpg and Donate.jpeg to $out"
