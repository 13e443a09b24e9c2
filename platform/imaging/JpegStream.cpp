// Local
#include "platform/imaging/JpegStream.h"

// System
#include <algorithm>
#include <cstring>

namespace zel::imaging::detail {

namespace {
// Markers that stand alone: SOI, EOI, TEM and the restart markers RST0 to RST7. For these the two
// bytes after the code are not a length and must not be read as one.
bool hasNoLength(uint8_t marker)
{
    return marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}
} // namespace

bool isJpeg(const uint8_t* data, size_t size)
{
    // Null or short data simply gives false, since the pointer and the size are tested before any
    // byte is read.
    return data && size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// The segment counts only when this returns true: a bad length is found after marker and offset
// have been written.
bool readSegment(const uint8_t* data, size_t size, size_t pos, Segment& segment)
{
    if (pos >= size || data[pos] != 0xFF)
        return false;
    // Fill bytes: any number of 0xFF before the marker code.
    size_t codeAt = pos + 1;
    while (codeAt < size && data[codeAt] == 0xFF)
        ++codeAt;
    // FF 00 is a stuffed data byte of the coded picture, not a marker.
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
    // The big-endian length counts its own two bytes but not the marker, so a value under 2 is
    // malformed.
    const size_t fieldLength = (size_t(data[codeAt + 1]) << 8) | data[codeAt + 2];
    if (fieldLength < 2 || codeAt + 1 + fieldLength > size)
        return false;
    segment.payload = codeAt + 3;
    segment.payloadSize = fieldLength - 2;
    // Fill bytes are included, so offset + length is where the next segment starts. For FF FF E1
    // 00 10 at pos 0, codeAt is 2 and the field 16: payload 5, payloadSize 14, length 19.
    segment.length = codeAt + 1 + fieldLength - pos;
    return true;
}

size_t streamLength(const uint8_t* data, size_t size)
{
    if (!isJpeg(data, size))
        return 0;
    StreamEndFinder finder;
    const size_t length = finder.feed(data, size);
    // The count alone proves nothing, as feed also returns one for a stream that is cut or
    // malformed.
    return finder.ended() ? length : 0;
}

// Chooses what follows a marker code. Both the header states and the end of a scan come here, so
// tables and further scans after the first are walked the same way.
void StreamEndFinder::code(uint8_t marker)
{
    m_marker = marker;
    if (marker == 0xD9)
        m_state = State::Ended;
    else if (marker == 0x00)
        m_state = State::Failed;
    else if (hasNoLength(marker))
        m_state = State::Marker;
    else
        m_state = State::Length1;
}

// All progress lives in the members, so a stream may be split between calls at any byte, even
// between 0xFF and its code. Returns how many bytes of this call were used.
size_t StreamEndFinder::feed(const uint8_t* data, size_t size)
{
    size_t i = 0;
    while (i < size) {
        switch (m_state) {
        case State::Soi0:
            m_state = data[i++] == 0xFF ? State::Soi1 : State::Failed;
            break;
        case State::Soi1:
            m_state = data[i++] == 0xD8 ? State::Marker : State::Failed;
            break;
        case State::Marker:
            m_state = data[i++] == 0xFF ? State::Code : State::Failed;
            break;
        case State::Code:
            // Any number of fill bytes 0xFF before the marker code.
            if (const uint8_t c = data[i++]; c != 0xFF)
                code(c);
            break;
        case State::Length1:
            m_remaining = size_t(data[i++]) << 8;
            m_state = State::Length2;
            break;
        case State::Length2:
            m_remaining |= data[i++];
            if (m_remaining < 2) {
                m_state = State::Failed;
                break;
            }
            m_remaining -= 2;
            m_state = State::Payload;
            m_header.clear();
            break;
        case State::Payload: {
            // A payload may span several calls; each takes what it has. A length field of 2 leaves
            // n at 0 here, which uses no byte and just moves on.
            const size_t n = std::min(m_remaining, size - i);
            if (keepsHeader() && m_header.size() < kHeaderMax)
                m_header.insert(m_header.end(), data + i, data + i + std::min(n, kHeaderMax - m_header.size()));
            i += n;
            m_remaining -= n;
            if (m_remaining == 0) {
                if (keepsHeader())
                    header();
                m_state = m_marker == 0xDA ? State::Entropy : State::Marker;
            }
            break;
        }
        case State::Entropy: {
            // memchr: this runs over whole photographs before they are sent.
            const auto* ff = static_cast<const uint8_t*>(std::memchr(data + i, 0xFF, size - i));
            // No 0xFF left: all of it is coded data, and the state stays Entropy for the next
            // call.
            if (!ff)
                return size;
            i = size_t(ff - data) + 1;
            m_state = State::EntropyFF;
            break;
        }
        case State::EntropyFF: {
            const uint8_t c = data[i++];
            // A stuffed zero or a restart marker belongs to the scan; a further 0xFF is fill and
            // keeps this state. Any other code ends the scan.
            if (c == 0x00 || (c >= 0xD0 && c <= 0xD7))
                m_state = State::Entropy;
            else if (c != 0xFF)
                code(c);
            break;
        }
        case State::Ended:
        case State::Failed:
            // Bytes after EOI are not consumed, so the count ends just past the marker.
            return i;
        }
    }
    return i;
}

bool StreamEndFinder::keepsHeader() const
{
    // SOS, and the frame headers SOF0..SOF15 (C4 DHT, C8 JPG and CC DAC are
    // none).
    const uint8_t m = m_marker;
    return m == 0xDA || (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC);
}

void StreamEndFinder::header()
{
    const uint8_t* p = m_header.data();
    const size_t n = m_header.size();
    if (m_marker != 0xDA) {
        // The first frame header counts: P, Y, X, Nf, then Nf of (id, sampling, table).
        if (m_frame || n < 6 || p[5] == 0 || n < 6 + size_t(p[5]) * 3)
            return;
        m_frame = true;
        m_progressive = m_marker == 0xC2 || m_marker == 0xC6 || m_marker == 0xCA || m_marker == 0xCE;
        for (size_t c = 0; c < p[5]; ++c)
            m_components.push_back(p[6 + c * 3]);
        // -1 means that no scan has coded this coefficient yet; otherwise the entry is the lowest
        // bit position reached so far.
        std::array<int8_t, 64> none;
        none.fill(-1);
        m_bits.assign(m_components.size(), none);
        return;
    }
    // Ns, then Ns of (id, tables), Ss, Se, Ah/Al.
    if (!m_frame || n < 1 || n < 4 + size_t(p[0]) * 2)
        return;
    const size_t count = p[0];
    // Capped at 63 so that k stays inside the 64 entries; a start beyond that runs no loop.
    const int from = p[1 + count * 2], to = std::min<int>(p[2 + count * 2], 63);
    const int8_t al = int8_t(p[3 + count * 2] & 0x0F);
    for (size_t s = 0; s < count; ++s) {
        const auto it = std::find(m_components.begin(), m_components.end(), p[1 + s * 2]);
        if (it == m_components.end())
            continue;
        std::array<int8_t, 64>& bits = m_bits[size_t(it - m_components.begin())];
        // A sequential scan codes its components whole, whatever it says.
        for (int k = m_progressive ? from : 0; k <= (m_progressive ? to : 63); ++k)
            if (bits[size_t(k)] < 0 || (m_progressive ? al : 0) < bits[size_t(k)])
                bits[size_t(k)] = m_progressive ? al : 0;
    }
    // True once every coefficient of every component has reached bit 0. This runs on the scan's
    // header, before its coded data, so it doesn't say that the data arrived.
    m_covered = std::all_of(m_bits.begin(), m_bits.end(), [](const std::array<int8_t, 64>& bits) {
        return std::all_of(bits.begin(), bits.end(), [](int8_t b) { return b == 0; });
    });
}

std::optional<Segment> findExif(const uint8_t* data, size_t size)
{
    std::optional<Segment> found;
    walkHeader(data, size, [&](const Segment& s) {
        // APP1 also carries other things, such as XMP, so the signature decides; the size is
        // tested first to keep memcmp inside the payload.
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
        // Any APP0 is taken, whatever its payload says.
        if (s.marker == 0xE0) {
            found = s;
            return false;
        }
        return true;
    });
    return found;
}

} // namespace zel::imaging::detail
