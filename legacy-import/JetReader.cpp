/*
 * Reads the tables of a Jet database through libmdb and hands their cells on as plain values.
 * openJetReader opens the handle and gives it to a JetReader, which closes it when destroyed. A
 * call to rows finds the table in the catalog, maps the wanted column names to positions, binds
 * memo columns and then walks the rows, passing the raw bytes of the other columns to
 * jet::fieldValue. The library keeps its catalog, page buffer and row cursor in the shared handle
 * and table definition, so the steps inside rows depend on their order. Failures are returned as a
 * ReaderError with an errno-style code.
 */
#include "legacy-import/JetReader.h"

#include "legacy-import/JetValues.h"

// Qt
#include <QFile>

// System
#include <cerrno>
#include <cstring>
#include <mdbtools.h>

namespace zel::legacy {

namespace {

const QString kSource = QStringLiteral("mdbtools");

ReaderError mdbError(int code, const QString& text)
{
    return ReaderError{static_cast<std::uint32_t>(code), text, kSource};
}

// Lets a unique_ptr release the table definition, so the early returns in rows do not leak it.
struct TableDefFree
{
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

class JetReader : public LegacyReader
{
public:
    // Takes over the handle: openJetReader does not close it after this point.
    JetReader(MdbHandle* mdb, QString path) : m_mdb(mdb), m_path(std::move(path)) {}
    ~JetReader() override { mdb_close(m_mdb); }

    bool tables(QStringList* names, ReaderError* error) override
    {
        names->clear();
        GPtrArray* catalog = mdb_read_catalog(m_mdb, MDB_TABLE);
        if (!catalog) {
            *error = mdbError(EIO, QStringLiteral("Could not read the table list of '%1'.").arg(m_path));
            return false;
        }
        for (guint i = 0; i < catalog->len; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
            // The catalog also lists Jet's own system tables, which mdb_is_user_table filters out.
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
                names->append(QString::fromUtf8(entry->object_name));
        }
        return true;
    }

    bool rows(const QString& tableName, const QStringList& columns, std::vector<Row>* out,
              ReaderError* error) override
    {
        out->clear();
        MdbCatalogEntry* entry = findTable(tableName);
        if (!entry) {
            *error = mdbError(ENOENT, QStringLiteral("The table '%1' is missing.").arg(tableName));
            return false;
        }
        // If mdb_read_table succeeds but the columns cannot be read, the definition is still freed
        // on return.
        std::unique_ptr<MdbTableDef, TableDefFree> table(mdb_read_table(entry));
        if (!table || !mdb_read_columns(table.get())) {
            *error = mdbError(EIO, QStringLiteral("Could not read the table '%1'.").arg(tableName));
            return false;
        }

        // Wanted column -> position in the table's column list.
        std::vector<int> positions;
        for (const QString& name : columns) {
            int found = -1;
            // The loop does not stop at a match, so if two names differ only in case the later
            // column is used.
            for (guint i = 0; i < table->columns->len; ++i) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
                if (QString::fromUtf8(col->name).compare(name, Qt::CaseInsensitive) == 0)
                    found = static_cast<int>(i);
            }
            if (found < 0) {
                *error = mdbError(ENOENT, QStringLiteral("The column '%1' of '%2' is missing.").arg(name, tableName));
                return false;
            }
            positions.push_back(found);
        }

        // Memo fields live on other pages; only those are fetched through the
        // library's text binding. Every other field is decoded from its raw
        // bytes so that dates and numbers never pass through formatted text.
        const size_t bindSize = m_mdb->bind_size;
        // Indexed by the column's position in the table, not by its place in the request. The
        // library keeps the addresses bound below, so neither vector may be resized while rows are
        // being fetched.
        std::vector<std::vector<char>> memoBuffers(table->columns->len);
        std::vector<int> memoLengths(table->columns->len, 0);
        for (int pos : positions) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, pos));
            if (col->col_type == MDB_MEMO) {
                // One byte more than the library's bind size leaves room for a terminating zero.
                memoBuffers[pos].assign(bindSize + 1, 0);
                // Bind numbers start at 1 while positions start at 0, so position 3 is bound as
                // column 4. Binding has to come before the first fetch, because the fetch fills
                // the buffer and its length.
                mdb_bind_column(table.get(), pos + 1, memoBuffers[pos].data(), &memoLengths[pos]);
            }
        }

