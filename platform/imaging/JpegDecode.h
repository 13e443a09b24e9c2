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
    // For a caller that wants a picture only when all of it is there: the
    // decode ends at the first sign of a cut, which says CutShort.
    bool stopAtCut = false;
};

enum class JpegDecoded {
    Whole,
    // The coded data ran out, met a marker, or stopped making sense before
    // the picture was complete; the decoder filled the rest.
    CutShort,
    Failed, // the library refused the stream; the pixels are not usable
};

// `memory`, when given, receives what the library's memory manager handed
// out for the decode (the pixels of `how` are the caller's).
JpegDecoded decodeJpegWithLibjpeg(const uint8_t* data, size_t size, const JpegDecode& how,
                                  size_t* memory = nullptr);

// The most a decode of `codedBytes` of JPEG may hold, its pixels too: as
// much as those bytes could stand for, with a floor that any real photo's
// decode at a reduced scale stays under. The library refuses its own
// buffers past it, before it makes them.
size_t decodeMemoryLimit(size_t codedBytes);
// The same for a stream, whose header says how it is coded: an arithmetic
// coding may code a large plain picture in next to nothing, and its decode
// may hold what its frame needs (all its coefficients, all its pixels),
// which the header limit bounds.
size_t decodeMemoryLimit(const uint8_t* data, size_t size);
// Whether the picture its header claims could be coded in `size` bytes: a
// Huffman coding spends at least one bit on every block. An arithmetic one
// may code a plain picture in next to nothing: always true. Reads the
// header only; false when it doesn't read.
bool jpegFitsItsBytes(const uint8_t* data, size_t size);

} // namespace zel::imaging::detail
