/*
 * These tests run the SQLite wrapper against real files in a temporary folder. A Connection comes
 * from open, whose mode decides whether a missing file is created and whether writes are accepted.
 * Plain statements go through exec; those with parameters or rows go through prepare and are then
 * stepped with execute or next. Error text and codes are read back from the connection after a
 * failure. Collations are registered without naming a connection, before the database that uses
 * them is opened.
 */
#include "platform/db/Database.h"
#include "tests/support/TestEnvironment.h"
#include <QFile>

// Test
#include <gtest/gtest.h>

using namespace zel::db;

TEST(Database, MissingFileIsAnErrorUnlessCreating)
{
    zel::test::TempFolder dir;
    QString error;
    // The order of the three opens matters: the default mode refuses the path here and accepts it
    // at the end only because Create made the file in between.
    EXPECT_EQ(Connection::open(dir.file(QStringLiteral("ZEL.MDB")), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(Connection::open(dir.file(QStringLiteral("ZEL.MDB")), &error, Connection::Mode::Create), nullptr);
    EXPECT_NE(Connection::open(dir.file(QStringLiteral("ZEL.MDB")), &error), nullptr);
}

TEST(Database, FailedOpenGivesSqlitesCodeAndReadOnlyNeverWrites)
{
    zel::test::TempFolder dir;
    QString error;
    int code = 0;
    EXPECT_EQ(Connection::open(dir.file(QStringLiteral("absent.mdb")), &error, Connection::Mode::ReadOnly, &code),
              nullptr);
    EXPECT_EQ(code, 14); // SQLITE_CANTOPEN
    {
        // The block closes the file, so the text is on disk before SQLite opens it. It must not be
        // empty, because SQLite takes an empty file for a valid empty database.
        QFile text(dir.file(QStringLiteral("text.mdb")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'x'));
    }
    auto notADatabase = Connection::open(dir.file(QStringLiteral("text.mdb")), &error, Connection::Mode::ReadOnly);
    if (notADatabase) { // SQLite may defer reading the header to the first statement
        EXPECT_FALSE(notADatabase->exec(QStringLiteral("SELECT * FROM sqlite_master")));
    }

    const QString path = dir.file(QStringLiteral("old.mdb"));
    ASSERT_TRUE(Connection::open(path, &error, Connection::Mode::Create)->exec(QStringLiteral("CREATE TABLE t(a)")));
    auto old = Connection::open(path, &error, Connection::Mode::ReadOnly);
    ASSERT_NE(old, nullptr);
    // The read has to succeed first, so that the refused insert is due to the mode and not to a
    // broken connection.
    EXPECT_TRUE(old->exec(QStringLiteral("SELECT a FROM t")));
    EXPECT_FALSE(old->exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    // Extended SQLite codes keep the primary code in the low byte: 264 & 0xFF is 8, so any
    // read-only variant passes.
    EXPECT_EQ(old->lastErrorCode() & 0xFF, 8); // SQLITE_READONLY
}

TEST(Database, NullZeroAndEmptyTextAreToldApart)
{
    zel::test::TempFolder dir;
    QString error;
    auto db = Connection::open(dir.file(QStringLiteral("t.db")), &error, Connection::Mode::Create);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE t (id INTEGER, name TEXT, data BLOB)")));
    auto ins = db->prepare(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"));
    // Parameters count from 1, while the columns read below count from 0.
    ins.bindNull(1);
    ins.bind(2, QString());
    // The length is given because the data starts with a zero byte, which would otherwise end it
    // at once.
    ins.bind(3, QByteArray("\0z", 2));
    ASSERT_TRUE(ins.execute());
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    ins.reset();
    ins.bind(1, 0);
    ins.bindNull(2);
    ins.bind(3, Value{qint64(5)});
    ASSERT_TRUE(ins.execute());
    auto q = db->prepare(QStringLiteral("SELECT id, name, data FROM t ORDER BY rowid"));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.isNull(0));
    EXPECT_FALSE(q.isNull(1));
    EXPECT_EQ(q.toText(1), QString());
    EXPECT_EQ(q.toBlob(2), QByteArray("\0z", 2));
    ASSERT_TRUE(q.next());
    EXPECT_FALSE(q.isNull(0));
    EXPECT_EQ(q.toInt(0), 0);
    EXPECT_TRUE(q.isNull(1));
    EXPECT_FALSE(q.next());
    // next() returned false at the end of the rows; failed() tells that end from an error.
    EXPECT_FALSE(q.failed());
}

TEST(Database, TransactionRollsBackUnlessCommittedAndErrorsCarryText)
{
    zel::test::TempFolder dir;
    QString error;
    auto db = Connection::open(dir.file(QStringLiteral("t.db")), &error, Connection::Mode::Create);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)")));
    {
        // Leaving the block without commit has to undo the insert of 1.
        Transaction tx(*db);
        ASSERT_TRUE(tx.isActive());
        ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    }
    {
        Transaction tx(*db);
        ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO t VALUES (2)")));
        ASSERT_TRUE(tx.commit());
    }
    auto q = db->prepare(QStringLiteral("SELECT group_concat(id) FROM t"));
    ASSERT_TRUE(q.next());
    // Had the first insert survived, the result would be "1,2".
    EXPECT_EQ(q.toText(0), QStringLiteral("2"));

    auto bad = db->prepare(QStringLiteral("INSERT INTO t VALUES (2)"));
    EXPECT_FALSE(bad.execute());
    EXPECT_TRUE(db->lastError().contains(QStringLiteral("UNIQUE")));
    EXPECT_FALSE(db->prepare(QStringLiteral("SELEKT")).isValid());
    EXPECT_FALSE(db->lastError().isEmpty());
}

// The ASCII fast path of a case-folding collation orders as the collation's
// own compare does, and texts with other characters still reach it.
TEST(Database, AsciiCaseFoldAgreesWithTheCollation)
{
    // Static, because the registered collation may be called after this test returns, when a
    // captured local would be gone.
    static int slowCalls = 0;
    const auto fold = [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive); };
    Connection::addCollation(QStringLiteral("FOLDSLOW"), fold);
    Connection::addCollation(
        QStringLiteral("FOLDFAST"),
        [fold](const QString& a, const QString& b) {
            ++slowCalls;
            return fold(a, b);
        },
        true);
    zel::test::TempFolder dir;
    QString error;
    auto db = Connection::open(dir.file(QStringLiteral("f.db")), &error, Connection::Mode::Create);
    ASSERT_TRUE(db);
    // The marks "[", "_", "`" and "{" border the letter ranges. "_" (95) lies between "Z" (90) and
    // "a" (97), so folding to upper instead of lower case would change its order.
    const QStringList texts = {"", "a", "A", "ab", "aB", "Ab", "abc", "b", "_", "[", "Z", "z", "`", "{",
                               "IMG_0001.JPG", "img_0001.jpg", "IMG_0001.jpg2", "img 0001", "\t", "0", "9",
                               QStringLiteral("été"), QStringLiteral("ÉTÉ"), QStringLiteral("Étz"), QStringLiteral("ab\u00e9"),
                               QStringLiteral("AB\u00c9"), QStringLiteral("abz\u00e9")};
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const QString& a : texts)
        for (const QString& b : texts) {
            // The two encodings agree only for pure ASCII: "é" is one byte in Latin-1 and two in
            // UTF-8.
            const bool ascii = a.toLatin1() == a.toUtf8() && b.toLatin1() == b.toUtf8();
            slowCalls = 0;
            // Each difference gives 1 for less, -1 for greater and 0 for equal, the reverse of
            // compare's sign. For "a" and "b" it is 1 - 0 = 1 while fold is negative, hence the
            // minus in the check below.
            auto q = db->prepare(QStringLiteral("SELECT (?1 < ?2 COLLATE FOLDFAST) - (?1 > ?2 COLLATE FOLDFAST), "
                                                "(?1 < ?2 COLLATE FOLDSLOW) - (?1 > ?2 COLLATE FOLDSLOW)"));
            q.bind(1, a);
            q.bind(2, b);
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.toInt(0), q.toInt(1)) << qPrintable(a) << " | " << qPrintable(b);
            EXPECT_EQ(q.toInt(1), -sign(fold(a, b))) << qPrintable(a) << " | " << qPrintable(b);
            if (ascii) {
                EXPECT_EQ(slowCalls, 0) << qPrintable(a) << " | " << qPrintable(b);
            } else if (a != b) {
                EXPECT_GT(slowCalls, 0) << qPrintable(a) << " | " << qPrintable(b);
            }
        }
}

TEST(Database, CollationsAreInstalledOnEveryConnection)
{
    Connection::addCollation(QStringLiteral("TESTFOLD"), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive);
    });
    zel::test::TempFolder dir;
    QString error;
    auto db = Connection::open(dir.file(QStringLiteral("t.db")), &error, Connection::Mode::Create);
    ASSERT_TRUE(db);
    // SQLite's built-in NOCASE folds ASCII letters only, so equality here shows that the added
    // collation was used.
    auto q = db->prepare(QStringLiteral("SELECT 'ÉTÉ' = 'été' COLLATE TESTFOLD"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.toInt(0), 1);
}
