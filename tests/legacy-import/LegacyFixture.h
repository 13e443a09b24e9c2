/*
 * Gives the import tests an old database, a new catalogue and a registry to run against. SetUp
 * builds the three in that order, and tests then add rows through the still open m_old while the
 * import opens the same file by its path. Until a test stores a DB setting, nothing leads the
 * import to the old file. After a run, snapshot() turns a whole database into text lines, so that
 * two states can be compared with one equality check.
 */
#pragma once

#include "legacy-import/ZuntImport.h"
#include "platform/db/Database.h"
#include "platform/registry/Registry.h"
#include "store/db/schema/CatalogueSchema.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>

// Test
#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace zel::test {

// An old ZUNT database as an SQLite file with Jet's column types declared,
// as the import's SQLite reader takes it.
inline const char* const kLegacySchema = R"SQL(
CREATE TABLE GalleryProfile (
    GalleryID INTEGER, ServerGalleryID INTEGER, FolderID INTEGER, SeqNumber INTEGER, Name TEXT,
    Published YESNO, GalleryType TEXT, EventDate DATETIME, Category TEXT, Description TEXT,
    Security YESNO, Pwd TEXT, Searchable YESNO, ShowCaption YESNO, Background INTEGER,
    ImagesPage INTEGER, Proof INTEGER, Deleted YESNO, UpdateTime INTEGER, UpdateOperation INTEGER,
    SyncTime INTEGER);
CREATE TABLE GalleryImages (
    GalleryID INTEGER, ImageID INTEGER, ServerImageID INTEGER, SeqNumber INTEGER, FileName TEXT,
    FileOldName TEXT, FileDate INTEGER, FileTime INTEGER, FileSize INTEGER, Description TEXT,
    Proof INTEGER, Deleted YESNO, UpdateDate INTEGER, UpdateTime INTEGER, UpdateOperation INTEGER,
    SyncDate INTEGER, SyncTime INTEGER);
)SQL";

// A failed open is recorded as a test failure with the reason, and the pointer returned is then
// null.
inline std::unique_ptr<zel::db::Connection> openOrCreate(const QString& path)
{
    QString why;
    auto conn = zel::db::Connection::open(path, &why, zel::db::Connection::Mode::Create);
    EXPECT_TRUE(conn) << why.toStdString();
    return conn;
}

// The text may hold several statements, as kLegacySchema does. A failure is recorded but does not
// stop the test.
inline void run(zel::db::Connection& conn, const QString& sql)
{
    EXPECT_TRUE(conn.exec(sql)) << sql.toStdString() << ": " << conn.lastError().toStdString();
}

// Adds an old gallery; the remaining columns are filled with plain values.
inline void addOldGallery(zel::db::Connection& conn, int id, const QString& seq, const QString& name,
                          bool deleted = false)
{
    // The sequence number is pasted in as SQL text, so a caller can pass "NULL" as well as "2".
    // The name is bound, so quotes in it do no harm.
    auto q = conn.prepare(QStringLiteral(
        "INSERT INTO GalleryProfile VALUES (?, NULL, 9, %1, ?, -1, 'Wedding', 45000.75, 'People', 'About', "
        "0, 'secret', -1, 0, 3, 20, 1, ?, 1000, 4, NULL)")
                              .arg(seq));
    q.bind(1, id);
    q.bind(2, name);
    // Jet stores true as -1, which is why the flags here are -1 and not 1.
    q.bind(3, deleted ? -1 : 0);
    EXPECT_TRUE(q.execute()) << conn.lastError().toStdString();
}

inline void addOldImage(zel::db::Connection& conn, int gallery, int image, const QString& fileName,
                        bool deleted = false)
{
    auto q = conn.prepare(QStringLiteral(
        "INSERT INTO GalleryImages VALUES (?, ?, NULL, ?, ?, '', 111, 222, 333, NULL, 0, ?, 444, 555, 1, 666, NULL)"));
    q.bind(1, gallery);
    q.bind(2, image);
    // The image number also serves as SeqNumber. The fixed numbers differ from one another, so a
    // value copied into the wrong column shows up.
    q.bind(3, image);
    q.bind(4, fileName);
    q.bind(5, deleted ? -1 : 0);
    EXPECT_TRUE(q.execute()) << conn.lastError().toStdString();
}

// Every row of every table, in a fixed order, for "left exactly as before".
inline QStringList snapshot(const QString& path)
{
    QStringList out;
    QString why;
    // SQLite rejects a statement that needs a collation it has not been given.
    zel::store::registerCatalogueCollation();
    auto conn = zel::db::Connection::open(path, &why);
    if (!conn)
        return {QStringLiteral("unopenable: ") + why};
    QStringList tables;
    auto t = conn->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    while (t.next())
        tables << t.toText(0);
    for (const QString& table : tables) {
        auto q = conn->prepare(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
        while (q.next()) {
            QStringList cells;
            // NULL is spelled out so that it differs from an empty text.
            for (int c = 0; c < q.columnCount(); ++c)
                cells << (q.isNull(c) ? QStringLiteral("NULL") : q.toText(c));
            // A line reads like "GalleryImages:1|1|NULL". Tests filter on the table name before
            // the colon.
            out << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

// A private registry, an old database with the older product's settings
// pointing at it, and an empty new catalogue made by the schema function.
class LegacyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, so that settings stored by an earlier test cannot reach this one.
        TestEnvironment::freshRegistry();
        m_old = openOrCreate(oldPath());
        run(*m_old, QString::fromUtf8(kLegacySchema));
        QString why;
        QDir().mkpath(m_dir.file(QStringLiteral("Catalogue")));
        ASSERT_TRUE(zel::store::CreateCatalogueFile(newPath(), &why)) << why.toStdString();
    }

    QString oldPath() const { return m_dir.file(QStringLiteral("ZUNT.MDB")); }
    QString newPath() const { return m_dir.file(QStringLiteral("Catalogue/ZEL.MDB")); }
    QString newFolder() const { return m_dir.file(QStringLiteral("Catalogue")); }

    static void setSetting(const char* name, const QString& value)
    {
        zel::reg::Registry::setString(zel::reg::Root::CurrentUser, QString::fromLatin1(zel::legacy::ZuntSettingsKey),
                                      QString::fromLatin1(name), value);
    }
    void pointAtOldDatabase() { setSetting("DB", oldPath()); }

    TempFolder m_dir;
    // Declared after m_dir, so the connection is closed before the folder object is destroyed.
    std::unique_ptr<zel::db::Connection> m_old;
};

} // namespace zel::test
