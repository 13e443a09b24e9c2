#pragma once

#include "platform/db/Database.h"

// Qt
#include <QString>
#include <QStringList>

// System
#include <cstdint>
#include <memory>
#include <vector>

namespace zel::legacy {

// One cell of an old row: NULL (monostate), integer, real or text. Yes/No
// arrives as -1 or 0, a date as its day count (a real), text as UTF-8.
using Value = zel::db::Value;
using Row = std::vector<Value>;

// A failure of the library behind a reader: its own code and text, and the
// library's name ("mdbtools" or "SQLite").
struct ReaderError
{
    std::uint32_t code = 0;
    QString text;
    QString source;
};

// Read-only access to the old ZUNT database, whatever file format holds it.
class LegacyReader
{
public:
    virtual ~LegacyReader() = default;

    // Names of the user tables.
    virtual bool tables(QStringList* names, ReaderError* error) = 0;
    // Every row of the table in file order, with the named columns in the
    // given order (names compare without regard to case). A failure part-way
    // leaves rows incomplete and says so.
    virtual bool rows(const QString& table, const QStringList& columns, std::vector<Row>* rows,
                      ReaderError* error) = 0;
};

// Opens the old database read-only. The format is taken from the file's
// first bytes, never from its name: a Jet file goes to mdbtools, an SQLite
// file with the same tables to SQLite.
std::unique_ptr<LegacyReader> openLegacyReader(const QString& path, ReaderError* error);

// The old queries' "WHERE Deleted=NO ORDER BY SeqNumber" over a reader's
// rows: rows whose Deleted is 0, sorted by SeqNumber with NULLs first (as
// Jet sorts), ties kept in file order.
std::vector<Row> liveRowsInOrder(std::vector<Row> rows, int deletedColumn, int seqColumn);

} // namespace zel::legacy
