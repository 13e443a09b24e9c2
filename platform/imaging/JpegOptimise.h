#pragma once

// Qt
#include <QByteArray>

// System
#include <cstddef>
#include <cstdint>

namespace zel::imaging::detail {

// Rewrites a JPEG's entropy coding with Huffman tables made for its own
// coefficients; the coefficients and the markers stay as they are, so the
// pixels are the same. A lossless transform writes the standard tables,
// which can double a file made with optimised ones. False when the bytes
// are not a JPEG the library can read; `out` is then untouched.
bool optimiseHuffman(const std::uint8_t* data, std::size_t size, QByteArray& out);

// Turns a JPEG of whole MCUs by a quarter in its DCT coefficients, as the
// library's lossless transform does, and writes it with Huffman tables made
// for it: the transform and optimiseHuffman in one pass. The markers go along
// as they are. False, `out` untouched, for an image with edge blocks or one
// the library can't read.
bool rotateOptimised(const std::uint8_t* data, std::size_t size, bool clockwise, QByteArray& out);

// Whether a JPEG was written with Huffman tables of its own (optimised, or
// progressive, which always makes its own) rather than the standard ones.
// Only the markers before the first scan are read.
bool hasOwnHuffmanTables(const std::uint8_t* data, std::size_t size);

} // namespace zel::imaging::detail
