// The import of an older ZUNT catalogue into a new ZEL catalogue, driven
// in-process over an old SQLite file and a catalogue from the schema
// function.

#include "legacy-import/Registration.h"
#include "legacy-import/ZuntImport.h"
#include "tests/legacy-import/LegacyFixture.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QFile>

// System
#include <ctime>

using namespace zel::test;
using zel::legacy::ZuntImport;
using zel::reg::Registry;
using zel::reg::Root;

namespace {

// Gives an empty array when the file cannot be opened.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds what the in-process tests need on top of the two databases: one import object, a recorder
// for the message boxes it raises, and queries on the new catalogue. A test fills m_old, runs
// m_import on newPath(), and then reads the result back through a connection of its own.
class LegacyImport : public LegacyFixture
{
protected:
    // Opens a new connection on each call, so a query sees what the import committed to the file
    // and not the state of some earlier connection.
    std::unique_ptr<zel::db::Connection> newDb() const
    {
        zel::store::registerCatalogueCollation();
        QString why;
        auto conn = zel::db::Connection::open(newPath(), &why);
        EXPECT_TRUE(conn) << why.toStdString();
        return conn;
    }

    // Runs a query on the new catalogue and gives one text per row, with the cells joined by a bar
    // and NULL spelled out.
    QStringList column(const QString& sql) const
    {
        auto conn = newDb();
        QStringList out;
        auto q = conn->prepare(sql);
        while (q.next()) {
            QStringList cells;
            for (int c = 0; c < q.columnCount(); ++c)
                cells << (q.isNull(c) ? QStringLiteral("NULL") : q.toText(c));
            out << cells.join(QLatin1Char('|'));
        }
        // next() also ends the loop on an error, so without this check a broken query would look
        // like one with fewer rows.
        EXPECT_FALSE(q.failed()) << conn->lastError().toStdString();
        return out;
    }

