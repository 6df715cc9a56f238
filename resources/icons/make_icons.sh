#!/bin/sh
# Renders the icon's PNG sizes and the Windows icon from resources/qlmedit.svg (needs
# rsvg-convert, from librsvg2-bin, and python3). The PNGs and the icon are kept in the
# repository so that building needs no renderer.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" ../qlmedit.svg -o "qlmedit-$size.png"
done
# The Windows icon: the same PNGs, each kept whole in one .ico (22 is no Windows size).
python3 - <<'PY'
import struct
sizes = [16, 24, 32, 48, 64, 128, 256]
images = [open(f"qlmedit-{s}.png", "rb").read() for s in sizes]
entries, data, offset = b"", b"", 6 + 16 * len(sizes)
for size, png in zip(sizes, images):
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png),
                           offset + len(data))
    data += png
with open("qlmedit.ico", "wb") as out:
    out.write(struct.pack("<HHH", 0, 1, len(sizes)) + entries + data)
PY
