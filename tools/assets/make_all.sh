#!/bin/sh
# Rebuilds every asset file of the game collection into assets/ (or the
# folder given). Needs python3-pil and lame (tools/packages.txt).
set -e
here=$(dirname "$0")
out=${1:-$here/../../assets}
/usr/bin/python3 "$here/make_images.py" "$out"
/usr/bin/python3 "$here/make_music.py" "$out"
