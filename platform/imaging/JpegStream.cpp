// Local
#include "platform/imaging/JpegStream.h"

// System
#include <cstring>

namespace zel::imaging::detail {

namespace {
bool hasNoLength(uint8_t marker)
{
    return marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}
} // namespace

bool isJpeg(const uint8_t* data, size_t size)
{
    return data && size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool readSegment(const uint8_t* data, size_t size, size_t pos, Segment& segment)
{
    if (pos >= size || data[pos] != 0xFF)
        return false;
    // Fill bytes: any number of 0xFF before the marker code.
    size_t codeAt = pos + 1;
    while (codeAt < size && data[codeAt] == 0xFF)
        ++codeAt;
    if (codeAt >= size || data[codeAt] == 0x00)
        return false;
    segment.marker = data[codeAt];
    segment.offset = pos;
    if (hasNoLength(segment.marker)) {
        segment.payload = codeAt + 1;
        segment.payloadSize = 0;
        segment.length = codeAt + 1 - pos;
        return true;
    }
    if (codeAt + 2 >= size)
        return false;
    const size_t fieldLength = (size_t(data[codeAt + 1]) << 8) | data[codeAt + 2];
    if (fieldLength < 2 || codeAt + 1 + fieldLength > size)
        return false;
    segment.payload = codeAt + 3;
    segment.payloadSize = fieldLength - 2;
    segment.length = codeAt + 1 + fieldLength - pos;
    return true;
}

size_t streamLength(const uint8_t* data, size_t size)
{
    if (!isJpeg(data, size))
        return 0;
    size_t pos = 2;
    while (pos < size) {
        Segment segment;
        if (!readSegment(data, size, pos, segment))
            return 0;
        if (segment.marker == 0xD9)
            return segment.offset + segment.length;
        pos = segment.offset + segment.length;
        if (segment.marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        while (pos + 1 < size) {
            if (data[pos] == 0xFF) {
                const uint8_t next = data[pos + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                    pos += next == 0xFF ? 1 : 2;
                    continue;
                }
                break;
            }
            ++pos;
        }
        if (pos + 1 >= size)
            return 0;
    }
    return 0;
}

std::optional<Segment> findExif(const uint8_t* data, size_t size)
{
    std::optional<Segment> found;
    walkHeader(data, size, [&](const Segment& s) {
        if (s.marker == 0xE1 && s.payloadSize >= 6 && std::memcmp(data + s.payload, "Exif\0\0", 6) == 0) {
            found = s;
            return false;
        }
        return true;
    });
    return found;
}

std::optional<Segment> findApp0(const uint8_t* data, size_t size)
{
    std::optional<Segment> found;
    walkHeader(data, size, [&](const Segment& s) {
        if (s.marker == 0xE0) {
            found = s;
            return false;
        }
        return true;
    });
    return found;
}

} // namespace zel::imaging::detail