    MessageBoxRecorder m_boxes;
    // One object serves all calls within a test, so anything it remembers from one call is still
    // there in the next.
    ZuntImport m_import;
};

TEST_F(LegacyImport, GoodCopyKeepsNullsAndLeavesDeletedAndOrphanRowsBehind)
{
    pointAtOldDatabase();
    addOldGallery(*m_old, 1, QStringLiteral("2"), QStringLiteral("Wedding 2020"));
    // Covers two things at once: a NULL sequence number, and a name with characters of two, three
    // and four bytes in UTF-8.
    addOldGallery(*m_old, 2, QStringLiteral("NULL"), QStringLiteral("Ärger ☃ 😀"));
    addOldGallery(*m_old, 3, QStringLiteral("1"), QStringLiteral("Gone"), /*deleted*/ true);
    // A Yes/No written as 1 by some tool still reads as Jet's true.
    run(*m_old, QStringLiteral("UPDATE GalleryProfile SET Security = 1 WHERE GalleryID = 1"));
    // 254 characters and two outside the BMP: the cut keeps one whole pair.
    const QString longText = QString(254, QLatin1Char('a')) + QStringLiteral("😀😀");
    // The text is 256 characters but 258 UTF-16 units long. The import keeps 255 characters, which
    // is 256 units: the 254 letters and one whole emoji. A cut after 255 units would have split
    // that pair.
    run(*m_old, QStringLiteral("UPDATE GalleryProfile SET Description = '%1' WHERE GalleryID = 2").arg(longText));
    addOldImage(*m_old, 1, 1, QStringLiteral("IMG_0001.JPG"));
    addOldImage(*m_old, 1, 2, QStringLiteral("IMG_0002.JPG"), /*deleted*/ true);
    addOldImage(*m_old, 2, 1, QStringLiteral("façade.jpg"));
    addOldImage(*m_old, 3, 1, QStringLiteral("of-deleted.jpg"));
    // Of the five images two remain. Image 2 of gallery 1 is itself deleted, gallery 3 is deleted,
    // and there is no gallery 7.
    addOldImage(*m_old, 7, 1, QStringLiteral("orphan.jpg"));

    // The clock is read on both sides of the call, so the creation time can be checked without
    // knowing the exact second.
    const auto before = static_cast<qint64>(std::time(nullptr));
    EXPECT_EQ(m_import.CopyZUNTData(newPath().toUtf8().constData()), 1);
    const auto after = static_cast<qint64>(std::time(nullptr));
    EXPECT_TRUE(m_boxes.calls().isEmpty()) << m_boxes.texts().join(QLatin1Char('\n')).toStdString();

    // RootID and CreationType have no column in the old table and come out as 0. Security, written
    // as 1 above, arrives as -1. typeof() proves that the date is still a number with its
    // fraction, not a text. CreationTime is left out because it changes with each run.
    EXPECT_EQ(column(QStringLiteral(
                  "SELECT GalleryID, RootID, ServerGalleryID, SeqNumber, Name, CreationType, Published, GalleryType, "
                  "typeof(EventDate), EventDate, Category, Security, Pwd, Searchable, ShowCaption, Background, "
                  "ImagesPage, Proof, Deleted, UpdateTime, UpdateOperation, SyncTime FROM Galleries ORDER BY GalleryID")),
              QStringList({QStringLiteral("1|0|NULL|2|Wedding 2020|0|-1|Wedding|real|45000.75|People|-1|secret|-1|0|3|"
                                          "20|1|0|1000|4|NULL"),
                           QStringLiteral("2|0|NULL|NULL|Ärger ☃ 😀|0|-1|Wedding|real|45000.75|People|0|secret|-1|0|3|"
                                          "20|1|0|1000|4|NULL")}));
    EXPECT_EQ(column(QStringLiteral("SELECT Description FROM Galleries WHERE GalleryID = 2")),
              QStringList{QString(254, QLatin1Char('a')) + QStringLiteral("😀")});

    // One time for every gallery, taken during the call.
    const QStringList times = column(QStringLiteral("SELECT DISTINCT CreationTime FROM Galleries"));
    // Has to stop the test on failure, because times[0] is read next.
    ASSERT_EQ(times.size(), 1);
    EXPECT_GE(times[0].toLongLong(), before);
    EXPECT_LE(times[0].toLongLong(), after);

    // OrderState and UploadTime do not exist in the old table and stay NULL. The old FileTime 222
    // and UpdateTime 555 arrive unchanged, and the empty FileOldName stays empty and does not
    // become NULL.
    EXPECT_EQ(column(QStringLiteral("SELECT GalleryID, ImageID, ServerImageID, SeqNumber, FileName, FileOldName, "
                                    "FileTime, FileSize, Description, Proof, Deleted, OrderState, UpdateDate, "
                                    "UpdateTime, UpdateOperation, SyncTime, UploadTime FROM GalleryImages "
                                    "ORDER BY GalleryID, ImageID")),
              QStringList({QStringLiteral("1|1|NULL|1|IMG_0001.JPG||222|333|NULL|0|0|NULL|444|555|1|NULL|NULL"),
                           QStringLiteral("2|1|NULL|1|façade.jpg||222|333|NULL|0|0|NULL|444|555|1|NULL|NULL")}));
    // The import adds the root itself. Its number 0 is the RootID the galleries carry, and its
    // path is the catalogue's folder without the file name.
    EXPECT_EQ(column(QStringLiteral("SELECT RootID, RootPath FROM GalleryRoots")),
              QStringList{QStringLiteral("0|") + newFolder()});
}

TEST_F(LegacyImport, NoOlderInstallationChangesNothingAndSaysNothing)
{
    addOldGallery(*m_old, 1, QStringLiteral("1"), QStringLiteral("A"));
    // Compares the file's bytes, which is stricter than snapshot(): even a write that left every
    // row alike would show.
    const QByteArray before = fileBytes(newPath());
    EXPECT_EQ(m_import.TestZUNTExistence(), 0);
    EXPECT_EQ(m_import.CopyZUNTData(newPath().toUtf8().constData()), 0);
    EXPECT_TRUE(m_boxes.calls().isEmpty());
    EXPECT_EQ(fileBytes(newPath()), before);
}

TEST_F(LegacyImport, MissingOldFileCountsOnlyWithAccountValues)
{
    // The setting exists but its file does not, and that alone is not taken as an older
    // installation.
    setSetting("DB", m_dir.file(QStringLiteral("missing.mdb")));
    EXPECT_EQ(m_import.TestZUNTExistence(), 0);
    EXPECT_EQ(m_import.CopyZUNTData(newPath().toUtf8().constData()), 0);
    EXPECT_TRUE(m_boxes.calls().isEmpty());

    // The account values alone make the older installation count; the copy
    // then fails on the old database it cannot find.
    setSetting("VelmoraUSER", QStringLiteral("studio"));
    setSetting("VelmoraPassword", QStringLiteral("pw"));
    EXPECT_EQ(m_import.TestZUNTExistence(), 1);
    // The missing file's path is not kept, which is why the message below names '' and not
    // missing.mdb.
    EXPECT_TRUE(m_import.oldDatabasePath().isEmpty());
    const QStringList before = snapshot(newPath());
    EXPECT_EQ(m_import.CopyZUNTData(newPath().toUtf8().constData()), 0);
    // Stops here if no box was shown, because the first entry is read next.
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text,
              QStringLiteral("HResult: 0x00000002\nDescription: Could not find file ''.\nSource: mdbtools\n"));
    EXPECT_EQ(m_boxes.calls()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(m_boxes.calls()[0].flags, unsigned(zel::ui::MB_OK | zel::ui::MB_ICONERROR));
    // Both snapshots are taken through new connections, so they compare what is stored in the
    // file.
    EXPECT_EQ(snapshot(newPath()), before);
}

TEST_F(LegacyImport, LongSettingValuesAreReadWhole)
{
    // A path longer than the old 256-byte buffer still finds its file.
    const QString deep = m_dir.file(QString(120, QLatin1Char('d')) + QLatin1Char('/') + QString(120, QLatin1Char('e')));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString path = deep + QStringLiteral("/ZUNT.MDB");
    ASSERT_TRUE(QFile::copy(oldPath(), path));
    setSetting("DB", path);
    // Comes out as 1 only if the file is found, since no account values are set. A path cut short
    // would lead nowhere.
    EXPECT_EQ(m_import.TestZUNTExistence(), 1);
    EXPECT_EQ(m_import.oldDatabasePath(), path);
}

TEST_F(LegacyImport, OldDatabaseWithVersionAndWithoutImagesGivesBothLinesInOneMessage)
{
    pointAtOldDatabase();
    // Breaks the old database in two ways at once. A ZUNT database must not have a Version table,
    // so its mere presence, even empty, makes the version invalid, and the missing GalleryImages
    // table gives the second line.
    run(*m_old, QStringLiteral("CREATE TABLE Version (Version INTEGER); DROP TABLE GalleryImages;"));
    const QStringList before = snapshot(newPath());
    EXPECT_EQ(m_import.CopyZUNTData(newPath().toUtf8().constData()), 0);
    // Exactly one call: the checks gather their lines and show them together, not one box after
    // another.
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text,
              QStringLiteral("Old database (ZUNT.MDB) has invalid version\nOld database (ZUNT.MDB) invalid\n"));
    EXPECT_EQ(snapshot(newPath()), before);
}

