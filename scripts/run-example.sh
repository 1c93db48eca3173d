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
