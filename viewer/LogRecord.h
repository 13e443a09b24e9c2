#pragma once

#include "platform/ipc/LiveRecord.h"

// Qt
#include <QByteArray>
#include <QString>

// System
#include <cstdint>

// One record of the viewer, from the live channel or a log file.
struct LogViewRecord
{
    zel::ipc::LiveTime time;
    std::int32_t kind = 0;  // the severity character
    std::int32_t depth = 0; // the call level
    QString group;
    QByteArray message;     // valid UTF-8 (bad sequences replaced)
    // The filter's verdict, and what the grid shows now: a verdict takes
    // effect at the next refresh. Both travel with the record, so dropping
    // older records never shows or hides another one.
    bool hidden = false;
    bool rowHidden = false;
};

namespace zel::viewer {

// Valid UTF-8 of the bytes: bad sequences become U+FFFD.
QByteArray validUtf8(const char* data, qsizetype size);

} // namespace zel::viewer
