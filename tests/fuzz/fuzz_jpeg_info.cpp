// Fuzz target: JPEG header facts and the EXIF stamp reader over arbitrary
// bytes, then decoding what they accepted. Lengths in headers and in the
// EXIF block are checked against the buffer.

#include "platform/imaging/Imaging.h"

// Qt
#include <QImage>

// System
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
    if (imaging::jpegStreamLength(bytes) > bytes.size())
        std::abort();
    // Decoding is bounded by the header's size: keep the fuzzer's inputs
    // from asking for huge images, which it would only spend time on.
    if (isInfo && imaging::isJpegFormat(info.format) && qint64(info.width) * info.height <= 4096 * 4096) {
        QImage image;
        if (imaging::decodeImage(bytes, image) == imaging::Success && image.isNull())
            std::abort();
    }
    return 0;
}
