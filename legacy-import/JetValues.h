#pragma once

#include "legacy-import/LegacyReader.h"

// Qt
#include <QByteArrayView>

namespace zel::legacy::jet {

// Jet's column type numbers as the file stores them.
enum ColumnType : int {
    Bool = 0x01,
    Byte = 0x02,
    Int = 0x03,
    LongInt = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
};

// Turns one raw field of a Jet row into a value. Yes/No has no NULL in Jet:
// its null bit is the value itself. Numbers are little-endian; a date stays
// the stored day count. Text of a Jet 4 file is UTF-16 (maybe in its
// compressed form), of a Jet 3 file Windows-1252. Returns false for a type
// this import never reads (Memo fields hold a pointer to other pages, so the
// reader takes those through the library) or a field of the wrong size.
bool fieldValue(int type, bool isNull, QByteArrayView bytes, bool jet4, Value* value);

// The text of a Jet field as UTF-8 capable QString.
QString fieldText(QByteArrayView bytes, bool jet4);

} // namespace zel::legacy::jet
