#!/usr/bin/env bash
# The main view, offscreen at 1280 x 1024, on the photo corpus (24 MP camera-like
# JPEGs with EXIF thumbnails, linked many times over): opening a 10,000-image gallery whose store
# exists, scrolling one page at 1,000 / 10,000 / 100,000 items, and making
# the thumbnails of a gallery without a store. Each goal is a ratio to a
# bare baseline timed in the same run.
set -euo pipefail
source "$(dirname "$0")/lib/photos.sh"
build=${1:-build/bench}
tool="$build/bench/mainview/mainview_bench"
[ -x "$tool" ] || { echo "mainview: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
corpus=$(photo_corpus "$build" 8)
QT_QPA_PLATFORM=offscreen "$tool" "$corpus/stamped"
