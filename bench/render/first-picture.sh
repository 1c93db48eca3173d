#!/usr/bin/env bash
# The first picture of a big mesh: tavo against f3d and MeshLab (the Debian packages f3d
# and meshlab, needed only here), side by side in one run on one X server (Xvfb), medians
# of several rounds. Not run by the tests.
#
#   bash bench/render/first-picture.sh [--triangles N] [--rounds N] [--size WxH] [--mesh FILE]
#                                      [--keep DIR] [--least S] [--no-windows]
#
# Without --mesh, writes the closed torus of N triangles (default 5 million) as binary PLY
# into a temporary directory. --keep DIR keeps the final screens of the windows of the
# first round as xwd files (convert xwd:FILE out.png: to see that each shows the model); --no-windows measures only
# the pictures into files. Expects the release build in build/release (or TAVO_BIN).
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=${TAVO_BIN:-build/release/bin}
triangles=5000000
mesh=""
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --triangles) triangles=$2; shift 2 ;;
    --mesh) mesh=$2; shift 2 ;;
    --rounds|--size|--keep|--least) args+=("$1" "$2"); shift 2 ;;
    --no-windows) args+=("$1"); shift ;;
    *) echo "usage: $0 [--triangles N] [--rounds N] [--size WxH] [--mesh FILE] [--keep DIR] [--least S] [--no-windows]" >&2; exit 2 ;;
  esac
done
for tool in f3d meshlab xwd xvfb-run; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install f3d meshlab x11-apps xvfb)" >&2; exit 1; }
done
[ -x "$BIN/tavo" ] || { echo "$0: no $BIN/tavo (build the release first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$mesh" ]; then
  mesh=$work/torus.ply
  "$BIN/bench_torus_ply" "$triangles" "$mesh"
fi
# MeshLab and f3d keep settings in the home directory: a fresh one each run.
mkdir -p "$work/home"
HOME=$work/home TMPDIR=$work xvfb-run -a -s "-screen 0 1280x1024x24" \
  python3 bench/render/first_picture.py --tavo "$BIN/tavo" --mesh "$mesh" "${args[@]}"
