#!/usr/bin/env bash
# Index printing of a 1,000-image gallery of the thumbnail corpus to a PDF
# target, against a bare drawing loop and against 100 images (see
# bench/print_index/print_index_bench.cpp). Skipped when the disk is short.
set -euo pipefail
build=${1:-build/bench}
corpus_tool="$build/bench/thumbnails/thumbnail_bench"
tool="$build/bench/print_index/print_index_bench"
corpus="$build/bench/thumbnails/corpus"
[ -x "$tool" ] || { echo "print_index: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt 2000000 ]; then
  echo "print_index: skipped, less than 2 GB free for the PDF targets"
  exit 0
fi
if [ -x "$corpus_tool" ]; then
  "$corpus_tool" corpus "$corpus" 8 >/dev/null
fi
ls "$corpus"/*.jpg >/dev/null 2>&1 || { echo "print_index: skipped, no corpus in $corpus"; exit 0; }
QT_QPA_PLATFORM=offscreen "$tool" "$corpus" "$work"
