# Sourced by the benchmark scripts (not a benchmark itself): the photo
# corpus they share, made once and kept in the build folder.
#
# photo_corpus <build> <count> makes <build>/bench/photos/plain/photo_NNN.jpg:
# the photographs of Debian's mate-backgrounds scaled to 24 MP (6000x4000,
# quality 92, 4:2:0 as cameras write), without the wallpapers' metadata, and
# the same files with a 160x107 EXIF thumbnail added by exiftool under
# .../stamped/. It prints the corpus folder; it fails when a tool or the
# photographs are missing (`make bench` installs them).
photo_corpus() {
  local build=$1 count=$2 corpus="$1/bench/photos" i name src tmp
  local sources=(/usr/share/backgrounds/mate/*/*.jpg)
  for need in convert exiftool; do
    command -v "$need" >/dev/null || { echo "photo corpus: $need missing (make bench installs it)" >&2; return 1; }
  done
  [ -f "${sources[0]}" ] || { echo "photo corpus: no photographs (mate-backgrounds)" >&2; return 1; }
  mkdir -p "$corpus/plain" "$corpus/stamped"
  tmp=$(mktemp -d)
  for ((i = 0; i < count; ++i)); do
    name=$(printf 'photo_%03d.jpg' "$i")
    [ -f "$corpus/stamped/$name" ] && continue
    src=${sources[i % ${#sources[@]}]}
    convert "$src" -strip -resize '6000x4000!' -sampling-factor 2x2 -interlace none -quality 92 "$tmp/plain.jpg"
    convert "$tmp/plain.jpg" -resize '160x107!' -quality 80 "$tmp/stamp.jpg"
    cp "$tmp/plain.jpg" "$tmp/stamped.jpg"
    exiftool -q -q -overwrite_original "-ThumbnailImage<=$tmp/stamp.jpg" "$tmp/stamped.jpg"
    # Only whole files take the final names.
    mv "$tmp/plain.jpg" "$corpus/plain/$name"
    mv "$tmp/stamped.jpg" "$corpus/stamped/$name"
  done
  rm -rf "$tmp"
  echo "$corpus"
}
