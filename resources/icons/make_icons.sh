#!/bin/sh
# Renders the icon's PNG sizes from resources/qlmedit.svg (needs rsvg-convert, from
# librsvg2-bin). The PNGs are kept in the repository so that building needs no renderer.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" ../qlmedit.svg -o "qlmedit-$size.png"
done
