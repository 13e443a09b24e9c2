// Fuzz target: JPEG header facts, the EXIF stamp reader, the search for the
// stream's end and its scans' cover, and the wholeness check over arbitrary
// bytes (a BMP's RLE stream, a GIF's blocks, a JPEG's decode), then decoding
// what they accepted.
// Lengths in headers and in the EXIF block are checked against the buffer.

#include "platform/imaging/Imaging.h"
#include "platform/imaging/JpegDecode.h"
#include "platform/imaging/JpegStream.h"

// Qt
#include <QImage>

// System
#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    namespace imaging = zel::imaging;
    imaging::FileInfo info;
    const bool isInfo = imaging::readFileInfo(bytes, info) == imaging::Success;
    if (isInfo && (info.width <= 0 || info.height <= 0))
        std::abort();
    QImage stamp;
    if (imaging::readStamp(bytes, stamp) == imaging::Success && stamp.isNull())
        std::abort();
    const qsizetype length = imaging::jpegStreamLength(bytes);
    if (length > bytes.size())
        std::abort();
    // The end and the scans' cover found in pieces of every size, as a file
    // is read, are those found at once.
    imaging::detail::StreamEndFinder once;
    once.feed(data, size);
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(4096)}) {
        imaging::detail::StreamEndFinder finder;
        size_t taken = 0;
        for (size_t at = 0; at < size && !finder.ended() && !finder.failed(); at += piece)
            taken += finder.feed(data + at, std::min(piece, size - at));
        if (finder.ended() != (length > 0) || (finder.ended() && qsizetype(taken) != length) ||
            finder.covered() != once.covered())
            std::abort();
    }
    // A JPEG that is whole has a stream that ends within the image data (an
    // upload tag record behind it is not looked at) and scans that cover
    // its picture; its decode says the rest.
    const qsizetype imageLength = imaging::imageDataLength(bytes);
    if (imageLength < 0 || imageLength > bytes.size())
        std::abort();
    const QByteArray image = bytes.left(imageLength);
    imaging::detail::StreamEndFinder walk;
    walk.feed(reinterpret_cast<const std::uint8_t*>(image.constData()), size_t(image.size()));
    imaging::takeLargestDecodeMemory();
    if (isInfo && imaging::isJpegFormat(info.format) && qint64(info.width) * info.height <= 4096 * 4096 &&
        imaging::checkWhole(bytes) == imaging::Success && !(walk.ended() && walk.covered()))
        std::abort();
    // Whatever its header claims, the check holds what its bytes could
    // stand for, or what an arithmetic frame needs within the header limit
    // (the library's row buffers beside the bound).
    if (imaging::takeLargestDecodeMemory() > imaging::detail::decodeMemoryLimit(data, size) + (8u << 20))
        std::abort();
    // For other formats the check walks a BMP's or GIF's structure, then
    // decodes: kept to headers that claim a bounded size.
    if (isInfo && !imaging::isJpegFormat(info.format) && qint64(info.width) * info.height <= 4096 * 4096)
        imaging::checkWhole(bytes);
    // Decoding is bounded by the header's size: keep the fuzzer's inputs
    // from asking for huge images, which it would only spend time on.
    if (isInfo && imaging::isJpegFormat(info.format) && qint64(info.width) * info.height <= 4096 * 4096) {
        QImage image;
        if (imaging::decodeImage(bytes, image) == imaging::Success && image.isNull())
            std::abort();
    }
    return 0;
}