TEST_F(LegacyImport, NewDatabaseWithoutVersionOrGalleriesIsRefused)
{
    pointAtOldDatabase();
    const QString bare = m_dir.file(QStringLiteral("bare.db"));
    {
        // The connection lives only inside this block, so the import meets a closed file.
        auto conn = openOrCreate(bare);
        run(*conn, QStringLiteral("CREATE TABLE GalleryImages (GalleryID INTEGER)"));
    }
    EXPECT_EQ(m_import.CopyZUNTData(bare.toUtf8().constData()), 0);
    ASSERT_EQ(m_boxes.calls().size(), 1);
    // The old database passes its checks here, so both lines are about the new one, which, unlike
    // the old, must have a Version table.
    EXPECT_EQ(m_boxes.calls()[0].text,
              QStringLiteral("New database (ZEL.MDB) has invalid version\nNew database (ZEL.MDB) invalid\n"));
    // The only table has no rows, so an empty list means that the import wrote none into it.
    EXPECT_EQ(snapshot(bare), QStringList());
}

// Each failure part-way rolls back everything the copy had written.
struct FailureCase
{
    const char* name;
    // Changes either database before the import runs. What it does to the new one belongs to the
    // state that must survive.
    std::function<void(zel::db::Connection& old, zel::db::Connection& fresh)> arrange;
    // The whole text of the one message box, compared for equality, with its final line break.
    QString expected;
};

