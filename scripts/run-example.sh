#!/usr/bin/env bash
# Installs what is missing, builds the programs, and runs the main job: Ribbonize covers
# the bundled design surface with nearly developable strips (and lays them flat for
# cutting), tavo reads the strip mesh it wrote and renders it with each strip in the
# colour of its tag. With a display, the viewer then opens the result.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"${TAVO_JOBS:-$(nproc)}" --target Ribbonize tavo

mkdir -p out
build/release/bin/Ribbonize --unroll out/design-surface-unrolled.svg \
  examples/design-surface.spl out/design-surface.m
build/release/bin/tavo --info out/design-surface.m

# A picture of a view without any window or display: the strips coloured by their tags.
build/release/bin/tavo --screenshot out/design-surface.png --size 800x600 --face-types --orbit 20,-30 \
  out/design-surface.m
echo "wrote out/design-surface.m, out/design-surface-unrolled.svg and out/design-surface.png"

# With a display (and unless TAVO_NO_WINDOW=1), show the strips in the viewer.
if [ -n "${DISPLAY:-}" ] && [ "${TAVO_NO_WINDOW:-0}" != 1 ]; then
  build/release/bin/tavo --face-types out/design-surface.m
fi
