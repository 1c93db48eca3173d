#!/usr/bin/env bash
# Installs what is missing, builds the programs, and runs the main job on a bundled
# example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target tavo

mkdir -p out
build/release/bin/tavo --info examples/tagged-patch.m examples/cube.m examples/corners.m
build/release/bin/tavo --convert examples/tagged-patch.m out/tagged-patch.obj || true

# A picture of a view without any window or display: the faces coloured by their tags.
# (Once Ribbonize writes its strip mesh here, this shows the strips instead.)
SHOT_INPUT=examples/tagged-patch.m
if [ -f out/strips.m ]; then SHOT_INPUT=out/strips.m; fi
build/release/bin/tavo --screenshot out/face-types.png --size 800x600 --face-types --orbit 20,-30 "$SHOT_INPUT"
echo "wrote out/face-types.png (a view of $SHOT_INPUT with face types on)"
