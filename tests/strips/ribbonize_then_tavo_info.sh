#!/usr/bin/env bash
# Runs Ribbonize on each bundled spline example and checks that tavo --info reads the
# mesh file with as many vertices and faces as the file holds.
set -euo pipefail
ribbonize=$1 tavo=$2 examples=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for spline in "$examples"/*.spl; do
  name=$(basename "$spline" .spl)
  "$ribbonize" "$spline" "$out/$name.m" >/dev/null 2>"$out/$name.err" || {
    echo "Ribbonize failed on $spline:"; cat "$out/$name.err"; exit 1; }
  info=$("$tavo" --info "$out/$name.m")
  vertices=$(grep -c '^Vertex ' "$out/$name.m")
  faces=$(grep -c '^Face ' "$out/$name.m")
  grep -qx "vertices: $vertices" <<<"$info" || { echo "$name: expected $vertices vertices:"; echo "$info"; exit 1; }
  grep -qx "faces: $faces" <<<"$info" || { echo "$name: expected $faces faces:"; echo "$info"; exit 1; }
  grep -qx "face types: yes" <<<"$info" || { echo "$name: no face types:"; echo "$info"; exit 1; }
  echo "$name: $vertices vertices, $faces faces"
done
