#include "platform/db/Database.h"
#include "tests/support/TestEnvironment.h"

// Test
#include <gtest/gtest.h>

using namespace zel::db;

TEST(Database, MissingFileIsAnErrorUnlessCreating)
{
    zel::test::TempFolder dir;
    QString error;
    EXPECT_EQ(Connection::open(dir.file(QStringLiteral("ZEL.MDB")), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(Connection::open(dir.file(QStringLiteral("ZEL.MDB")), &error, Connection::Mode::Create), nullptr);
    EXPECT_NE(Connection::open(dir.file(QStringLiteral("ZEL.MDB")), &error), nullptr);
}

TEST(Database, NullZeroAndEmptyTextAreToldApart)
{
    zel::test::TempFolder dir;
    QString error;
    auto db = Connection::open(dir.file(QStringLiteral("t.db")), &error, Connection::Mode::Create);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE t (id INTEGER, name TEXT, data BLOB)")));
    auto ins = db->prepare(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"));
    ins.bindNull(1);
    ins.bind(2, QString());
    ins.bind(3, QByteArray("\0z", 2));
    ASSERT_TRUE(ins.execute());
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
    EXPECT_EQ(q.toText(0), QStringLiteral("2"));

    auto bad = db->prepare(QStringLiteral("INSERT INTO t VALUES (2)"));
    EXPECT_FALSE(bad.execute());
    EXPECT_TRUE(db->lastError().contains(QStringLiteral("UNIQUE")));
    EXPECT_FALSE(db->prepare(QStringLiteral("SELEKT")).isValid());
    EXPECT_FALSE(db->lastError().isEmpty());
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
    auto q = db->prepare(QStringLiteral("SELECT 'ÉTÉ' = 'été' COLLATE TESTFOLD"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.toInt(0), 1);
}
