/*
 * Wraps SQLite for the catalogue: opens a database file after checking that it can be used, runs
 * prepared commands on it and scopes transactions. An open checks the path, opens the handle and
 * then installs the registered collations, so these must be added beforehand. A Connection hands
 * out Commands that hold a plain pointer back to it and record their failures there, so it must
 * outlive their use. The collation list and the write probe are shared by the whole process under
 * one mutex. Failures come back as false or null, with the text and code kept for the caller.
 */
#include "platform/db/Database.h"

// Qt
#include <QFile>
#include <QFileInfo>

// System
#include <algorithm>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace zel::db {

namespace {
// Guards the collation list and the write probe, which any thread may touch while another opens a
// connection.
std::mutex g_setupMutex;
struct NamedCollation
{
    QByteArray name;
    Connection::Collation compare;
    bool asciiCaseFold = false;
};

// Compares two texts by their bytes with A-Z read as a-z; false when either
// holds a byte outside ASCII, which the collation's own compare must judge.
bool compareAsciiFolded(const unsigned char* a, int na, const unsigned char* b, int nb, int& result)
{
    // Widens to int, so the differences below can't wrap: "abc" against "ABD" ends with 99 - 100 =
    // -1.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
    const int n = std::min(na, nb);
    int i = 0;
    for (; i < n; ++i) {
        if ((a[i] | b[i]) & 0x80)
            return false;
        const int d = fold(a[i]) - fold(b[i]);
        if (d != 0) {
            // The rest must be ASCII too for the verdict to stand.
            for (int j = i; j < na; ++j)
                if (a[j] & 0x80)
                    return false;
            for (int j = i; j < nb; ++j)
                if (b[j] & 0x80)
                    return false;
            result = d;
            return true;
        }
    }
    // The shared length matched, so i equals the shorter length and at most one of these two loops
    // has bytes left to check.
    for (int j = i; j < na; ++j)
        if (a[j] & 0x80)
            return false;
    for (int j = i; j < nb; ++j)
        if (b[j] & 0x80)
            return false;
    // With an equal start the shorter text sorts first: "ab" against "AB1" gives 2 - 3 = -1.
    result = na - nb;
    return true;
}

std::vector<std::unique_ptr<NamedCollation>>& collations()
{
    // SQLite keeps a raw pointer to each entry, so entries are held by unique_ptr: their addresses
    // stay put when the vector grows.
    static std::vector<std::unique_ptr<NamedCollation>> list;
    return list;
}

// SQLite's callback: arg is the NamedCollation given at installation, and the texts come with byte
// lengths, not terminators.
int collate(void* arg, int n1, const void* s1, int n2, const void* s2)
{
    auto* c = static_cast<NamedCollation*>(arg);
    // Most names are ASCII: compared in place, without two QStrings.
    int result = 0;
    if (c->asciiCaseFold && compareAsciiFolded(static_cast<const unsigned char*>(s1), n1,
                                               static_cast<const unsigned char*>(s2), n2, result))
        return result;
    return c->compare(QString::fromUtf8(static_cast<const char*>(s1), n1),
                      QString::fromUtf8(static_cast<const char*>(s2), n2));
}

Connection::WriteProbe& writeProbe()
{
    static Connection::WriteProbe probe;
    return probe;
}

bool mayWrite(const QString& path)
{
    // The probe is copied under the lock and called after its release, so it may take its time or
    // even set another probe without a deadlock.
    Connection::WriteProbe probe;
    {
        std::lock_guard guard(g_setupMutex);
        probe = writeProbe();
    }
    if (probe)
        return probe(path);
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Why a read-write open of an existing file can't work, or empty. SQLite
// needs to write the file, to create its side files in the folder, and to
// write the side files a previous run left.
QString whyNotWritable(const QString& path)
{
    const QFileInfo info(path);
    if (!mayWrite(path))
        return QStringLiteral("The database file '%1' is read-only.").arg(path);
    const QString folder = info.absolutePath();
    if (!mayWrite(folder))
        return QStringLiteral("The folder '%1' of the database file '%2' is read-only.").arg(folder, path);
    // A side file that doesn't exist is no obstacle, since the folder was just found writable and
    // SQLite can create it there.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !mayWrite(side))
            return QStringLiteral("The side file '%1' of the database can't be written.").arg(side);
    }
    return {};
}
} // namespace

