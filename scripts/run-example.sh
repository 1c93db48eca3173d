#!/usr/bin/env bash
# Installs what is missing, builds the programs, and runs the main job: Ribbonize covers
# the bundled design surface with nearly developable strips, and tavo reads the strip
# mesh it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target Ribbonize tavo

mkdir -p out
build/release/bin/Ribbonize examples/design-surface.spl out/design-surface.m
build/release/bin/tavo --info out/design-surface.m
