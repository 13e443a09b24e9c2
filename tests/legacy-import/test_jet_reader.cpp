// Reading the old database: the choice of reader, the raw Jet field
// conversions, the shared filter and order, and a real Jet file when one is
// named by ZEL_TEST_JET_FILE.

#include "legacy-import/JetValues.h"
#include "legacy-import/LegacyReader.h"
#include "legacy-import/ZuntImport.h"
#include "tests/legacy-import/LegacyFixture.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

// System
#include <cstring>

using namespace zel::test;
using namespace zel::legacy;

namespace {

QByteArray le32(qint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray leDouble(double d)
{
    // The double's bits are copied unchanged into an integer, because the byte order conversion is
    // wanted on the bits and not on the value.
    quint64 bits;
    std::memcpy(&bits, &d, sizeof d);
    QByteArray b(8, 0);
    qToLittleEndian(bits, b.data());
    return b;
}

// Writes UTF-16 code units, low byte first. A character outside the BMP is two units: 😀 is D83D
// DE00 and becomes the bytes 3D D8 00 DE.
QByteArray utf16le(const QString& s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

TEST(JetValues, RawFieldsBecomeValues)
{
    // One raw field as it comes from the file, and the value it must turn into. The flag jet4
    // selects how text bytes are read.
    struct Case
    {
        const char* name;
        int type;
        bool isNull;
        QByteArray bytes;
        bool jet4;
        Value expected;
    };
    // A Yes/No field has no bytes: its value sits in the null flag, so a set flag means No. The
    // bytes 18 FC are 0xFC18, or 64536, which as a signed 16-bit number is -1000, while the single
    // byte C8 stays unsigned and gives 200. Compressed text starts with FF FE and holds one byte
    // per character until a zero byte switches to two, so "abc", 00, AC 20 reads as "abc€". Its
    // literal is split because the hex escape would otherwise swallow the letters a, b and c.
    const Case cases[] = {
        {"Yes/No set", jet::Bool, false, {}, true, qint64(-1)},
        {"Yes/No clear is No, never NULL", jet::Bool, true, {}, true, qint64(0)},
        {"Long", jet::LongInt, false, le32(-2), true, qint64(-2)},
        {"Long NULL", jet::LongInt, true, {}, true, std::monostate{}},
        {"Integer", jet::Int, false, QByteArray("\x18\xFC", 2), true, qint64(-1000)},
        {"Byte", jet::Byte, false, QByteArray("\xC8", 1), true, qint64(200)},
        {"Date keeps the day count", jet::DateTime, false, leDouble(45000.123456789), true, 45000.123456789},
        {"Date NULL", jet::DateTime, true, {}, true, std::monostate{}},
        {"Text UTF-16", jet::Text, false, utf16le(QStringLiteral("Ä€😀")), true, QStringLiteral("Ä€😀")},
        {"Text compressed with a wide run", jet::Text, false,
         QByteArray("\xFF\xFE" "abc", 5) + QByteArray(1, 0) + utf16le(QStringLiteral("€")), true,
         QStringLiteral("abc€")},
        {"Empty text is not NULL", jet::Text, false, {}, true, QString(QLatin1String(""))},
        {"Text NULL", jet::Text, true, {}, true, std::monostate{}},
        {"Jet 3 text is Windows-1252", jet::Text, false, QByteArray("\x80\xE4\x9F"), false, QStringLiteral("€äŸ")},
    };
    for (const Case& c : cases) {
        // Names the case in the failure message, since all of them share the same two checks.
        SCOPED_TRACE(c.name);
        Value v;
        ASSERT_TRUE(jet::fieldValue(c.type, c.isNull, c.bytes, c.jet4, &v));
        EXPECT_EQ(v, c.expected);
    }
}

TEST(JetValues, RefusesFieldsItCannotDecode)
{
    // A Long needs four bytes and a date eight, so three and four are refused instead of being
    // padded. Memo and Ole fields are refused for their type, although bytes are present.
    Value v;
    EXPECT_FALSE(jet::fieldValue(jet::LongInt, false, QByteArray(3, 0), true, &v));
    EXPECT_FALSE(jet::fieldValue(jet::DateTime, false, QByteArray(4, 0), true, &v));
    EXPECT_FALSE(jet::fieldValue(jet::Memo, false, QByteArray(12, 0), true, &v));
    EXPECT_FALSE(jet::fieldValue(jet::Ole, false, QByteArray(12, 0), true, &v));
}

TEST(LegacyReader, LiveRowsComeWithoutDeletedOnesAndWithNullsFirst)
{
    // Columns: id, Deleted, SeqNumber.
    std::vector<Row> rows = {
        {qint64(1), qint64(0), qint64(5)},      {qint64(2), qint64(-1), qint64(1)},
        {qint64(3), qint64(0), std::monostate{}}, {qint64(4), qint64(0), qint64(2)},
        {qint64(5), qint64(0), qint64(2)},      {qint64(6), std::monostate{}, qint64(0)},
        {qint64(7), qint64(0), qint64(-1)},
    };
    // Row 2 is deleted and row 6 has NULL in Deleted, which does not count as live either. The
    // rest sort by SeqNumber as NULL, -1, 2, 2, 5, giving 3, 7, 4, 5, 1. Rows 4 and 5 tie and keep
    // the order they came in.
    QList<qint64> ids;
    // The arguments 1 and 2 are the positions of Deleted and SeqNumber within a row, not column
    // names.
    for (const Row& r : liveRowsInOrder(rows, 1, 2))
        ids << std::get<qint64>(r[0]);
    EXPECT_EQ(ids, QList<qint64>({3, 7, 4, 5, 1}));
}

class LegacyReaderFiles : public ::testing::Test
{
protected:
    TempFolder m_dir;
};

TEST_F(LegacyReaderFiles, MissingAndForeignFilesGiveTheirLines)
{
    ReaderError error;
    const QString missing = m_dir.file(QStringLiteral("none.mdb"));
    // A refused file gives a null reader and fills the error, from which errorLine builds the
    // message text.
    EXPECT_FALSE(openLegacyReader(missing, &error));
    EXPECT_EQ(errorLine(error.code, error.text, error.source),
              QStringLiteral("HResult: 0x00000002\nDescription: Could not find file '%1'.\nSource: mdbtools").arg(missing));

    // Named like a Jet file, but it is not one: the header decides.
    const QString foreign = m_dir.file(QStringLiteral("ZUNT.MDB"));
    {
        // The inner block closes the file, so its text is on disk before the reader looks at the
        // header.
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Name;Path\nWedding;/srv/photos\n");
    }
    EXPECT_FALSE(openLegacyReader(foreign, &error));
    EXPECT_EQ(errorLine(error.code, error.text, error.source),
              QStringLiteral("HResult: 0x00000016\nDescription: Unrecognized database format '%1'.\nSource: mdbtools")
                  .arg(foreign));
}

TEST_F(LegacyReaderFiles, SqliteFileReadsWithJetTypes)
{
    // Named like a Jet file, holding SQLite: the header decides.
    const QString path = m_dir.file(QStringLiteral("ZUNT.MDB"));
    {
        // This connection is closed at the end of the block, before the reader opens the same
        // file.
        auto conn = openOrCreate(path);
        run(*conn, QString::fromUtf8(kLegacySchema));
        // The values are chosen to need conversion: a Yes/No written as 1, one left NULL, a date
        // stored without a fraction, and an empty name next to a NULL one.
        run(*conn, QStringLiteral("INSERT INTO GalleryProfile (GalleryID, Name, Published, Security, EventDate, Deleted)"
                                  " VALUES (1, '', 1, NULL, 45000, 0), (2, NULL, 0, -1, NULL, 0)"));
    }
    ReaderError error;
    auto reader = openLegacyReader(path, &error);
    ASSERT_TRUE(reader) << error.text.toStdString();
    QStringList tables;
    ASSERT_TRUE(reader->tables(&tables, &error));
    // Only the set of tables matters here, so the order the reader gives them in is evened out.
    tables.sort();
    EXPECT_EQ(tables, QStringList({QStringLiteral("GalleryImages"), QStringLiteral("GalleryProfile")}));

    std::vector<Row> rows;
    // The table and one column are asked for in another letter case than the schema uses, and must
    // still be found.
    ASSERT_TRUE(reader->rows(QStringLiteral("galleryprofile"),
                             {QStringLiteral("name"), QStringLiteral("Published"), QStringLiteral("Security"),
                              QStringLiteral("EventDate")},
                             &rows, &error));
    ASSERT_EQ(rows.size(), 2u);
    // The declared column types decide the result: Yes/No 1 becomes -1 and NULL becomes 0, while
    // 45000 in a date column becomes a double. The empty name stays a text.
    EXPECT_EQ(rows[0], Row({QString(QLatin1String("")), qint64(-1), qint64(0), 45000.0}));
    // The NULL name and NULL date stay NULL. Only the Yes/No columns turn into a number in every
    // case.
    EXPECT_EQ(rows[1], Row({std::monostate{}, qint64(0), qint64(-1), std::monostate{}}));

    // An unknown column fails the whole read, and SQLite's own words are passed on as the error
    // text.
    EXPECT_FALSE(reader->rows(QStringLiteral("GalleryProfile"), {QStringLiteral("Nope")}, &rows, &error));
    EXPECT_EQ(error.source, QStringLiteral("SQLite"));
    EXPECT_EQ(error.text, QStringLiteral("no such column: Nope"));
}

// Nothing on Debian writes Jet files, so this runs only where someone names
// a real old catalogue.
TEST(JetFile, ImportsARealOldCatalogue)
{
    const QString jetFile = qEnvironmentVariable("ZEL_TEST_JET_FILE");
    if (jetFile.isEmpty())
        GTEST_SKIP() << "set ZEL_TEST_JET_FILE to a ZUNT.MDB to run this";

    ReaderError error;
    auto reader = openLegacyReader(jetFile, &error);
    ASSERT_TRUE(reader) << errorLine(error.code, error.text, error.source).toStdString();
    std::vector<Row> rows;
    ASSERT_TRUE(reader->rows(QStringLiteral("GalleryProfile"),
                             {QStringLiteral("GalleryID"), QStringLiteral("Deleted"), QStringLiteral("SeqNumber")},
                             &rows, &error))
        << error.text.toStdString();
    // The expected count comes from the reader and the same filter, because the contents of the
    // named file are not known in advance.
    const size_t live = liveRowsInOrder(rows, 1, 2).size();

    // The registry is emptied before DB is stored, so the import sees this file and no leftover
    // settings.
    TestEnvironment::freshRegistry();
    TempFolder dir;
    const QString target = dir.file(QStringLiteral("ZEL.MDB"));
    QString why;
    ASSERT_TRUE(zel::store::CreateCatalogueFile(target, &why)) << why.toStdString();
    zel::reg::Registry::setString(zel::reg::Root::CurrentUser, QString::fromLatin1(ZuntSettingsKey),
                                  QStringLiteral("DB"), jetFile);
    // Collects the message boxes the import raises, so that their texts can be printed if the copy
    // fails.
    MessageBoxRecorder boxes;
    ZuntImport import;
    EXPECT_EQ(import.CopyZUNTData(target.toUtf8().constData()), 1) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    const QStringList galleries = snapshot(target).filter(QRegularExpression(QStringLiteral("^Galleries:")));
    // Each live old gallery must give exactly one row in Galleries.
    EXPECT_EQ(static_cast<size_t>(galleries.size()), live);
}

} // namespace

namespace {

// npm's "mdb" package's test file (Jet 4), fetched at test set-up.
TEST(JetFile, ReadsARealJet4File)
{
    const QString path = QStringLiteral(ZEL_FRUIT_MDB);
    // Stops here with a plain reason when the file was not fetched, instead of failing later
    // inside the reader.
    ASSERT_TRUE(QFile::exists(path)) << "the set-up step fetches " << path.toStdString();
    QFile head(path);
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    // The format name stands after the first four bytes. It has 15 letters and spaces plus a zero
    // byte, hence the length of 16.
    EXPECT_EQ(head.read(20).mid(4), QByteArray("Standard Jet DB\0", 16));

    ReaderError error;
    auto reader = openLegacyReader(path, &error);
    ASSERT_TRUE(reader) << errorLine(error.code, error.text, error.source).toStdString();
    QStringList tables;
    ASSERT_TRUE(reader->tables(&tables, &error)) << error.text.toStdString();
    // Not sorted, unlike the SQLite case: the tables must come in this very order, with spaces and
    // the slash in their names intact.
    EXPECT_EQ(tables, (QStringList{"Fruit", "Fruit Salad", "Veggie Salad", "Muffin/Bread", "Dried"}));

    // Column names as the file spells them, found in any letter case; a text
    // column comes as text, the numbers as integers, an empty cell as NULL.
    const QStringList columns{"Fruit", "Fiber",  "Fat",    "Protien", "Sugar", "Vit A",
                              "Vit C", "Vit B1", "Vit B2", "Vit B6",  "vit e"};
    std::vector<Row> rows;
    ASSERT_TRUE(reader->rows("Fruit", columns, &rows, &error)) << error.text.toStdString();
    ASSERT_EQ(rows.size(), 37u);
    const Row apple{QStringLiteral("Apple"),
                    qint64(2),
                    qint64(0),
                    qint64(0),
                    qint64(12),
                    qint64(2),
                    qint64(15),
                    qint64(0),
                    qint64(0),
                    qint64(0),
                    qint64(0)};
    // No order is asked for, so this also holds the reader to giving Apple as the first row.
    EXPECT_EQ(rows[0], apple);
    for (const Row& row : rows) {
        // A row has one value for each requested column, in the order requested. The indexes used
        // below rest on that.
        ASSERT_EQ(row.size(), columns.size());
        EXPECT_TRUE(std::holds_alternative<QString>(row[0]));
        // Starts at 1 because column 0 is the fruit's name. The other cells may be a number or
        // NULL, but never a text or a double.
        for (size_t i = 1; i < row.size(); ++i)
            EXPECT_TRUE(std::holds_alternative<qint64>(row[i]) ||
                        std::holds_alternative<std::monostate>(row[i]));
    }
    const auto fig = std::find_if(rows.begin(), rows.end(),
                                  [](const Row& r) { return r[0] == Value(QStringLiteral("Fig")); });
    // Must hold before the iterator is dereferenced below.
    ASSERT_NE(fig, rows.end());
    // Index 10 is "vit e", the last column asked for. Fig's cell there is empty and must not turn
    // into 0.
    EXPECT_TRUE(std::holds_alternative<std::monostate>((*fig)[10]));

    // Texts with the characters an SQL text would have to quote or split on;
    // the file holds none with a quote itself.
    ASSERT_TRUE(reader->rows("Muffin/Bread", {"FRUIT"}, &rows, &error)) << error.text.toStdString();
    // The vector still held the 37 rows of the previous read, so a size of 13 also shows that
    // rows() replaces its contents and does not append.
    EXPECT_EQ(rows.size(), 13u);
    ASSERT_TRUE(reader->rows("Fruit", {"Fruit"}, &rows, &error));
    QStringList names;
    for (const Row& row : rows)
        names << std::get<QString>(row[0]);
    // The comma and the slash must come through as part of one name, not split it in two.
    EXPECT_TRUE(names.contains(QStringLiteral("Grapefruit, Red")));
    EXPECT_TRUE(names.contains(QStringLiteral("Mandarin/Tangerine")));

    // The same kind of mistake as with the SQLite reader, but the source now names mdbtools, so
    // the error tells which reader was at work.
    EXPECT_FALSE(reader->rows("Fruit", {"Vit K"}, &rows, &error));
    EXPECT_EQ(error.source, QStringLiteral("mdbtools"));
    EXPECT_FALSE(reader->rows("Vegetables", {"Fruit"}, &rows, &error));
}

} // namespace
