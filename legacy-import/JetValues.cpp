/*
 * Decodes the raw bytes of a single Jet field into an integer, a real, text or NULL. fieldValue
 * settles Yes/No and nulls first, then chooses by column type and checks the exact size of
 * fixed-width types before reading them. Text goes on to fieldText, which decodes Windows-1252 for
 * Jet 3 and plain or compressed UTF-16 for Jet 4. No state is kept between calls.
 */
#include "legacy-import/JetValues.h"

// Qt
#include <QtEndian>

// System
#include <cstring>

namespace zel::legacy::jet {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the holes map to
// the C1 control of the same number, as Windows does.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes outside 0x80..0x9F keep their number as the code point. For example 0x41 gives U+0041,
// while 0x93 takes table entry 19 and gives U+201C.
QString cp1252(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // char may be signed, in which case 0x80 and above would be negative and miss the range
        // test.
        const auto b = static_cast<unsigned char>(c);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return out;
}

// Reads sizeof(T) bytes without checking the length, so callers must make sure the view holds that
// many. The source need not be aligned.
template <typename T> T little(QByteArrayView bytes)
{
    return qFromLittleEndian<T>(bytes.data());
}

} // namespace

QString fieldText(QByteArrayView bytes, bool jet4)
{
    if (!jet4)
        return cp1252(bytes);
    QString out;
    // Compressed text starts with FF FE and holds runs of one-byte
    // characters (the high byte is 0); a 00 byte switches between one-byte
    // and two-byte runs.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bool compressed = true;
        // Decoding starts behind the two marker bytes in one-byte mode. FF FE 41 00 AC 20 00 42
        // gives A, switches to two-byte mode, gives U+20AC, switches back and gives B.
        qsizetype i = 2;
        while (i < bytes.size()) {
            if (bytes[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.append(QChar(static_cast<unsigned char>(bytes[i])));
                ++i;
            } else if (i + 1 < bytes.size()) {
                out.append(QChar(little<quint16>(bytes.sliced(i, 2))));
                i += 2;
            } else {
                // A single byte left over in a two-byte run is half a character and is dropped.
                break;
            }
        }
        return out;
    }
    out.reserve(bytes.size() / 2);
    // An odd last byte is ignored: 5 bytes give 2 characters.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(little<quint16>(bytes.sliced(i, 2))));
    return out;
}

bool fieldValue(int type, bool isNull, QByteArrayView bytes, bool jet4, Value* value)
{
    // Must come before the general null test, or a No would turn into NULL. A clear value bit
    // gives 0, a set one -1.
    if (type == Bool) {
        *value = qint64(isNull ? 0 : -1);
        return true;
    }
    // Nulls are accepted before the type is looked at, so a null in a Binary or Ole column
    // succeeds while a filled one returns false.
    if (isNull) {
        *value = std::monostate{};
        return true;
    }
    auto sized = [&](qsizetype n) { return bytes.size() == n; };
    switch (type) {
    case Byte:
        if (!sized(1))
            return false;
        *value = qint64(static_cast<unsigned char>(bytes[0]));
        return true;
    case Int:
        if (!sized(2))
            return false;
        *value = qint64(little<qint16>(bytes));
        return true;
    case LongInt:
        if (!sized(4))
            return false;
        *value = qint64(little<qint32>(bytes));
        return true;
    // A stored 125000 becomes 12.5. The result is a double, so very large amounts can lose their
    // last digits.
    case Money:
        // Currency is a count of ten-thousandths.
        if (!sized(8))
            return false;
        *value = double(little<qint64>(bytes)) / 10000.0;
        return true;
    case Float: {
        if (!sized(4))
            return false;
        // The byte order is fixed on the integer, and memcpy then carries the bits over to the
        // float without breaking aliasing rules.
        const quint32 bits = little<quint32>(bytes);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        *value = double(f);
        return true;
    }
    case Double:
    case DateTime: {
        if (!sized(8))
            return false;
        const quint64 bits = little<quint64>(bytes);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        *value = d;
        return true;
    }
    case Text: *value = fieldText(bytes, jet4); return true;
    default: return false;
    }
}

} // namespace zel::legacy::jet
