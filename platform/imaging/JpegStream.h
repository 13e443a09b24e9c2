#pragma once

// Inside the imaging layer only: a walk over the marker segments of a JPEG
// stream. Every length is checked against the buffer before it is used.

// System
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// The walk of streamLength over a stream given in pieces (a file read block
// by block): marker segments by their lengths, entropy-coded data to the
// next marker that is neither a stuffed zero nor a restart marker, scan
// after scan (a progressive file has many), up to EOI. On the way it reads
// the frame header and each scan header, to tell whether the scans met
// cover the picture: an end marker after the first scans of a progressive
// file, or after one component's scan of a sequential file that codes its
// components apart, ends a stream that holds only part of the picture.
class StreamEndFinder
{
public:
    // Takes the next piece; answers how many of its bytes belong to the
    // stream: all of them, or up to and including EOI once it is found.
    size_t feed(const uint8_t* data, size_t size);
    bool ended() const { return m_state == State::Ended; }
    bool failed() const { return m_state == State::Failed; }
    // Whether the scans met so far bring every coefficient of every
    // component of the frame to its last bit: each component in a scan of
    // a sequential frame; each of its 64 coefficients refined down to a
    // point transform of 0 in a progressive one. A baseline file of one
    // interleaved scan is covered as soon as its scan header is read.
    bool covered() const { return m_covered; }

private:
    enum class State { Soi0, Soi1, Marker, Code, Length1, Length2, Payload, Entropy, EntropyFF, Ended, Failed };
    void code(uint8_t marker);
    void header(); // a frame or scan header, whole in m_header
    bool keepsHeader() const;

    State m_state = State::Soi0;
    uint8_t m_marker = 0;
    size_t m_remaining = 0;
    // Frame and scan headers are a few hundred bytes at most; more is no
    // header that reads, and is not kept.
    static constexpr size_t kHeaderMax = 1024;
    std::vector<uint8_t> m_header;
    bool m_frame = false;
    bool m_progressive = false;
    bool m_covered = false;
    std::vector<uint8_t> m_components; // their ids, in frame order
    // Per component and coefficient: the lowest point transform a scan
    // brought it to, -1 before any scan did.
    std::vector<std::array<int8_t, 64>> m_bits;
};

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
