#pragma once

// Inside the imaging layer only: a walk over the marker segments of a JPEG
// stream. Every length is checked against the buffer before it is used.

// System
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zel::imaging::detail {

struct Segment
{
    uint8_t marker = 0;
    size_t offset = 0;      // of the 0xFF that starts it
    size_t length = 0;      // marker, length field and payload
    size_t payload = 0;     // offset of the payload
    size_t payloadSize = 0;
};

bool isJpeg(const uint8_t* data, size_t size);

// Calls `visit(segment)` for each segment from the first after SOI up to and
// including the first SOS; `visit` returns false to stop. False when the
// stream is damaged before that point.
template <typename Visit> bool walkHeader(const uint8_t* data, size_t size, Visit visit);

// Offset just past EOI, or 0 when the stream has no complete end.
size_t streamLength(const uint8_t* data, size_t size);

// The payload of the first APP1 segment that holds an EXIF block
// ("Exif\0\0" and the TIFF data).
std::optional<Segment> findExif(const uint8_t* data, size_t size);
// The first APP0 (JFIF) segment.
std::optional<Segment> findApp0(const uint8_t* data, size_t size);

// --- implementation of the template ---
bool readSegment(const uint8_t* data, size_t size, size_t pos, Segment& segment);

template <typename Visit> bool walkHeader(const uint8_t* data, size_t size, Visit visit)
{
    if (!isJpeg(data, size))
        return false;
    size_t pos = 2;
    for (;;) {
        Segment segment;
        if (!readSegment(data, size, pos, segment))
            return false;
        if (!visit(segment))
            return true;
        if (segment.marker == 0xDA)
            return true;
        pos = segment.offset + segment.length;
    }
}

} // namespace zel::imaging::detail