// Makes GoogleTest show a case by its name and not as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// The cases build on galleries 1 and 2 and on images 1 and 2 of gallery 1. Each length case is one
// character over the limit it names, such as 101 against 100. In the last case the computed column
// gives 0 except for image 3, where 3 - 9223372036854775807 - 4 is -9223372036854775808. That
// number has no positive counterpart in 64 bits, so SQLite's abs() fails while the row is being
// read.
const FailureCase kFailures[] = {
    {"GalleryIdTaken",
     [](zel::db::Connection&, zel::db::Connection& fresh) {
         // Gallery 2 is already taken in the catalogue. The code 0x613 is 1555, SQLite's extended
         // code for a primary key conflict.
         run(fresh, QStringLiteral("INSERT INTO Galleries (GalleryID, RootID, Name) VALUES (2, 5, 'Mine')"));
     },
     QStringLiteral("HResult: 0x00000613\nDescription: UNIQUE constraint failed: Galleries.GalleryID\n"
                    "Source: SQLite\n")},
    {"NameOf101Characters",
     [](zel::db::Connection& old, zel::db::Connection&) {
         run(old, QStringLiteral("UPDATE GalleryProfile SET Name = '%1' WHERE GalleryID = 2")
                      .arg(QString(101, QLatin1Char('n'))));
     },
     QStringLiteral("Gallery 2: Name is longer than 100 characters\n")},
    {"PwdOf51Characters",
     [](zel::db::Connection& old, zel::db::Connection&) {
         run(old, QStringLiteral("UPDATE GalleryProfile SET Pwd = '%1' WHERE GalleryID = 1")
                      .arg(QString(51, QLatin1Char('p'))));
     },
     QStringLiteral("Gallery 1: Pwd is longer than 50 characters\n")},
    {"FileNameOf256Characters",
     [](zel::db::Connection& old, zel::db::Connection&) { addOldImage(old, 2, 5, QString(256, QLatin1Char('f'))); },
     QStringLiteral("Image 5 of gallery 2: FileName is longer than 255 characters\n")},
    {"FileOldNameOf256Characters",
     [](zel::db::Connection& old, zel::db::Connection&) {
         // Image number 2 exists only in gallery 1, so this touches a single row.
         run(old, QStringLiteral("UPDATE GalleryImages SET FileOldName = '%1' WHERE ImageID = 2")
                      .arg(QString(256, QLatin1Char('f'))));
     },
     QStringLiteral("Image 2 of gallery 1: FileOldName is longer than 255 characters\n")},
    {"ReadOfOldImagesFailsOnItsThirdRow",
     [](zel::db::Connection& old, zel::db::Connection&) {
         // A column computed while reading overflows on one row, so the
         // galleries are already in when the image read fails.
         run(old, QStringLiteral(
                      "INSERT INTO GalleryImages (GalleryID, ImageID, SeqNumber, FileName, Deleted)"
                      " VALUES (1, 3, 3, 'c.jpg', 0);"
                      "ALTER TABLE GalleryImages DROP COLUMN SyncTime;"
                      "ALTER TABLE GalleryImages ADD COLUMN SyncTime INTEGER GENERATED ALWAYS AS"
                      " (CASE WHEN ImageID = 3 THEN abs(ImageID - 9223372036854775807 - 4) ELSE 0 END) VIRTUAL;"));
     },
     QStringLiteral("HResult: 0x00000001\nDescription: integer overflow\nSource: SQLite\n")},
};

