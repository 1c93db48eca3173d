#!/usr/bin/env bash
# Installs, from Debian's packages, whatever building, running and testing need and is
# missing. Safe to run again: it installs nothing when everything is there.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ make pkg-config git
  # libraries
  libfmt-dev libfast-float-dev libcli11-dev nlohmann-json3-dev
  # Ribbonize's DXF files for cutting (written and, in the tests, read back)
  libdxflib-dev
  # tests and benchmarks (expat reads the SVG files back)
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  # the viewer: Qt 6 Widgets with OpenGL, GLU, off-screen rendering for --screenshot
  qt6-base-dev libqt6opengl6-dev libgl-dev libglx-dev libopengl-dev libglu1-mesa-dev
  libgl1-mesa-dri libglx-mesa0
  # tavo --screenshot: an EGL context on Mesa's surfaceless platform, no display needed
  libegl-dev libegl-mesa0
  # GUI tests under a virtual display; the menu test also runs under valgrind's memcheck
  xvfb xauth valgrind
  # the locale-independence tests read and write files under de_DE.UTF-8
  locales
  # the sanitizer build and the fuzz targets
  clang libclang-rt-14-dev llvm
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  # (the answer is read whole first: with pipefail, grep -q leaving early could fail the pipe)
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == *"install ok installed"* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

locales=$(locale -a 2>/dev/null || true)
if ! grep -qi '^de_DE\.utf-\?8$' <<<"$locales"; then
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
