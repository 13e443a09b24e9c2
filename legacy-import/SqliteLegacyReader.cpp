/*
 * Reads the old tables from an SQLite file and shapes the cells like those of a Jet file. rows
 * first asks SQLite for the table's declared column types, checks the wanted columns against them,
 * and then builds a SELECT whose cells are converted by declared type. openSqliteLegacyReader
 * opens the connection read-only and the reader owns it from then on. SQL failures go through
 * fail, which takes code and text from the connection.
 */
#include "legacy-import/JetReader.h"

// Qt
#include <QHash>

namespace zel::legacy {

namespace {

const QString kSource = QStringLiteral("SQLite");

enum class Kind { Plain, YesNo, Date };

// Jet's type names as the file declares them.
Kind kindOf(const QString& declared)
{
    // The whole declaration has to match apart from case and outer blanks: " yesno " is YesNo, but
    // "BIT(1)" is Plain.
    const QString t = declared.trimmed().toUpper();
    if (t == u"YESNO" || t == u"BIT" || t == u"BOOLEAN" || t == u"BOOL")
        return Kind::YesNo;
    if (t == u"DATETIME" || t == u"DATE")
        return Kind::Date;
    return Kind::Plain;
}

// Makes a name usable as an SQL identifier by doubling the quotes inside it: a"b becomes "a""b".
// Table names cannot be bound as parameters, so they are placed in the statement this way.
QString quoted(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

class SqliteLegacyReader : public LegacyReader
{
public:
    explicit SqliteLegacyReader(std::unique_ptr<zel::db::Connection> conn) : m_conn(std::move(conn)) {}

    bool tables(QStringList* names, ReaderError* error) override
    {
        names->clear();
        auto q = m_conn->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        while (q.next())
            names->append(q.toText(0));
        // next() ends the loop on an error as well as after the last row, so the statement is
        // checked afterwards.
        if (q.failed() || !q.isValid())
            return fail(error);
        return true;
    }

    bool rows(const QString& table, const QStringList& columns, std::vector<Row>* out,
              ReaderError* error) override
    {
        out->clear();
        // Declared types, by column name without regard to case.
        QHash<QString, std::pair<QString, Kind>> declared;
        {
            // Result column 1 is the column's name and 2 its declared type. The block ends the
            // statement before the SELECT is prepared.
            auto info = m_conn->prepare(QStringLiteral("PRAGMA table_xinfo(%1)").arg(quoted(table)));
            while (info.next())
                declared.insert(info.toText(1).toCaseFolded(), {info.toText(1), kindOf(info.toText(2))});
            if (info.failed() || !info.isValid())
                return fail(error);
        }
        if (declared.isEmpty()) {
            *error = ReaderError{1, QStringLiteral("no such table: %1").arg(table), kSource};
            return false;
        }
        QStringList select;
        std::vector<Kind> kinds;
        for (const QString& c : columns) {
            // Checked here because SQLite may take an unknown name in double quotes as a string
            // literal, which would fill the column with its own name.
            const auto it = declared.constFind(c.toCaseFolded());
            if (it == declared.cend()) {
                *error = ReaderError{1, QStringLiteral("no such column: %1").arg(c), kSource};
                return false;
            }
            // Uses the spelling the file declares. kinds grows in step with select, so kinds[i]
            // describes result column i.
            select << quoted(it->first);
            kinds.push_back(it->second);
        }
        auto q = m_conn->prepare(QStringLiteral("SELECT %1 FROM %2").arg(select.join(QLatin1Char(',')), quoted(table)));
        while (q.next()) {
            Row row;
            row.reserve(kinds.size());
            for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
                // Brings cells to the form a Jet file gives: a stored 1 in a Yes/No column becomes
                // -1, and a date stored as the integer 40000 becomes the real 40000.0. Other
                // columns keep whatever type SQLite stored.
                switch (kinds[i]) {
                case Kind::YesNo:
                    // Jet's Yes/No has no NULL; -1 is true.
                    row.emplace_back(qint64(!q.isNull(i) && q.toInt64(i) != 0 ? -1 : 0));
                    break;
                case Kind::Date:
                    if (q.isNull(i))
                        row.emplace_back(std::monostate{});
                    else
                        row.emplace_back(q.toDouble(i));
                    break;
                case Kind::Plain: row.push_back(q.value(i)); break;
                }
            }
            out->push_back(std::move(row));
        }
        if (q.failed() || !q.isValid())
            return fail(error);
        return true;
    }

private:
    // Must be called before anything else uses the connection, since it reports that connection's
    // last error. It returns false so that callers can return its result directly.
    bool fail(ReaderError* error)
    {
        *error = ReaderError{static_cast<std::uint32_t>(m_conn->lastErrorCode()), m_conn->lastError(), kSource};
        return false;
    }

    std::unique_ptr<zel::db::Connection> m_conn;
};

} // namespace

std::unique_ptr<LegacyReader> openSqliteLegacyReader(const QString& path, ReaderError* error)
{
    QString why;
    int code = 0;
    auto conn = zel::db::Connection::open(path, &why, zel::db::Connection::Mode::ReadOnly, &code);
    if (!conn) {
        *error = ReaderError{static_cast<std::uint32_t>(code), why, kSource};
        return nullptr;
    }
    return std::make_unique<SqliteLegacyReader>(std::move(conn));
}

} // namespace zel::legacy
