/*
 * Exercises the catalogue store from name comparison and schema up to the start-up chain and the
 * first run. The gallery tests work through m_db and judge the outcome by its loaded lists, by
 * rows read over a second connection and by the messages in m_boxes. Failures are provoked by
 * triggers or dropped tables in the same file, so the store meets real SQLite errors in the middle
 * of its work. The start-up tests close m_db and use what RunDatabaseChain() returns. The
 * first-run test has no fixture and prepares its own registry, data folder and recorder.
 */
#include "platform/registry/Profile.h"
#include "store/db/DatabaseChain.h"
#include "store/db/FirstRun.h"
#include "tests/store/db/CatalogueFixture.h"

// Qt
#include <QFile>

using namespace zel::test;
using zel::store::compareNoCase;

namespace {

TEST(CatalogueCollation, FoldsCaseForAllOfUnicode)
{
    // In "a_b" against "aB" the second characters decide: '_' is 0x5F, 'b' 0x62 and 'B' 0x42.
    // Folding to small letters puts '_' first (-1), folding to capitals would put it last. A text
    // that is the beginning of the other sorts before it, as "apple" before "Apples".
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Wedding.jpg", "WEDDING.JPG", 0},
        {"ärger", "ÄRGER", 0},
        {"Σίσυφος", "ΣΊΣΥΦΟΣ", 0},
        {"Ёлка", "ёЛКА", 0},
        {"𐐨.jpg", "𐐀.JPG", 0}, // Deseret, outside the basic plane
        {"a", "B", -1},
        {"b", "A", 1},
        {"apple", "Apples", -1},
        // Letters sort against the characters between the two ASCII cases
        // by their small form.
        {"a_b", "aB", -1},
        {"IMG_1", "img1", 1},
        // Non-ASCII that folds to ASCII: the Kelvin sign and the long s.
        {"\xE2\x84\xAA.jpg", "k.JPG", 0},
        {"\xC5\xBFun", "SUN", 0},
        {"ab\xC3\xA9", "AC", -1},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89S", -1},
    };
    for (const auto& c : cases) {
        const int r = compareNoCase(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // compareNoCase() promises a sign, not a size, so the result is reduced to -1, 0 or 1
        // before it is compared.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(CatalogueSchema, NewFileHoldsVersionDefaultsAndWal)
{
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("ZEL.MDB"));
    QString why;
    ASSERT_TRUE(zel::store::CreateCatalogueFile(path, &why)) << why.toStdString();
    QString error;
    auto conn = zel::db::Connection::open(path, &error);
    ASSERT_TRUE(conn);
    // One statement reads everything. The two counts matter because a subselect takes the first
    // row it finds and would hide a second one.
    auto q = conn->prepare(QStringLiteral(
        "SELECT (SELECT Version FROM Version), (SELECT count(*) FROM Version), "
        "(SELECT count(*) FROM GalleryDefaultSettings), (SELECT Published FROM GalleryDefaultSettings), "
        "(SELECT ImagesPage FROM GalleryDefaultSettings), (SELECT Proof FROM GalleryDefaultSettings)"));
    ASSERT_TRUE(q.next());
    // The start-up chain accepts this version; its tests below show 4 and 6 being refused.
    EXPECT_EQ(q.toInt(0), 5);
    EXPECT_EQ(q.toInt(1), 1);
    EXPECT_EQ(q.toInt(2), 1);
    // Yes is stored as -1, here and in the other Yes/No columns.
    EXPECT_EQ(q.toInt(3), -1);
    EXPECT_EQ(q.toInt(4), 1);
    EXPECT_EQ(q.toInt(5), -1);
    // WAL mode is kept in the file itself, so this second connection sees what the creation set.
    auto mode = conn->prepare(QStringLiteral("PRAGMA journal_mode"));
    ASSERT_TRUE(mode.next());
    EXPECT_EQ(mode.toText(0), QStringLiteral("wal"));
    // Rows inserted without the Yes/No columns read as "no".
    ASSERT_TRUE(conn->exec(QStringLiteral("INSERT INTO Galleries (GalleryID, Name) VALUES (7, 'x')")));
    auto g = conn->prepare(QStringLiteral("SELECT Published, Deleted, Security FROM Galleries"));
    ASSERT_TRUE(g.next());
    // The bitwise OR is 0 only if all three columns are 0, and a stored yes (-1) would set every
    // bit.
    EXPECT_EQ(g.toInt(0) | g.toInt(1) | g.toInt(2), 0);
}

TEST(CatalogueSchema, ExistingFileIsNeverReplaced)
{
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("ZEL.MDB"));
    {
        // The block closes the file, so its text is on disk before the creation is tried.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    QString why;
    EXPECT_FALSE(zel::store::CreateCatalogueFile(path, &why));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
    // Hidden files are counted as well, so a half-built file under a dotted name would be found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no building file left behind";
}

class Catalogue : public CatalogueFixture
{
};

TEST_F(Catalogue, FreshCatalogueGetsRootZeroForTheGalleriesFolder)
{
    // SetUp() has loaded the roots of an empty file once, and that load is what added root 0.
    ASSERT_EQ(m_db.Roots().size(), 1u);
    EXPECT_EQ(m_db.Roots()[0].RootID, 0);
    EXPECT_EQ(m_db.Roots()[0].RootPath, galleriesFolder());
    EXPECT_EQ(m_db.GetCurrentRootID(), 0);
    // The settings' folder with a trailing separator or in another case is
    // the same root.
    CZELDB again;
    // m_db stays open on the same file. This second store has to recognise the saved root; a
    // comparison of the exact text would add a second one.
    ASSERT_TRUE(again.Open(path()));
    ASSERT_TRUE(again.LoadGalleryRoots(galleriesFolder().toUpper() + QLatin1Char('/')));
    EXPECT_EQ(again.Roots().size(), 1u);
    EXPECT_EQ(again.GetCurrentRootID(), 0);
}

// The steps build on each other and can't be reordered: each starts from the flags and the order
// that the last one left. After every step the loaded list must match both the expected values and
// a new load from the file.
TEST_F(Catalogue, GalleryLifecycleKeepsLoadedListEqualToAFreshLoad)
{
    using namespace GalleryOp;
    const int a = addGallery(QStringLiteral("Anna & Tom"));
    const int b = addGallery(QStringLiteral("Berg"));
    const int c = addGallery(QStringLiteral("Chor"));
    // The ids come from the highest one in use plus 1, so the three galleries get 1, 2 and 3.
    EXPECT_EQ(a, 1) << "Max() over no rows counts as 0";
    expectLoadedIsFresh();

    struct Step
    {
        const char* what;
        std::function<bool()> run;
        std::vector<int> order;        // gallery ids in display order afterwards
        std::map<int, int> expectedOp; // UpdateOperation of loaded galleries
    };
    // Declared outside the steps, because the update lambda fills it by reference when it runs.
    GalleryRecord edited;
    // A server id takes New away, and later changes add their flags to what is there: b goes from
    // 0 to ProfileChanged and then to ProfileChanged | OrderChanged. The server id also decides
    // what a plain delete does. Synced a stays in the file as a marked row, c without an id is
    // removed at once, and the delete with true removes b although it is synced.
    const std::vector<Step> steps = {
        {"server id for a",
         [&] { return m_db.SetServerGalleryID(a, 9001); },
         {a, b, c},
         {{a, 0}, {b, New}, {c, New}}},
        {"server id for b",
         [&] { return m_db.SetServerGalleryID(b, 9002); },
         {a, b, c},
         {{a, 0}, {b, 0}, {c, New}}},
        {"update b",
         [&] {
             edited = *m_db.GetGallery(b);
             edited.Description = QStringLiteral("Mountains");
             edited.Published = false;
             edited.EventDate = QDateTime(QDate(2004, 3, 19), QTime(14, 30));
             return m_db.UpdateGallery(edited);
         },
         {a, b, c},
         {{a, 0}, {b, ProfileChanged}, {c, New}}},
        {"reorder a with b",
         [&] { return m_db.SwapGalleryWithNext(0); },
         {b, a, c},
         {{a, OrderChanged}, {b, ProfileChanged | OrderChanged}, {c, New}}},
        {"images of c changed",
         [&] { return m_db.MarkGalleryImagesChanged(c, 1234); },
         {b, a, c},
         {{a, OrderChanged}, {b, ProfileChanged | OrderChanged}, {c, New | ImagesChanged}}},
        {"soft delete of synced a",
         [&] { return m_db.DeleteGallery(a, false); },
         {b, c},
         {{b, ProfileChanged | OrderChanged}, {c, New | ImagesChanged}}},
        {"delete of never-synced c removes it",
         [&] { return m_db.DeleteGallery(c, false); },
         {b},
         {{b, ProfileChanged | OrderChanged}}},
        {"purging delete of synced b", [&] { return m_db.DeleteGallery(b, true); }, {}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // A failed step ends the test, as the expectations of the later ones would mean nothing.
        ASSERT_TRUE(step.run());
        std::vector<int> order;
        for (const auto& g : m_db.Galleries()) {
            order.push_back(g.GalleryID);
            // at() throws for a gallery the step does not list, so one that should be gone can't
            // slip through.
            EXPECT_EQ(g.UpdateOperation, step.expectedOp.at(g.GalleryID)) << "gallery " << g.GalleryID;
        }
        EXPECT_EQ(order, step.order);
        expectLoadedIsFresh();
    }
    EXPECT_TRUE(m_boxes.calls().isEmpty());
    // Only the soft-deleted gallery stays, marked.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Galleries")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Deleted FROM Galleries WHERE GalleryID=%1").arg(a)), -1);
    // The swap had given a OrderChanged, and the delete adds its flag without clearing that one.
    // The server id stays on the row too.
    EXPECT_EQ(scalar(QStringLiteral("SELECT UpdateOperation FROM Galleries WHERE GalleryID=%1").arg(a)),
              OrderChanged | Deleted);
    EXPECT_EQ(scalar(QStringLiteral("SELECT ServerGalleryID FROM Galleries WHERE GalleryID=%1").arg(a)),
              9001);
}

TEST_F(Catalogue, SwappingTheFirstTwoExchangesGalleriesNotNumbers)
{
    const int a = addGallery(QStringLiteral("A"));
    const int b = addGallery(QStringLiteral("B"));
    // The argument is a position in the display order, not a gallery id: 0 swaps the first two.
    ASSERT_TRUE(m_db.SwapGalleryWithNext(0));
    ASSERT_EQ(m_db.Galleries().size(), 2u);
    EXPECT_EQ(m_db.Galleries()[0].GalleryID, b);
    // The numbers stay with the places, 1 and 2, and the galleries trade them.
    EXPECT_EQ(m_db.Galleries()[0].SeqNumber, 1);
    EXPECT_EQ(m_db.Galleries()[1].GalleryID, a);
    EXPECT_EQ(m_db.Galleries()[1].SeqNumber, 2);
    EXPECT_FALSE(m_db.SwapGalleryWithNext(1)) << "no next gallery";
    m_db.Close();
    EXPECT_FALSE(m_db.SwapGalleryWithNext(0)) << "a closed catalogue refuses, it does not crash";
    // Close() leaves the loaded list in memory, and the refused swap has not touched it.
    EXPECT_EQ(m_db.Galleries()[0].GalleryID, b);
}

TEST_F(Catalogue, FailedSwapLeavesRowsAndListAsTheyWere)
{
    addGallery(QStringLiteral("A"));
    addGallery(QStringLiteral("B"));
    // A copy, taken before the failure, to compare the whole list with afterwards.
    const auto before = m_db.Galleries();
    // The last of the three writes is refused.
    ASSERT_TRUE(
        raw()->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF SeqNumber ON Galleries "
                                   "WHEN NEW.SeqNumber = 1 BEGIN SELECT RAISE(ABORT, 'seq refused'); END")));
    // The trigger sits in the file, so it also acts on m_db's own connection. It lets the earlier
    // writes through and stops the one that gives B number 1; without a rollback those earlier
    // writes would stay.
    EXPECT_FALSE(m_db.SwapGalleryWithNext(0));
    EXPECT_EQ(m_db.Galleries(), before);
    // The list in memory was compared above; this shows that the file was rolled back as well.
    expectLoadedIsFresh();
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_TRUE(m_boxes.calls()[0].text.contains(QStringLiteral("seq refused")))
        << m_boxes.calls()[0].text.toStdString();
    EXPECT_EQ(m_boxes.calls()[0].flags, zel::ui::MB_ICONEXCLAMATION);
}

TEST_F(Catalogue, PurgedGalleryTakesItsImageRowsAlong)
{
    const int a = addGallery(QStringLiteral("Gone"));
    ASSERT_TRUE(m_db.AddOrUpdateImage(a, QStringLiteral("1.jpg"), 100, 10));
    ASSERT_TRUE(m_db.AddOrUpdateImage(a, QStringLiteral("2.jpg"), 100, 10));
    // A refused gallery row keeps its image rows too: one transaction.
    ASSERT_TRUE(raw()->exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON Galleries BEGIN SELECT RAISE(ABORT, 'delete refused'); END")));
    EXPECT_FALSE(m_db.DeleteGallery(a, true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM GalleryImages")), 2);
    EXPECT_NE(m_db.GetGallery(a), nullptr);
    expectLoadedIsFresh();
    ASSERT_EQ(m_boxes.calls().size(), 1);
    // The same delete is tried again without the trigger, so the refusal before can only have come
    // from it.
    ASSERT_TRUE(raw()->exec(QStringLiteral("DROP TRIGGER refuse")));
    ASSERT_TRUE(m_db.DeleteGallery(a, true));
    const int again = addGallery(QStringLiteral("New"));
    // This is why the image rows must go with the gallery: ids are reused, and rows left behind
    // would turn up in the next gallery that gets the number.
    EXPECT_EQ(again, a) << "the freed id is taken again";
    EXPECT_EQ(m_db.CountGalleryImages(again), 0);
    EXPECT_EQ(m_db.GetGallery(again)->ImageCount, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM GalleryImages")), 0);
}

TEST_F(Catalogue, LookupsByIdNameAndPath)
{
    // Two names that differ in case alone, and in a letter outside ASCII, so the lookup has to
    // fold Unicode and then choose between two matches.
    const int a = addGallery(QStringLiteral("Ärger"));
    const int b = addGallery(QStringLiteral("ärger"));
    ASSERT_NE(m_db.GetGalleryByName(QStringLiteral("ÄRGER")), nullptr);
    EXPECT_EQ(m_db.GetGalleryByName(QStringLiteral("ÄRGER"))->GalleryID, a) << "the earlier in display order";
    // Positions count from 0, and an unknown id gives -1.
    EXPECT_EQ(m_db.GetGalleryIndex(b), 1);
    EXPECT_EQ(m_db.GetGalleryIndex(99), -1);
    EXPECT_EQ(m_db.GetGallery(99), nullptr);
    // The path is put together from the root's path and the gallery's name.
    EXPECT_EQ(m_db.GetGalleryPath(a), galleriesFolder() + QStringLiteral("/Ärger"));
    EXPECT_EQ(m_db.GetGalleryPath(99), QString());
    EXPECT_FALSE(m_db.SelectGallery(a, 0));
}

TEST_F(Catalogue, FindGalleryByNameSeesDeletedRowsButGivesThemNoRoot)
{
    const int a = addGallery(QStringLiteral("Hochzeit"));
    const int b = addGallery(QStringLiteral("Taufe"));
    // The server id has to come first: without one, the delete would remove the row and there
    // would be nothing left to find.
    ASSERT_TRUE(m_db.SetServerGalleryID(b, 5));
    ASSERT_TRUE(m_db.DeleteGallery(b, false));
    QString name = QStringLiteral("HOCHZEIT");
    // A value that no root has, so the check below proves that the call has set it.
    int root = 77;
    EXPECT_TRUE(m_db.FindGalleryByName(name, root));
    // The name goes in as typed and comes back as stored.
    EXPECT_EQ(name, QStringLiteral("Hochzeit"));
    EXPECT_EQ(root, m_db.GetGallery(a)->RootID);
    name = QStringLiteral("taufe");
    EXPECT_TRUE(m_db.FindGalleryByName(name, root));
    EXPECT_EQ(name, QStringLiteral("Taufe"));
    // The deleted gallery is still found by its name, and -1 in place of a root tells the caller
    // that it is no longer a live one.
    EXPECT_EQ(root, -1);
    name = QStringLiteral("Nothing");
    EXPECT_FALSE(m_db.FindGalleryByName(name, root));
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

TEST_F(Catalogue, RootsInsertDeleteAndMove)
{
    const QString second = m_dir.file(QStringLiteral("Second"));
    // The new root takes the next id, 1, and becomes the current one at once, which is why the
    // gallery added below lands in it.
    ASSERT_TRUE(m_db.InsertGalleryRoot(second));
    EXPECT_EQ(m_db.GetCurrentRootID(), 1);
    EXPECT_EQ(m_db.GetCurrentRootPath(), second);
    const int g = addGallery(QStringLiteral("Moved"));
    EXPECT_EQ(m_db.GetGallery(g)->RootID, 1);
    ASSERT_TRUE(m_db.MoveGalleryToRoot(g, 0));
    // Only the root part of the path changes; the name stays.
    EXPECT_EQ(m_db.GetGalleryPath(g), galleriesFolder() + QStringLiteral("/Moved"));
    expectLoadedIsFresh();
    // The gallery has left root 1 by now, so the root is empty when it is deleted.
    ASSERT_TRUE(m_db.DeleteRoot(1));
    EXPECT_EQ(m_db.GetCurrentRootID(), 0) << "the first remaining root becomes current";
    ASSERT_TRUE(m_db.DeleteRoot(0));
    // With no root left, the current id is -1 and the path is empty.
    EXPECT_EQ(m_db.GetCurrentRootID(), -1);
    EXPECT_EQ(m_db.GetCurrentRootPath(), QString());
}

TEST_F(Catalogue, TooLongNamesAreRefusedAndFreeTextIsCut)
{
    GalleryRecord g;
    g.GalleryID = 1;
    g.SeqNumber = 1;
    // One character over the limit; the insert further down shows that 100 are accepted. A refusal
    // shows one message and changes neither the list nor the file.
    g.Name = QString(101, QLatin1Char('n'));
    EXPECT_FALSE(m_db.InsertGallery(g));
    EXPECT_EQ(m_boxes.calls().size(), 1);
    EXPECT_TRUE(m_db.Galleries().empty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Galleries")), 0);

    g.Name = QString(100, QLatin1Char('n'));
    // 254 characters and then a character outside the basic plane: the cut
    // keeps the pair whole or drops it whole.
    g.Description = QString(254, QLatin1Char('d')) + QString::fromUtf8("😀😀");
    g.Category = QString::fromUtf8("é").repeated(60);
    ASSERT_TRUE(m_db.InsertGallery(g));
    const auto& loaded = m_db.Galleries().back();
    // The limit of 255 counts characters, not UTF-16 units: 254 letters and one emoji fit,
    // although the emoji takes two units and the QString is 256 long. The second emoji is dropped
    // whole.
    EXPECT_EQ(loaded.Description, QString(254, QLatin1Char('d')) + QString::fromUtf8("😀"));
    EXPECT_EQ(loaded.Category, QString::fromUtf8("é").repeated(50));
    // The list in memory must hold the cut texts too. Had it kept the full ones, it would differ
    // from the file until the next start.
    expectLoadedIsFresh();

    // The slash and 255 letters make 256 characters. A path is refused like a name and not cut, as
    // a shortened path would point somewhere else.
    EXPECT_FALSE(m_db.InsertGalleryRoot(QLatin1Char('/') + QString(255, QLatin1Char('r'))));
    EXPECT_EQ(m_db.Roots().size(), 1u);
}

TEST_F(Catalogue, DefaultsRoundTripWithYesAsMinusOne)
{
    GalleryDefaults d;
    // Published, ImagesPage and Proof are set to other values than a new file holds (yes, 1 and
    // -1), so a save that does nothing can't pass.
    d.Published = false;
    d.GalType = QStringLiteral("Wedding");
    d.Category = QStringLiteral("People");
    d.Security = true;
    d.Pwd = QStringLiteral("secret");
    d.Searchable = true;
    d.ShowCaption = true;
    d.ImagesPage = 12;
    d.Background = 3;
    d.Proof = 2;
    ASSERT_TRUE(m_db.SaveGalleryDefaults(d));
    EXPECT_EQ(m_db.Defaults(), d);
    expectLoadedIsFresh();
    EXPECT_EQ(scalar(QStringLiteral("SELECT Security FROM GalleryDefaultSettings")), -1);
}

TEST_F(Catalogue, FailedStatementShowsSqliteTextAndLoadedListStays)
{
    addGallery(QStringLiteral("Kept"));
    // Dropped through another connection while m_db is open, so the next load runs into it.
    ASSERT_TRUE(raw()->exec(QStringLiteral("DROP TABLE GalleryImages")));
    EXPECT_FALSE(m_db.LoadGalleries()) << "the image count fails";
    ASSERT_EQ(m_boxes.calls().size(), 1);
    const auto& box = m_boxes.calls()[0];
    EXPECT_TRUE(box.text.contains(QStringLiteral("no such table: GalleryImages"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Error: 0x"))) << box.text.toStdString();
    EXPECT_EQ(box.flags, zel::ui::MB_ICONEXCLAMATION);
    // The text in the box is also kept for callers to ask for later.
    EXPECT_EQ(m_db.GetLastErrorText(), box.text);
    EXPECT_EQ(m_db.Galleries().size(), 1u) << "rows read before the failed count stay loaded";
}

TEST_F(Catalogue, SecondOpenClosesTheFirst)
{
    addGallery(QStringLiteral("One"));
    TempFolder other;
    const QString otherPath = other.file(QStringLiteral("ZEL.MDB"));
    QString why;
    ASSERT_TRUE(zel::store::CreateCatalogueFile(otherPath, &why));
    ASSERT_TRUE(m_db.Open(otherPath));
    int id = 0, seq = 0;
    ASSERT_TRUE(m_db.GetNextGalleryIDs(id, seq));
    // The first file already holds gallery 1, so an answer from there would be 2.
    EXPECT_EQ(id, 1) << "the statements now run on the second file";
}

// ---- The start-up chain --------------------------------------------------

class StartupChain : public CatalogueFixture
{
protected:
    // Runs the chain the way start-up does and returns the texts of its messages. m_db is closed
    // first, so the chain is not sharing the file with it, and earlier messages are cleared, so
    // the result holds the chain's own.
    QStringList run(const QString& dbPath)
    {
        m_db.Close();
        m_boxes.clear();
        m_result = zel::store::RunDatabaseChain(dbPath, galleriesFolder());
        return m_boxes.texts();
    }
    // Null when the chain failed. A new run replaces it and so destroys the database of the run
    // before.
    std::unique_ptr<CZELDB> m_result;
};

TEST_F(StartupChain, GoodFileLoadsEverything)
{
    addGallery(QStringLiteral("First"));
    addGallery(QStringLiteral("Second"));
    EXPECT_TRUE(run(path()).isEmpty());
    ASSERT_TRUE(m_result);
    ASSERT_EQ(m_result->Galleries().size(), 2u);
    EXPECT_EQ(m_result->Galleries()[0].Name, QStringLiteral("First"));
    EXPECT_EQ(m_result->GetCurrentRootID(), 0);
}

TEST_F(StartupChain, EachFailureShowsItsMessageAndLeavesNoDatabase)
{
    struct Case
    {
        const char* what;
        QString dbPath;
        QString sabotage;
        QString lastMessage;
        // How many boxes the chain shows. With a dropped table there are two, and the last one is
        // the chain's own text. A wrong version gives one, because reading it works and only the
        // value is refused.
        int messages;
    };
    const Case cases[] = {
        {"empty path", QString(), QString(), zel::store::DatabaseNotFoundText(), 1},
        {"missing file", m_dir.file(QStringLiteral("nothing.mdb")), QString(),
         zel::store::DatabaseNotFoundText(), 2},
        {"version 4", path(), QStringLiteral("UPDATE Version SET Version=4"),
         zel::store::DatabaseVersionText(), 1},
        {"version 6", path(), QStringLiteral("UPDATE Version SET Version=6"),
         zel::store::DatabaseVersionText(), 1},
        {"no version table", path(), QStringLiteral("DROP TABLE Version"), zel::store::DatabaseVersionText(),
         2},
        {"galleries unreadable", path(), QStringLiteral("DROP TABLE Galleries"),
         zel::store::DatabaseLoadText(), 2},
        {"defaults unreadable", path(), QStringLiteral("DROP TABLE GalleryDefaultSettings"),
         zel::store::DatabaseLoadText(), 2},
    };
    const QByteArray jet = QByteArray("\0\x01\0\0Standard Jet DB\0", 20) + QByteArray(4000, '\x5a');
    {
        QFile f(m_dir.file(QStringLiteral("jet.mdb")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jet);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        QString dbPath = c.dbPath;
        // path() in the table only marks the cases that need a good catalogue. Each of them gets a
        // new file in its own folder and damages that one, so no damage carries over to the next
        // case.
        if (dbPath == path()) {
            dbPath = dir.file(QStringLiteral("ZEL.MDB"));
            QString why;
            ASSERT_TRUE(zel::store::CreateCatalogueFile(dbPath, &why));
            QString error;
            // The connection is a temporary and closes at the end of the statement, before the
            // chain opens the file.
            ASSERT_TRUE(zel::db::Connection::open(dbPath, &error)->exec(c.sabotage));
        }
        const QStringList texts = run(dbPath);
        EXPECT_FALSE(m_result);
        ASSERT_EQ(texts.size(), c.messages) << texts.join(QStringLiteral(" | ")).toStdString();
        // Only the last message is compared; the one before it, where there is one, may have any
        // text.
        EXPECT_EQ(texts.last(), c.lastMessage);
    }
    QFile f(m_dir.file(QStringLiteral("jet.mdb")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), jet) << "a file that is not a catalogue is left as it was";
    EXPECT_FALSE(QFileInfo::exists(m_dir.file(QStringLiteral("jet.mdb-wal"))));
}

// ---- First run -------------------------------------------------------------

TEST(FirstRun, CreatesCatalogueAndFolderOnceAndNeverOverwrites)
{
    TestEnvironment::freshRegistry();
    TempFolder data;
    // Set before PrepareFirstRun(), which puts the catalogue below this folder, as the path
    // checked next shows.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
    MessageBoxRecorder boxes;

    QString report;
    ASSERT_TRUE(zel::store::PrepareFirstRun(&report)) << report.toStdString();
    const QString dbPath = data.path() + QStringLiteral("/haldorin/ZEL.MDB");
    EXPECT_EQ(zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("DB")), dbPath);
    const QString galleries =
        zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("GALLERIES"));
    EXPECT_EQ(galleries, qEnvironmentVariable("HOME") + QStringLiteral("/Pictures/Galleries"));
    EXPECT_TRUE(QFileInfo(galleries).isDir());

    // The catalogue opens at start-up and gets root 0 for the folder.
    {
        // The block closes the database before the second first run. The gallery added here is the
        // mark that tells a kept file from a new one.
        auto db = zel::store::RunDatabaseChain(dbPath, galleries);
        ASSERT_TRUE(db);
        GalleryRecord g;
        g.GalleryID = 1;
        g.Name = QStringLiteral("Mine");
        ASSERT_TRUE(db->InsertGallery(g));
    }
    // Settings lost, catalogue kept: the next first run keeps the file.
    zel::profile::DeleteProfileEntry(QStringLiteral("Settings"), QStringLiteral("DB"));
    // Only the DB entry is gone, the file is still there. The call has to write the entry again
    // and leave the file alone, and the one gallery counted below proves that it did.
    ASSERT_TRUE(zel::store::PrepareFirstRun(&report)) << report.toStdString();
    EXPECT_EQ(zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("DB")), dbPath);
    auto db = zel::store::RunDatabaseChain(dbPath, galleries);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->Galleries().size(), 1u);

    // The service's time-outs fit a large photo on a slow line: the upload's
    // reply wait is long enough for the service to store it.
    const auto timeout = [](const char* name) {
        // A missing entry reads as 0, which fails the lower bounds below, so they also check that
        // the first run wrote the values.
        return zel::profile::GetProfileInt(QStringLiteral("Settings"), QString::fromLatin1(name), 0);
    };
    for (const char* name : {"InetTM_LConnect", "InetTM_LSend", "InetTM_SConnect", "InetTM_SSend", "InetTM_SRecv"})
        EXPECT_GE(timeout(name), 30000) << name;
    EXPECT_GE(timeout("InetTM_LRecv"), 60000);

    // Values the user chose are left alone.
    zel::profile::WriteProfileString(QStringLiteral("Settings"), QStringLiteral("DB"),
                                     QStringLiteral("/elsewhere/X.MDB"));
    // 5000 is far below the 60000 that the first run guarantees, so finding it unchanged shows
    // that an existing value is kept even when it is smaller.
    zel::profile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("InetTM_LRecv"), 5000);
    ASSERT_TRUE(zel::store::PrepareFirstRun(&report));
    EXPECT_EQ(zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("DB")),
              QStringLiteral("/elsewhere/X.MDB"));
    EXPECT_EQ(timeout("InetTM_LRecv"), 5000);
    EXPECT_TRUE(boxes.calls().isEmpty());
}

} // namespace
