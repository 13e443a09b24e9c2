#pragma once

// Inside the imaging layer only: the EXIF block of a JPEG (the payload of its
// APP1 segment, starting with "Exif\0\0"), read and rebuilt through libexif.

// Qt
#include <QByteArray>

// System
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zel::imaging::detail {

struct ExifFacts
{
    bool hasStamp = false;
    int xResolution = 0;
    int yResolution = 0;
};

bool readExifFacts(const uint8_t* payload, size_t size, ExifFacts& facts);
// The stamp's JPEG bytes; false when there is none.
bool readExifStamp(const uint8_t* payload, size_t size, QByteArray& stamp);

// Rebuilds the block with its stamp replaced by `turnStamp(stamp)` and the
// pixel dimensions swapped when `swapDimensions`. A stamp that `turnStamp`
// refuses (returns false) is dropped. False when the block can't be read or
// rebuilt within one segment.
bool rebuildExif(const uint8_t* payload, size_t size, bool swapDimensions,
                 const std::function<bool(QByteArray&)>& turnStamp, QByteArray& rebuilt);

// A minimal block that holds only this stamp.
bool makeExifWithStamp(const QByteArray& stamp, QByteArray& block);

} // namespace zel::imaging::detail