// Takes the databases and the import from LegacyImport and the case from GoogleTest, so that one
// test body serves the whole table.
class LegacyImportFailure : public LegacyImport, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(LegacyImportFailure, LeavesTheNewDatabaseExactlyAsBefore)
{
    pointAtOldDatabase();
    addOldGallery(*m_old, 1, QStringLiteral("1"), QStringLiteral("One"));
    addOldGallery(*m_old, 2, QStringLiteral("2"), QStringLiteral("Two"));
    addOldImage(*m_old, 1, 1, QStringLiteral("a.jpg"));
    addOldImage(*m_old, 1, 2, QStringLiteral("b.jpg"));
    {
        // The block closes this connection again, so neither the snapshot nor the import runs
        // beside it.
        auto fresh = newDb();
        GetParam().arrange(*m_old, *fresh);
    }
    // Taken after arrange(), because a case may have put rows of its own into the catalogue, and
    // those must still be there afterwards.
    const QStringList before = snapshot(newPath());
    EXPECT_EQ(m_import.CopyZUNTData(newPath().toUtf8().constData()), 0);
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text, GetParam().expected);
    EXPECT_EQ(snapshot(newPath()), before);
}

// Uses the case's name as the end of the test's name, where GoogleTest would otherwise put a
// number. Such a name may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LegacyImportFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LegacyImport, RelativePathRootsTheCatalogueInTheCurrentFolder)
{
    pointAtOldDatabase();
    // The current folder belongs to the whole process. It is put back right after the call and
    // before the checks, so a failing check cannot leave later tests in the wrong folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(newFolder()));
    const int result = m_import.CopyZUNTData("ZEL.MDB");
    QDir::setCurrent(previous);
    EXPECT_EQ(result, 1) << m_boxes.texts().join(QLatin1Char('\n')).toStdString();
    // The stored root is the full folder path, although the import was given nothing but a file
    // name.
    EXPECT_EQ(column(QStringLiteral("SELECT RootPath FROM GalleryRoots")), QStringList{newFolder()});
}

// The root is written last: a folder too long for its column must also take
// back the galleries and images already copied.
TEST_F(LegacyImport, FolderLongerThanTheRootColumnFailsAndLeavesTheCatalogueAsBefore)
{
    pointAtOldDatabase();
    addOldGallery(*m_old, 1, QStringLiteral("1"), QStringLiteral("One"));
    addOldImage(*m_old, 1, 1, QStringLiteral("a.jpg"));
    QString folder = newFolder();
    // Each round adds 61 characters, a slash and a name of 60, until the path no longer fits in
    // 255. A start of 40 goes 101, 162, 223, 284 and stops. The short names keep each folder valid
    // by itself, so only the length of the whole path is at fault.
    while (folder.size() <= 255)
        folder += QLatin1Char('/') + QString(60, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString deep = folder + QStringLiteral("/ZEL.MDB");
    QString why;
    ASSERT_TRUE(zel::store::CreateCatalogueFile(deep, &why)) << why.toStdString();
    // The baseline is this deeper catalogue, not the one SetUp made, which plays no part here.
    const QStringList before = snapshot(deep);

    EXPECT_EQ(m_import.CopyZUNTData(deep.toUtf8().constData()), 0);
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text, QStringLiteral("RootPath is longer than 255 characters: %1\n").arg(folder));
    EXPECT_EQ(snapshot(deep), before);
}