// ---- Command ------------------------------------------------------------

Command::Command(Command&& o) noexcept : m_conn(o.m_conn), m_stmt(o.m_stmt), m_failed(o.m_failed)
{
    // The source gives up the statement, so that it is finalized once only.
    o.m_stmt = nullptr;
}

Command& Command::operator=(Command&& o) noexcept
{
    // Without this test a self-move would finalize the statement it is about to keep.
    if (this != &o) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_conn = o.m_conn;
        m_stmt = o.m_stmt;
        m_failed = o.m_failed;
        o.m_stmt = nullptr;
    }
    return *this;
}

Command::~Command()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void Command::bindNull(int pos)
{
    if (m_stmt)
        sqlite3_bind_null(m_stmt, pos);
}

void Command::bind(int pos, qint64 value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, pos, value);
}

void Command::bind(int pos, double value)
{
    if (m_stmt)
        sqlite3_bind_double(m_stmt, pos, value);
}

void Command::bind(int pos, const QString& text)
{
    if (!m_stmt)
        return;
    if (text.isNull()) {
        // A null QString is still text: the catalogue tells NULL apart itself.
        sqlite3_bind_text(m_stmt, pos, "", 0, SQLITE_STATIC);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, as utf8 is gone when this returns.
    sqlite3_bind_text(m_stmt, pos, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void Command::bind(int pos, const QByteArray& blob)
{
    if (m_stmt)
        sqlite3_bind_blob(m_stmt, pos, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

void Command::bind(int pos, const Value& value)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // A monostate has no overload of its own: passed to bind it would turn back into a
            // Value and recurse without end.
            if constexpr (std::is_same_v<T, std::monostate>)
                bindNull(pos);
            else
                bind(pos, v);
        },
        value);
}

bool Command::execute()
{
    if (!m_stmt) {
        m_failed = true;
        return false;
    }
    int rc;
    // Rows the command does return are stepped over and dropped.
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    m_failed = rc != SQLITE_DONE;
    if (m_failed)
        m_conn->recordError();
    // Ends the run and frees its locks but keeps the bindings, so the same command can be executed
    // again.
    sqlite3_reset(m_stmt);
    return !m_failed;
}

bool Command::next()
{
    if (!m_stmt) {
        m_failed = true;
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // The end of the rows clears the flag and an error sets it, which is how callers tell the two
    // kinds of false apart. The statement isn't reset here: call reset() before binding anew.
    m_failed = rc != SQLITE_DONE;
    if (m_failed)
        m_conn->recordError();
    return false;
}

void Command::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        // sqlite3_reset keeps old bindings; once cleared, a parameter not bound again reads as
        // NULL.
        sqlite3_clear_bindings(m_stmt);
    }
    m_failed = false;
}

int Command::columnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QString Command::columnName(int col) const
{
    return m_stmt ? QString::fromUtf8(sqlite3_column_name(m_stmt, col)) : QString();
}

bool Command::isNull(int col) const
{
    return !m_stmt || sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

qint64 Command::toInt64(int col) const
{
    return m_stmt ? sqlite3_column_int64(m_stmt, col) : 0;
}

double Command::toDouble(int col) const
{
    return m_stmt ? sqlite3_column_double(m_stmt, col) : 0.0;
}

QString Command::toText(int col) const
{
    if (!m_stmt)
        return {};
    // The text is fetched before its length, because fetching may convert the value and the length
    // must be that of the UTF-8 form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    const int n = sqlite3_column_bytes(m_stmt, col);
    return p ? QString::fromUtf8(p, n) : QString();
}

QByteArray Command::toBlob(int col) const
{
    if (!m_stmt)
        return {};
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
    const int n = sqlite3_column_bytes(m_stmt, col);
    // SQLite gives a null pointer for a zero-length blob too, so an empty blob and NULL look alike
    // here; isNull() tells them apart.
    return p ? QByteArray(p, n) : QByteArray();
}

Value Command::value(int col) const
{
    if (!m_stmt)
        return std::monostate{};
    // The type is read before the accessor runs, since SQLite leaves it undefined after a
    // conversion.
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER: return toInt64(col);
    case SQLITE_FLOAT: return toDouble(col);
    case SQLITE_TEXT: return toText(col);
    case SQLITE_BLOB: return toBlob(col);
    default: return std::monostate{};
    }
}

// ---- Connection ---------------------------------------------------------

void Connection::setWriteProbe(WriteProbe probe)
{
    std::lock_guard guard(g_setupMutex);
    writeProbe() = std::move(probe);
}

Connection::~Connection()
{
    // The v2 close waits for statements still open, so a Command destroyed later can still
    // finalize its own.
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::addCollation(const QString& name, Collation compare, bool asciiCaseFold)
{
    std::lock_guard guard(g_setupMutex);
    collations().push_back(
        std::make_unique<NamedCollation>(NamedCollation{name.toUtf8(), std::move(compare), asciiCaseFold}));
}

std::unique_ptr<Connection> Connection::open(const QString& path, QString* error, Mode mode, int* code)
{
    // A folder or a missing path stops here, except in Create mode, which may make the file.
    if (mode != Mode::Create && !QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("Could not find file '%1'.").arg(path);
        if (code)
            *code = SQLITE_CANTOPEN;
        return nullptr;
    }
    if (mode != Mode::ReadOnly && QFileInfo(path).isFile()) {
        const QString why = whyNotWritable(path);
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            if (code)
                *code = SQLITE_READONLY;
            return nullptr;
        }
    }
    sqlite3* db = nullptr;
    int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    if (mode == Mode::Create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still yield a handle. Its text and code are read before it is closed.
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (code)
            *code = db ? sqlite3_extended_errcode(db) : rc;
        if (db)
            sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to 5 seconds before a call fails as busy.
    sqlite3_busy_timeout(db, 5000);
    {
        std::lock_guard guard(g_setupMutex);
        // Installed in the order added, so of two with the same name the later one replaces the
        // earlier.
        for (const auto& c : collations())
            sqlite3_create_collation(db, c->name.constData(), SQLITE_UTF8, c.get(), collate);
    }
    return std::unique_ptr<Connection>(new Connection(db, path));
}

void Connection::recordError()
{
    // SQLite keeps only its latest error, so this must run straight after the failed call.
    m_lastCode = sqlite3_extended_errcode(m_db);
    m_lastError = QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool Connection::exec(const QString& sql)
{
    char* msg = nullptr;
    // Stops at the first statement that fails; those before it stay done unless a transaction
    // encloses them.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        m_lastCode = rc;
        m_lastError = msg ? QString::fromUtf8(msg) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

Command Connection::prepare(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // Compiles only the first statement in sql. On failure the caller gets an invalid Command,
    // whose binds do nothing and whose runs return false.
    if (sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        recordError();
        return Command(this, nullptr);
    }
    return Command(this, stmt);
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

qint64 Connection::totalChanges() const
{
    return sqlite3_total_changes64(m_db);
}

// ---- Transaction --------------------------------------------------------

Transaction::Transaction(Connection& conn) : m_conn(conn)
{
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // midway. Inside an open transaction SQLite refuses BEGIN; m_active then stays false, and this
    // object never ends the outer one.
    m_active = m_conn.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    // A failed COMMIT leaves m_active set, so the caller may retry, or the destructor rolls back.
    if (!m_conn.exec(QStringLiteral("COMMIT")))
        return false;
    m_active = false;
    return true;
}

void Transaction::rollback()
{
    if (m_active) {
        // exec() stores an error only when it fails, so a rollback that works keeps the earlier
        // failure readable in lastError().
        m_conn.exec(QStringLiteral("ROLLBACK"));
        m_active = false;
    }
}

} // namespace zel::db
