// Fuzz target: the log file reader over arbitrary bytes. Reading must never
// go past a line, and every record must hold valid UTF-8.

#include "viewer/LogFile.h"

// Qt
#include <QBuffer>
#include <QByteArrayView>

// System
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);
    // Line by line over the bytes as they are.
    for (qsizetype pos = 0;;) {
        const zel::viewer::LineSpan span = zel::viewer::ReadLine(bytes, length, pos);
        if (span.kind == zel::viewer::LineKind::End)
            break;
        if (span.begin + span.length > length || span.next <= pos)
            std::abort();
        LogViewRecord record;
        // A copy of exactly the line, so a read past it is caught.
        std::unique_ptr<char[]> line(new char[static_cast<size_t>(std::max<qsizetype>(span.length, 1))]);
        std::memcpy(line.get(), bytes + span.begin, static_cast<size_t>(span.length));
        if (zel::viewer::ParseLine(line.get(), span.length, record) &&
            !QByteArrayView(record.message).isValidUtf8())
            std::abort();
        pos = span.next;
    }
    // And through the block reader.
    QByteArray copy(bytes, length);
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    for (const LogViewRecord& r : zel::viewer::ReadLogRecords(buffer))
        if (r.kind == '0')
            std::abort();
    return 0;
}
