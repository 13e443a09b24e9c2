#pragma once

// Inside the imaging layer only: a JPEG decode through the libjpeg API of
// libjpeg-turbo, which says why a stream ended. TurboJPEG folds every warning
// into one, and a stream whose coded data stops short of the picture decodes
// with a warning too, its missing rows grey.

// System
#include <cstddef>
#include <cstdint>

namespace zel::imaging::detail {

struct JpegDecode
{
    // The DCT scale, scaleNum / scaleDenom (the factors TurboJPEG lists).
    int scaleNum = 1;
    int scaleDenom = 1;
    // Rows of `width` x `height` pixels (the scaled size) `bytesPerLine`
    // apart: BGRX words in memory order (XRGB on a big-endian machine), or
    // one byte a pixel for `grey`. No pixels: the rows are decoded and
    // dropped, for a caller that wants only to know whether all is there.
    uint8_t* pixels = nullptr;
    size_t bytesPerLine = 0;
    int width = 0;
    int height = 0;
    bool grey = false;
};

enum class JpegDecoded {
    Whole,
    // The coded data ran out, met a marker, or stopped making sense before
    // the picture was complete; the decoder filled the rest.
    CutShort,
    Failed, // the library refused the stream; the pixels are not usable
};

JpegDecoded decodeJpegWithLibjpeg(const uint8_t* data, size_t size, const JpegDecode& how);

} // namespace zel::imaging::detail
