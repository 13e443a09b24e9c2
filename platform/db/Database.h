#pragma once

// Qt
#include <QByteArray>
#include <QString>

// System
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zel::db {

// A bound parameter or a column's value: NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, qint64, double, QString, QByteArray>;

class Connection;

// A prepared command with parameters bound by position (1-based, as the old
// accessors bound them by ordinal) and its result rows.
class Command
{
public:
    Command(Command&&) noexcept;
    Command& operator=(Command&&) noexcept;
    ~Command();

    bool isValid() const { return m_stmt != nullptr; }

    void bindNull(int pos);
    void bind(int pos, qint64 value);
    void bind(int pos, int value) { bind(pos, static_cast<qint64>(value)); }
    void bind(int pos, double value);
    void bind(int pos, const QString& text);
    void bind(int pos, const QByteArray& blob);
    void bind(int pos, const Value& value);

    // Runs a command that returns no rows; false on failure.
    bool execute();
    // Steps to the next row; false at the end or on failure (see failed()).
    bool next();
    bool failed() const { return m_failed; }
    // Resets for another run with new bindings.
    void reset();

    int columnCount() const;
    QString columnName(int col) const;
    bool isNull(int col) const;
    qint64 toInt64(int col) const;
    int toInt(int col) const { return static_cast<int>(toInt64(col)); }
    double toDouble(int col) const;
    QString toText(int col) const;
    QByteArray toBlob(int col) const;
    Value value(int col) const;

private:
    friend class Connection;
    Command(Connection* conn, sqlite3_stmt* stmt) : m_conn(conn), m_stmt(stmt) {}
    Connection* m_conn = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
};

// One open database file. A missing file is an error, as it was with the old
// provider: open() never creates one unless asked to.
class Connection
{
public:
    // ReadOnly: an existing file that is never written (an older product's
    // catalogue being imported).
    enum class Mode { ExistingOnly, Create, ReadOnly };

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // On failure `error` gets SQLite's text and `code` its result code.
    static std::unique_ptr<Connection> open(const QString& path, QString* error, Mode mode = Mode::ExistingOnly,
                                            int* code = nullptr);

    // A collation installed on every connection opened after it is added;
    // compare returns <0, 0 or >0 like strcmp. Add before the first open.
    // `asciiCaseFold` promises that on two ASCII texts compare agrees in sign
    // with comparing their bytes with A-Z read as a-z: such pairs are then
    // compared in place, and only other texts reach compare.
    using Collation = std::function<int(const QString&, const QString&)>;
    static void addCollation(const QString& name, Collation compare, bool asciiCaseFold = false);

    // Whether this process may write the file or folder at a path. A
    // read-write open asks it of the file, its folder and any side file
    // (-wal, -shm, -journal) before SQLite sees the file: SQLite falls back
    // to reading a file it can't write and then leaves side files behind
    // with the file's read-only mode, which break every later open. Tests
    // running as root set a probe that reads the permission bits as their
    // owner would; an empty probe restores access(2).
    using WriteProbe = std::function<bool(const QString& path)>;
    static void setWriteProbe(WriteProbe probe);

    // Runs one or more statements without parameters.
    bool exec(const QString& sql);
    Command prepare(const QString& sql);
    qint64 lastInsertRowId() const;
    int changes() const;
    // Rows inserted, changed or deleted through this connection since it
    // opened: a reader that polls compares it to know whether anything was
    // written meanwhile.
    qint64 totalChanges() const;
    // SQLite's text of the last failure, with its code.
    QString lastError() const { return m_lastError; }
    int lastErrorCode() const { return m_lastCode; }
    QString path() const { return m_path; }

private:
    friend class Command;
    Connection(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}
    void recordError();
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_lastError;
    int m_lastCode = 0;
};

// A transaction as a scope: rolled back unless commit() succeeded.
class Transaction
{
public:
    explicit Transaction(Connection& conn);
    ~Transaction();
    bool isActive() const { return m_active; }
    bool commit();
    void rollback();

private:
    Connection& m_conn;
    bool m_active = false;
};

} // namespace zel::db