        // Anything but Jet 3 counts as Jet 4 here, so text of later formats is decoded as UTF-16
        // as well.
        const bool jet4 = m_mdb->f->jet_version != MDB_VER_JET3;
        mdb_rewind_table(table.get());
        // Reused for each row; libmdb fills it in the table's full column order, including columns
        // that were not asked for.
        std::vector<MdbField> fields(MDB_MAX_COLS);
        while (mdb_fetch_row(table.get())) {
            // The row just fetched is the one before the table's cursor, and
            // its page is still in the handle's page buffer.
            int start = 0;
            size_t size = 0;
            if (mdb_find_row(m_mdb, static_cast<int>(table->cur_row) - 1, &start, &size) != 0 ||
                mdb_crack_row(table.get(), start, size, fields.data()) == 0) {
                *error = mdbError(EIO, QStringLiteral("Could not read a row of '%1'.").arg(tableName));
                return false;
            }
            Row row;
            row.reserve(positions.size());
            // Follows the requested order, so cell n of the row belongs to columns[n]. The values
            // are copied out here because the cracked fields point into the page buffer, which a
            // later fetch can overwrite.
            for (int pos : positions) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, pos));
                // Cracked fields come in the table's column order.
                const MdbField* field = &fields[pos];
                Value value;
                if (col->col_type == MDB_MEMO) {
                    if (field->is_null)
                        value = std::monostate{};
                    else
                        value = QString::fromUtf8(memoBuffers[pos].data(), qMax(0, memoLengths[pos]));
                } else {
                    // A null field becomes an empty view, and a negative size is raised to 0
                    // because a view must not have a negative length.
                    const QByteArrayView bytes(static_cast<const char*>(field->value),
                                               field->is_null ? 0 : qMax(0, field->siz));
                    // Also false for a field of the wrong size, such as a LongInt with 2 bytes.
                    // One such cell ends the whole read.
                    if (!jet::fieldValue(col->col_type, field->is_null, bytes, jet4, &value)) {
                        *error = mdbError(EINVAL, QStringLiteral("The column '%1' of '%2' has a type that cannot be read.")
                                                      .arg(QString::fromUtf8(col->name), tableName));
                        return false;
                    }
                }
                row.push_back(std::move(value));
            }
            out->push_back(std::move(row));
        }
        return true;
    }

private:
    // Looks the table up in a newly read catalog, without regard to case. The entry returned
    // belongs to the handle, so the caller must not free it. A catalog that cannot be read gives
    // the same null as an absent table, and rows reports both as missing.
    MdbCatalogEntry* findTable(const QString& name)
    {
        if (!mdb_read_catalog(m_mdb, MDB_TABLE))
            return nullptr;
        for (guint i = 0; i < m_mdb->catalog->len; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_mdb->catalog, i));
            if (entry->object_type == MDB_TABLE &&
                QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        }
        return nullptr;
    }

    MdbHandle* m_mdb;
    QString m_path;
};

} // namespace

std::unique_ptr<LegacyReader> openJetReader(const QString& path, ReaderError* error)
{
    // Cleared first so that an error left by an earlier call is not reported as the reason here.
    // If the library fails without setting errno, EIO stands in.
    errno = 0;
    MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb) {
        const int err = errno ? errno : EIO;
        *error = mdbError(err, QStringLiteral("Could not open '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return nullptr;
    }
    return std::make_unique<JetReader>(mdb, path);
}

} // namespace zel::legacy
