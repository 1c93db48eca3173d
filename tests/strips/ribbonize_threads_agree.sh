#!/usr/bin/env bash
# Runs Ribbonize on each bundled spline example with one thread and with several
# (TAVO_THREADS) and checks that both runs write the same bytes: standard output,
# standard error, the mesh file and the cut sheet's SVG, DXF and report.
set -euo pipefail
ribbonize=$1 examples=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for spline in "$examples"/*.spl; do
  name=$(basename "$spline" .spl)
  for threads in 1 6; do
    TAVO_THREADS=$threads "$ribbonize" --verbose --unroll "$out/$name.$threads.svg" --dxf "$out/$name.$threads.dxf" \
      --report "$out/$name.$threads.csv" --tabs 3 "$spline" "$out/$name.$threads.m" \
      >"$out/$name.$threads.out" 2>"$out/$name.$threads.err" || {
      echo "Ribbonize failed on $spline with $threads threads:"; cat "$out/$name.$threads.err"; exit 1; }
  done
  sed -i "s|$out/$name.6.|$out/$name.1.|g" "$out/$name.6.err"  # the file names in the report
  for part in out err m svg dxf csv; do
    cmp "$out/$name.1.$part" "$out/$name.6.$part" || { echo "$name: the .$part differs between 1 and 6 threads"; exit 1; }
  done
  echo "$name: the same bytes from 1 and 6 threads"
done
