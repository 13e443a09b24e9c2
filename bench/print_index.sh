#!/usr/bin/env bash
# Index printing of a 1,000-image gallery of the photo corpus to a PDF
# target, against a bare drawing loop and against 100 images (see
# bench/print_index/print_index_bench.cpp). Skipped when the disk is short.
set -euo pipefail
source "$(dirname "$0")/lib/photos.sh"
build=${1:-build/bench}
tool="$build/bench/print_index/print_index_bench"
[ -x "$tool" ] || { echo "print_index: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt 2000000 ]; then
  echo "print_index: skipped, less than 2 GB free for the PDF targets"
  exit 0
fi
corpus=$(photo_corpus "$build" 8)/stamped
QT_QPA_PLATFORM=offscreen "$tool" "$corpus" "$work"