TEST_F(LegacyImport, SecondCallAfterDbWasRemovedDoesNotReuseTheOldPath)
{
    pointAtOldDatabase();
    // With the account name set, the older installation still counts after DB is gone. The second
    // call therefore goes on to look for the old database and does not return quietly.
    setSetting("VelmoraUSER", QStringLiteral("studio"));
    addOldGallery(*m_old, 1, QStringLiteral("1"), QStringLiteral("One"));
    // Must succeed, because only then has the object found a path that it could wrongly use again.
    ASSERT_EQ(m_import.CopyZUNTData(newPath().toUtf8().constData()), 1);

    Registry::deleteValue(Root::CurrentUser, QString::fromLatin1(zel::legacy::ZuntSettingsKey), QStringLiteral("DB"));
    // A second, empty catalogue, so that rows arriving from the old file could not be mistaken for
    // those of the first copy.
    const QString other = m_dir.file(QStringLiteral("Other/ZEL.MDB"));
    QString why;
    ASSERT_TRUE(zel::store::CreateCatalogueFile(other, &why)) << why.toStdString();
    EXPECT_EQ(m_import.CopyZUNTData(other.toUtf8().constData()), 0);
    EXPECT_TRUE(m_import.oldDatabasePath().isEmpty());
    // The recorder spans both calls, so one box in total also means that the successful first copy
    // showed none.
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_TRUE(m_boxes.calls()[0].text.contains(QStringLiteral("Could not find file")));
    EXPECT_TRUE(snapshot(other).filter(QStringLiteral("Galleries:")).isEmpty());
}

TEST(TypeLibraryRegistration, WritesAndRemovesOnlyItsOwnKeys)
{
    TestEnvironment::freshRegistry();
    // Two keys that belong to others: a neighbour under TypeLib and one in another branch. They
    // must outlast both the registration and its removal.
    const QString other = QStringLiteral("TypeLib\\{00000000-1111-2222-3333-444444444444}\\1.0");
    const QString category = QStringLiteral("Component Categories\\{55E89939-3D2B-4954-80EA-2703A8EA1A10}");
    Registry::setString(Root::ClassesRoot, other, QString(), QStringLiteral("Other Library"));
    Registry::setString(Root::ClassesRoot, category, QStringLiteral("409"), QStringLiteral("Skin"));

    ASSERT_TRUE(zel::legacy::RegisterTypeLibrary(QStringLiteral("/opt/zel/lib/libdunmarch.so")));
    const QString lib = QString::fromLatin1(zel::legacy::TypeLibKey);
    const QString version = QString::fromLatin1(zel::legacy::TypeLibVersionKey);
    // Reads a key's default value. The marker keeps a value that is absent apart from one that is
    // there but empty.
    auto text = [](const QString& key) {
        const auto v = Registry::value(Root::ClassesRoot, key, QString());
        return v ? v->text : QStringLiteral("<missing>");
    };
    // The library key holds nothing but the one version, so removing it takes away no other
    // version's data.
    EXPECT_EQ(Registry::subKeys(Root::ClassesRoot, lib), QStringList{QStringLiteral("1.0")});
    EXPECT_EQ(text(version), QStringLiteral("Dunmarch 1.0 Type Library"));
    EXPECT_EQ(text(version + QStringLiteral("\\0\\win32")), QStringLiteral("/opt/zel/lib/libdunmarch.so"));
    EXPECT_EQ(text(version + QStringLiteral("\\FLAGS")), QStringLiteral("0"));
    // The help folder is derived from the library's path by dropping the file name.
    EXPECT_EQ(text(version + QStringLiteral("\\HELPDIR")), QStringLiteral("/opt/zel/lib"));
    QStringList below = Registry::subKeys(Root::ClassesRoot, version);
    // Sorted so that the check does not depend on the order in which the registry lists keys.
    below.sort();
    EXPECT_EQ(below, QStringList({QStringLiteral("0"), QStringLiteral("FLAGS"), QStringLiteral("HELPDIR")}));

    ASSERT_TRUE(zel::legacy::UnregisterTypeLibrary());
    // The library key itself must be gone, not only the version below it.
    EXPECT_FALSE(Registry::keyExists(Root::ClassesRoot, lib));
    EXPECT_EQ(text(other), QStringLiteral("Other Library"));
    EXPECT_TRUE(Registry::value(Root::ClassesRoot, category, QStringLiteral("409")));
    // Removing what is not there is no failure.
    EXPECT_TRUE(zel::legacy::UnregisterTypeLibrary());
}

} // namespace
