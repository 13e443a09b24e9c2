// Gallery creation and the gallery roots on a real catalogue and real
// folders, with the machine described by a fixture mount table.

#include "core/util/Files.h"
#include "core/util/Texts.h"
#include "platform/shell/Mounts.h"
#include "tests/store/db/CatalogueFixture.h"
#include "ui/galleries/GalleryCreation.h"
#include "ui/galleries/GalleryRoots.h"

// Qt
#include <QFile>
#include <QFileInfo>
#include <QUrl>

// Test
#include <gtest/gtest.h>

// System
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace zel::galleries;

// This stands in the global namespace, where QString lives, because GoogleTest finds PrintTo by
// argument-dependent lookup. A failed comparison then shows the quoted text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The helper returns void because the ASSERT macros need that. A failed open leaves only this
// helper, so the calling test is marked failed but runs on. The parent folder must exist already,
// since QFile does not make it, and a file already at the path is truncated.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Galleries : public zel::test::CatalogueFixture
{
protected:
    void SetUp() override
    {
        // The table goes in before the base SetUp, so whatever that does already runs under it.
        // mountTable() reads m_dir, which must therefore have its path before this line.
        zel::shell::setMountTableOverride(mountTable().toUtf8());
        CatalogueFixture::SetUp();
    }
    void TearDown() override
    {
        // The override and the environment variable both outlive the fixture object, so they are
        // cleared here. This also covers a test that a failed ASSERT left before its own unsetenv.
        zel::shell::setMountTableOverride(std::nullopt);
        ::unsetenv("ZEL_FAULT_POINT");
    }
    virtual QString mountTable() const
    {
        // One arg() call fills all three %1 markers with the test folder. With a test folder of
        // /tmp/t, /tmp/t/net counts as a cifs share, /tmp/t/ram as tmpfs and /tmp/t/cd as a
        // read-only disc, while other paths fall under the ext4 line for the root directory.
        return QStringLiteral("/dev/zeltest1 / ext4 rw 0 0\n"
                              "//srv/share %1/net cifs rw 0 0\n"
                              "tmpfs %1/ram tmpfs rw 0 0\n"
                              "/dev/sr0 %1/cd iso9660 ro 0 0\n")
            .arg(m_dir.path());
    }

    // A second root with its folder; returns its id.
    int addRoot(const QString& name)
    {
        // The name may have several levels: "parent/empty" makes both folders, but only the inner
        // one becomes a root.
        const QString folder = m_dir.file(name);
        QDir().mkpath(folder);
        // Inserting a root also makes it the current one, which is how its id can be read back
        // below. The former current root is then restored, so later addGallery calls still land
        // where the test expects them.
        const int current = m_db.GetCurrentRootID();
        EXPECT_TRUE(m_db.InsertGalleryRoot(folder));
        const int id = m_db.GetCurrentRootID();
        m_db.SetCurrentRoot(current);
        return id;
    }

    // The profile dialog answered with a name (and optionally a root).
    GalleryHost host(const QString& name, int root = -2)
    {
        // The callbacks write into the fixture's members through the captured this, so a host must
        // not outlive its test. canLeaveContent stays unset here, and a test that needs it sets it
        // itself.
        GalleryHost h;
        h.editProfile = [this, name, root](GalleryRecord& g, int& rootId, GalleryDefaults&) {
            ++profiles;
            g.Name = name;
            g.ImagesPage = 0;
            // The default -2 means that the dialog leaves the offered root alone. It differs from
            // 0, which is a usable root id, and from -1, which the move checks take as no root
            // chosen.
            if (root != -2)
                rootId = root;
            return true;
        };
        h.setGalleriesFolder = [this](const QString& path) { galleriesSetting = path; };
        h.addToPanel = [this](int id) { panel << id; };
        h.selectGallery = [this](int id) { selected = id; };
        return h;
    }

    // A gallery the service knows, deleted here: its row waits for the sync.
    void softDelete(int id)
    {
        // The statement goes straight to the database. With UpdateOperation at 0, DeleteGallery is
        // expected to keep the row instead of removing it, and the count below proves that before
        // a test builds on it.
        raw()
            ->prepare(QString("UPDATE Galleries SET UpdateOperation=0 WHERE GalleryID=%1").arg(id))
            .execute();
        ASSERT_TRUE(m_db.DeleteGallery(id, false));
        ASSERT_EQ(scalar(QString("SELECT COUNT(*) FROM Galleries WHERE GalleryID=%1").arg(id)), 1);
    }

    int profiles = 0;
    QString galleriesSetting;
    QList<int> panel;
    // The value -1 shows that selectGallery has not been called.
    int selected = -1;
};

} // namespace

TEST_F(Galleries, NameChecksTrimAndRefuseWithTheirTexts)
{
    // This gallery is what "sUMMER" collides with further down, which shows that loaded names are
    // compared without regard to case.
    addGallery(QStringLiteral("Summer"));
    struct Case
    {
        QString name;
        int code;
        QString trimmed;
    };
    // Trimming comes before the checks and is kept even when the name is refused: "  Trip  "
    // passes as "Trip", while three spaces shrink to nothing and give GalleryNameEmpty.
    const std::vector<Case> cases = {
        {"  Trip  ", GalleryNameOk, "Trip"},     {"   ", GalleryNameEmpty, ""},
        {"CON", GalleryNameReserved, "CON"},     {"Lpt3", GalleryNameReserved, "Lpt3"},
        {"..", GalleryNameReserved, ".."},       {"com5", GalleryNameOk, "com5"},
        {"sUMMER", GalleryNameLoaded, "sUMMER"},
    };
    for (const auto& c : cases) {
        QString name = c.name;
        EXPECT_EQ(CheckGalleryName(name, m_db), c.code) << c.name.toStdString();
        EXPECT_EQ(name, c.trimmed);
    }
    // The bad character stands between two letters, so trimming cannot remove it before the check:
    // for the colon the name is "a:b".
    for (QChar bad : QStringLiteral("\\/:*?\"<>|")) {
        QString name = QStringLiteral("a") + bad + QStringLiteral("b");
        EXPECT_EQ(CheckGalleryName(name, m_db), GalleryNameBadCharacter) << name.toStdString();
    }
    EXPECT_EQ(GalleryNameMessage(GalleryNameLoaded, "x"),
              "Gallery x already exists. Please select another name");
}

TEST_F(Galleries, CreateMakesFolderRowPanelEntryAndSelects)
{
    ASSERT_TRUE(CreateGallery(m_db, host("Trip"), true));
    const GalleryRecord* g = m_db.GetGalleryByName("Trip");
    ASSERT_TRUE(g);
    EXPECT_TRUE(QFileInfo(galleriesFolder() + "/Trip").isDir());
    // A gallery made through the dialog gets type 0, while one found by batch creation gets type
    // 1.
    EXPECT_EQ(g->CreationType, 0);
    EXPECT_GT(g->CreationTime, 0);
    EXPECT_EQ(panel, QList<int>{g->GalleryID});
    EXPECT_EQ(selected, g->GalleryID);
    EXPECT_TRUE(m_boxes.calls().isEmpty());
    expectLoadedIsFresh();
}

TEST_F(Galleries, BusyViewRefusesSilently)
{
    GalleryHost h = host("Trip");
    // The view is asked before the dialog opens, so a refusal leaves the profiles counter at 0 and
    // shows no message box.
    h.canLeaveContent = [] { return false; };
    EXPECT_FALSE(CreateGallery(m_db, h, true));
    EXPECT_EQ(profiles, 0);
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

TEST_F(Galleries, DefaultsAreWrittenOnlyWhenChanged)
{
    // A save writes UpdateOperation 0: a marked row shows whether it was written.
    auto mark = [this] { raw()->prepare("UPDATE GalleryDefaultSettings SET UpdateOperation=5").execute(); };
    // A result of 1 means that the marked row was left alone, and 0 means that a save replaced the
    // mark.
    auto untouched = [this] {
        return scalar("SELECT COUNT(*) FROM GalleryDefaultSettings WHERE UpdateOperation=5");
    };
    auto withProof = [this](const QString& name) {
        GalleryHost h = host(name);
        // The original callback is copied before h.editProfile is replaced, and the new lambda
        // holds that copy. It can thus fill in the name first and then add the Proof value.
        const auto answer = h.editProfile;
        h.editProfile = [answer](GalleryRecord& g, int& r, GalleryDefaults& d) {
            answer(g, r, d);
            g.Proof = 3;
            return true;
        };
        return h;
    };
    mark();
    // Proof moves to 3 here, so the defaults are saved and the mark disappears. The second gallery
    // brings the same values, so nothing is saved and its mark survives, giving a count of 1.
    ASSERT_TRUE(CreateGallery(m_db, withProof("One"), false));
    EXPECT_EQ(m_db.Defaults().Proof, 3);
    EXPECT_EQ(m_db.Defaults().ImagesPage, 0);
    EXPECT_EQ(untouched(), 0);
    mark();
    ASSERT_TRUE(CreateGallery(m_db, withProof("Two"), false));
    EXPECT_EQ(untouched(), 1);
}

TEST_F(Galleries, NameClashesAndFolderFailures)
{
    // The name can be taken in three ways, each with its own message: by a loaded gallery, by a
    // deleted row that still waits for the sync, and by a folder on disk that has no row.
    const int summer = addGallery("Summer");
    const int old = addGallery("Old");
    softDelete(old);
    QDir().mkpath(galleriesFolder() + "/Stray"); // a folder without a row

    EXPECT_FALSE(CreateGallery(m_db, host("Summer"), true));
    EXPECT_EQ(m_boxes.texts().last(), "You already have gallery 'Summer'");
    EXPECT_FALSE(CreateGallery(m_db, host("Old"), true));
    EXPECT_EQ(m_boxes.texts().last(),
              "Gallery 'Old' exists on Velmora yet.\nPlease synchronize with Velmora, and then repeat");
    EXPECT_FALSE(CreateGallery(m_db, host("Stray"), true));
    // No row knows this name, so the refusal comes from making the folder, and the box shows the
    // system's text for EEXIST.
    EXPECT_EQ(m_boxes.texts().last(), GetErrorText(EEXIST));
    // The mask 0xF0 keeps only the icon part of the message box flags, so the choice of buttons
    // does not matter to the comparison.
    EXPECT_EQ(m_boxes.calls().last().flags & 0xF0, unsigned(zel::ui::MB_ICONINFORMATION));
    // The root's folder itself has gone: one mkdir, no chain.
    const int gone = addRoot("gone");
    ASSERT_TRUE(QDir(m_dir.file("gone")).removeRecursively());
    EXPECT_FALSE(CreateGallery(m_db, host("Fresh", gone), true));
    EXPECT_EQ(m_boxes.texts().last(), GetErrorText(ENOENT));
    EXPECT_FALSE(QFileInfo(m_dir.file("gone")).exists());
    EXPECT_TRUE(panel.isEmpty());
    // Only Summer is loaded. Old still has its row in the database but no longer counts among the
    // galleries, and the failed attempts added none.
    EXPECT_EQ(m_db.Galleries().size(), 1u);
    EXPECT_TRUE(m_db.GetGallery(summer));
}

TEST_F(Galleries, ChosenRootBecomesCurrentEvenWhenTheNameFails)
{
    addGallery("Summer");
    const int second = addRoot("second");
    // The root picked in the dialog is applied before the name is checked. The call returns false
    // for the name, yet the current root and the galleries folder setting have already moved to
    // the second root.
    EXPECT_FALSE(CreateGallery(m_db, host("Summer", second), true));
    EXPECT_EQ(m_db.GetCurrentRootID(), second);
    EXPECT_EQ(galleriesSetting, m_dir.file("second"));
    ASSERT_TRUE(CreateGallery(m_db, host("Winter", second), true));
    EXPECT_TRUE(QFileInfo(m_dir.file("second/Winter")).isDir());
}

TEST_F(Galleries, RootClassification)
{
    addGallery("Summer");
    addRoot("r");
    // The path of r2 begins with the path of root r but is not inside it, so a plain prefix
    // comparison would refuse it wrongly.
    QDir().mkpath(m_dir.file("r2"));
    QDir().mkpath(m_dir.file("r/a"));
    QDir().mkpath(m_dir.file("dot"));
    QDir().mkpath(m_dir.file("up"));
    touch(m_dir.file("dot/.keep"));
    for (const char* f : {"net/x", "ram/x", "cd/x", "empty"})
        QDir().mkpath(m_dir.file(f));
    // The links give roots and gallery folders a second path. They are refused below because the
    // check looks at where a path really leads, not at how it is spelled.
    ASSERT_EQ(::symlink(qPrintable(m_dir.file("r")), qPrintable(m_dir.file("link"))), 0);
    ASSERT_EQ(::symlink(qPrintable(galleriesFolder() + "/Summer"), qPrintable(m_dir.file("summerlink"))), 0);
    struct Case
    {
        QString path;
        bool mustBeEmpty;
        int result;
        QString message;
    };
    const QString in = "You can't create new root in old root";
    const QString local = "You can only create new root on local hard drive";
    // A result of 1 goes with an empty message, and 0 with the reason. The folder "dot" shows what
    // mustBeEmpty does: its hidden .keep file is enough to refuse it when the flag is set, and is
    // ignored when it is not. The net, ram and cd folders are ordinary ones on disk, and only the
    // mount table makes them unsuitable.
    const std::vector<Case> cases = {
        {m_dir.file("r/a"), false, 0, in},
        {m_dir.file("r2"), true, 1, ""},
        {m_dir.file("r"), false, 0, in}, // the exact root
        {m_dir.file("r/"), true, 0, in},
        {m_dir.file("up/../r"), true, 0, in},
        {m_dir.file("up/../r/new"), true, 0, in}, // not made yet
        {m_dir.file("R"), true, 0, in},           // the catalogue ignores case
        {m_dir.file("R/a"), false, 0, in},
        {m_dir.file("link"), false, 0, in},
        {m_dir.file("link/a"), false, 0, in},
        {m_dir.file("summerlink"), false, 0, in},
        {m_dir.path(), false, 0, "`" + m_dir.path() + "` holds the folder of gallery root " + galleriesFolder() + "."},
        {m_dir.file("dot"), true, 0, m_dir.file("dot") + " - not empty"},
        {m_dir.file("dot"), false, 1, ""},
        {m_dir.file("empty"), true, 1, ""},
        {m_dir.file("net/x"), true, 0, local},
        {m_dir.file("ram/x"), true, 0, local},
        {m_dir.file("cd/x"), true, 0, local},
    };
    for (const auto& c : cases) {
        // A new message for each case keeps the text of an earlier refusal from showing up in an
        // accepted one.
        QString message;
        EXPECT_EQ(ValidateRootFolder(c.path, m_db, c.mustBeEmpty, message), c.result) << c.path.toStdString();
        EXPECT_EQ(message, c.message) << c.path.toStdString();
    }
}

namespace {

RootHost rootHost(const QString& chosen, QList<int>* panel)
{
    // The folder picker is replaced by a fixed answer. The panel list is held by pointer, so it
    // must live as long as the host.
    RootHost h;
    h.browse = [chosen](const QString&, const QString&, bool) { return chosen; };
    h.addToPanel = [panel](int id) { *panel << id; };
    return h;
}

} // namespace

TEST_F(Galleries, BatchCreationResultsAndTheRememberedRoot)
{
    const int main = m_db.GetCurrentRootID();
    // A '%' with a digit in the folder's name stays as it is in the texts.
    const QString batch = m_dir.file("batch 100%2");
    for (const char* f : {"/A", "/B"})
        QDir().mkpath(batch + f);
    touch(batch + "/A/one.jpg");

    // Each direct subfolder becomes a gallery, here A and B. The current root is main again
    // afterwards, although the new root was added in between.
    CreateRoot(m_db, rootHost(batch, &panel), false);
    EXPECT_EQ(m_boxes.texts().last(), "Gallery Root " + batch + " with 2 galleries created.");
    EXPECT_EQ(m_boxes.calls().last().caption, "Information");
    EXPECT_EQ(m_db.GetCurrentRootID(), main);
    ASSERT_EQ(panel.size(), 2);
    const GalleryRecord* a = m_db.GetGalleryByName("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->CreationType, 1);
    EXPECT_EQ(m_db.GetGalleryPath(a->GalleryID), batch + "/A");
    // The picture that already lay in A is counted, so batch creation takes in existing files as
    // well as the folder.
    EXPECT_EQ(m_db.CountGalleryImages(a->GalleryID), 1);

    // The same folder again: an existing root, none added, then one, then two.
    CreateRoot(m_db, rootHost(batch, &panel), false);
    EXPECT_EQ(m_boxes.texts().last(), "Gallery Root `" + batch + "` already exists and contains galleries.");
    QDir().mkpath(batch + "/C");
    CreateRoot(m_db, rootHost(batch, &panel), false);
    EXPECT_EQ(m_boxes.texts().last(), "Gallery Root " + batch + " exists. One gallery was added.");
    QDir().mkpath(batch + "/D");
    QDir().mkpath(batch + "/E");
    CreateRoot(m_db, rootHost(batch, &panel), false);
    EXPECT_EQ(m_boxes.texts().last(), "Gallery Root " + batch + " exists. 2 galleries were added.");
    // The four runs on this folder add 2, 0, 1 and 2 galleries. Known subfolders are not reported
    // to the panel again, so it holds 5 entries.
    EXPECT_EQ(panel.size(), 5);
    EXPECT_EQ(m_db.GetCurrentRootID(), main);

    QDir().mkpath(m_dir.file("plain"));
    CreateRoot(m_db, rootHost(m_dir.file("plain"), &panel), true);
    EXPECT_EQ(m_boxes.texts().last(),
              "Gallery Root " + m_dir.file("plain") + " created. Root does not contain galleries.");
    EXPECT_EQ(m_db.Roots().size(), 3u);
    expectLoadedIsFresh();
}

TEST_F(Galleries, BatchRefusalsWriteNothing)
{
    addGallery("Taken");
    const int old = addGallery("Gone");
    softDelete(old);
    struct Case
    {
        QStringList folders;
        QString message; // %1 the chosen folder
    };
    // A single bad subfolder refuses the whole batch. In the second case A would be acceptable on
    // its own, but because of Taken it is not created either, as the gallery count after the loop
    // confirms.
    const std::vector<Case> cases = {
        {{"A/inner"}, "`%1` can contain only one level of folders with images."},
        {{"A", "Taken"}, "`%1/Taken`: subfolder name is alredy in use. Please select another name."},
        {{"Gone"},
         "`%1/Gone`: subfolder name is the same as locally deleted gallery.\nThe gallery exists on "
         "Velmora already.\nIn such situation you can not create gallery, sorry."},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own folder, case0, case1 and so on, so the subfolders of one cannot
        // affect the next.
        const QString folder = m_dir.file(QString("case%1").arg(n++));
        for (const QString& f : c.folders)
            QDir().mkpath(folder + "/" + f);
        CreateRoot(m_db, rootHost(folder, &panel), false);
        EXPECT_EQ(m_boxes.texts().last(), c.message.arg(folder));
        EXPECT_EQ(m_boxes.calls().last().caption, "Error");
    }
    // This folder was never made, so it is refused before there are subfolders to look at.
    CreateRoot(m_db, rootHost(m_dir.file("nothing"), &panel), false);
    EXPECT_EQ(m_boxes.texts().last(), "`" + m_dir.file("nothing") + "` - can not be used as a folder.");
    EXPECT_EQ(m_db.Roots().size(), 1u);
    EXPECT_EQ(m_db.Galleries().size(), 1u);
    EXPECT_TRUE(panel.isEmpty());
    // The loaded roots are checked above and the table itself here, so a row written without being
    // loaded would show up too.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GalleryRoots"), 1);
}

TEST_F(Galleries, RootAndGalleryFoldersNeverNest)
{
    const int summer = addGallery("Summer");
    // Batch creation on the parent of an empty root would make that root's
    // folder a gallery.
    const int empty = addRoot("parent/empty");
    CreateRoot(m_db, rootHost(m_dir.file("parent"), &panel), false);
    EXPECT_EQ(m_boxes.texts().last(), "`" + m_dir.file("parent") + "` holds the folder of gallery root " +
                                          m_dir.file("parent/empty") + ".");
    // A subfolder that is a link to another gallery's folder.
    QDir().mkpath(m_dir.file("batch/Fresh"));
    // Fresh alone would make a valid gallery. Other leads into the folder of Summer, and two
    // galleries would then share the same files, so the whole batch is refused and the panel stays
    // empty.
    ASSERT_EQ(::symlink(qPrintable(galleriesFolder() + "/Summer"), qPrintable(m_dir.file("batch/Other"))), 0);
    CreateRoot(m_db, rootHost(m_dir.file("batch"), &panel), false);
    EXPECT_EQ(m_boxes.texts().last(), "`" + m_dir.file("batch/Other") + "` lies inside the folder of gallery root " +
                                          galleriesFolder() + ".");
    EXPECT_TRUE(panel.isEmpty());
    EXPECT_EQ(m_db.Roots().size(), 2u);
    EXPECT_EQ(m_db.Galleries().size(), 1u);

    // A catalogue that already nests (written before these checks): a root
    // inside the galleries folder whose folder has gone.
    ASSERT_TRUE(m_db.InsertGalleryRoot(galleriesFolder() + "/Autumn"));
    // Inserting made the nested root current. The next line goes back to root 0, whose folder is
    // galleriesFolder(), so the new gallery Autumn would fall exactly on the nested root's folder.
    const int nested = m_db.GetCurrentRootID();
    m_db.SetCurrentRoot(0);
    EXPECT_FALSE(CreateGallery(m_db, host("Autumn", 0), true));
    EXPECT_EQ(m_boxes.texts().last(),
              "`" + galleriesFolder() + "/Autumn` is the folder of gallery root " + galleriesFolder() + "/Autumn.");
    EXPECT_FALSE(QFileInfo(galleriesFolder() + "/Autumn").exists());
    // Deleting a root that holds another root's folder would take it along.
    const int outer = addRoot("parent");
    EXPECT_EQ(CheckRootDelete(m_db, 1, outer), "`" + m_dir.file("parent") + "` holds the folder of gallery root " +
                                                   m_dir.file("parent/empty") +
                                                   ". The root folder can not be deleted.");
    // Only the outer root is held back. Deleting the inner one takes no other root's folder with
    // it.
    EXPECT_EQ(CheckRootDelete(m_db, 1, empty), "");
    // Moving a gallery into a root where its new folder is another root's.
    EXPECT_EQ(CheckGalleryMove(m_db, {summer}, outer, [](int) { return false; }), "");
    // The gallery is named like the inner root's folder, so its target would be parent/empty.
    // While that folder exists, the refusal is about the existing folder. Once it is removed, the
    // root's entry in the catalogue still blocks the move.
    const int a = addGallery("empty");
    EXPECT_EQ(CheckGalleryMove(m_db, {a}, outer, [](int) { return false; }),
              m_dir.file("parent/empty") + " already exists. The gallery can not be moved there.");
    QDir(m_dir.file("parent/empty")).removeRecursively();
    EXPECT_EQ(CheckGalleryMove(m_db, {a}, outer, [](int) { return false; }),
              "`" + m_dir.file("parent/empty") + "` is the folder of gallery root " + m_dir.file("parent/empty") + ".");
    (void)nested;
}

TEST_F(Galleries, MoveRefusalsInTheirOrder)
{
    const int a = addGallery("A");
    const int b = addGallery("B");
    const int main = m_db.GetCurrentRootID();
    const int other = addRoot("other");
    // B clashes with this folder in the calls that move a and b together. The locked calls still
    // report the upload, which shows that the lock is checked before the target folders.
    QDir().mkpath(m_dir.file("other/B")); // a folder of the name waits there
    auto none = [](int) { return false; };
    EXPECT_EQ(CheckGalleryMove(m_db, {}, other, none), "Please select gallery.");
    EXPECT_EQ(CheckGalleryMove(m_db, {a}, -1, none), "Please select new root folder.");
    // With one gallery locked the message names it, and with both locked it speaks of a gallery
    // without a name.
    EXPECT_EQ(CheckGalleryMove(m_db, {a, b}, other, [&](int id) { return id == a; }),
              "There is running uploading process for gallery A. It is locked untill the process ended.");
    EXPECT_EQ(CheckGalleryMove(m_db, {a, b}, other, [](int) { return true; }),
              "There is running uploading process for a gallery. It is locked untill the process ended.");
    EXPECT_EQ(CheckGalleryMove(m_db, {a}, main, none),
              "Specified new root folder is already in use. Please choose another root folder.");
    // A could move, but the clash of B refuses the whole selection. Moving A alone passes below.
    EXPECT_EQ(CheckGalleryMove(m_db, {a, b}, other, none),
              m_dir.file("other/B") + " already exists. The gallery can not be moved there.");
    EXPECT_EQ(CheckGalleryMove(m_db, {a}, other, none), "");
    EXPECT_EQ(GalleryMoveQuestion(1, "/x"), "Are you sure you want to move selected gallery to\n\t/x?");
    EXPECT_EQ(GalleryMoveQuestion(2, "/x"), "Are you sure you want to move selected galleries to\n\t/x?");
}

TEST_F(Galleries, MoveCarriesTheFolderThenTheRow)
{
    const int a = addGallery("A");
    touch(m_db.GetGalleryPath(a) + "/one.jpg", "picture");
    // This root lies in the same test folder as the old one, so the first move can be a plain
    // rename.
    const int other = addRoot("other");
    QString error;
    ASSERT_TRUE(MoveGalleryToRoot(m_db, a, other, error)) << error.toStdString();
    EXPECT_EQ(m_db.GetGalleryPath(a), m_dir.file("other/A"));
    EXPECT_TRUE(QFileInfo(m_dir.file("other/A/one.jpg")).isFile());
    EXPECT_FALSE(QFileInfo(galleriesFolder() + "/A").exists());
    EXPECT_EQ(scalar(QString("SELECT RootID FROM Galleries WHERE GalleryID=%1").arg(a)), other);

    // Across file systems (the rename refused): a verified copy, times kept.
    const int b = addGallery("B");
    touch(m_db.GetGalleryPath(b) + "/two.jpg", "second");
    // The time is read before the move because the source is gone afterwards. The comparison is in
    // whole seconds, so finer parts may be lost in the copy.
    const QDateTime stamp = QFileInfo(m_db.GetGalleryPath(b) + "/two.jpg").lastModified();
    ::setenv("ZEL_FAULT_POINT", "move.rename:exdev", 1);
    ASSERT_TRUE(MoveGalleryToRoot(m_db, b, other, error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(m_dir.file("other/B/two.jpg")).lastModified().toSecsSinceEpoch(),
              stamp.toSecsSinceEpoch());
    EXPECT_FALSE(QFileInfo(galleriesFolder() + "/B").exists());

    // A copy that fails: folder and row stay together at the old place.
    const int c = addGallery("C");
    touch(m_db.GetGalleryPath(c) + "/three.jpg", "third");
    ::setenv("ZEL_FAULT_POINT", "move.rename:exdev,transfer.write:eio", 1);
    // Both faults are active: the rename is refused, so the move turns to copying, and then the
    // write fails. The unfinished copy must be gone from the new root, with the source and the row
    // as they were.
    EXPECT_FALSE(MoveGalleryToRoot(m_db, c, other, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(m_db.GetGallery(c)->RootID, m_db.GetCurrentRootID());
    EXPECT_TRUE(QFileInfo(galleriesFolder() + "/C/three.jpg").isFile());
    EXPECT_FALSE(QFileInfo(m_dir.file("other/C")).exists());
    ::unsetenv("ZEL_FAULT_POINT");
    expectLoadedIsFresh();
}

TEST_F(Galleries, MoveOntoAnotherFileSystemWhenThereIsOne)
{
    // /dev/shm is a tmpfs on most machines: a real EXDEV.
    struct stat here
    {
    }, shm{};
    // The test needs a writable /dev/shm on a device other than the test folder's. Without one, a
    // rename would simply succeed and the copy would not be exercised, so the test is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(qPrintable(m_dir.path()), &here) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move onto";
    zel::test::TempFolder unused;
    // QTemporaryDir replaces the XXXXXX with a unique ending and removes the folder and its
    // contents when it goes out of scope.
    QTemporaryDir shmDir(QStringLiteral("/dev/shm/zelmove-XXXXXX"));
    ASSERT_TRUE(shmDir.isValid());
    const int a = addGallery("A");
    touch(m_db.GetGalleryPath(a) + "/one.jpg", "picture");
    // The gallery had to be added first, because this line makes the new root current and later
    // galleries would go into it.
    ASSERT_TRUE(m_db.InsertGalleryRoot(shmDir.path()));
    const int shmRoot = m_db.GetCurrentRootID();
    QString error;
    ASSERT_TRUE(MoveGalleryToRoot(m_db, a, shmRoot, error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(shmDir.path() + "/A/one.jpg").isFile());
    EXPECT_FALSE(QFileInfo(galleriesFolder() + "/A").exists());
}

TEST_F(Galleries, DeleteRootRefusalsAndTheGalleriesFolder)
{
    const int main = m_db.GetCurrentRootID();
    // There is only one root so far, and this refusal comes before the one about the main root,
    // which the same root gets below once others exist.
    EXPECT_EQ(CheckRootDelete(m_db, 1, main), "You can not delete last gallery root.");
    const int full = addRoot("full");
    const int empty = addRoot("empty");
    touch(m_dir.file("empty/$$$_ZEL_TNS.$$$")); // the program's own
    m_db.SetCurrentRoot(full);
    addGallery("G");
    // The second argument is the number of selected roots, and anything but 1 is refused even
    // though this root could be deleted.
    EXPECT_EQ(CheckRootDelete(m_db, 0, empty), "Please select only one root folder.");
    EXPECT_EQ(CheckRootDelete(m_db, 2, empty), "Please select only one root folder.");
    EXPECT_EQ(CheckRootDelete(m_db, 1, full),
              "You can delete root folder only if it does not contain galleries.");
    EXPECT_EQ(CheckRootDelete(m_db, 1, main), "You are not allowed to delete main root folder.");
    EXPECT_EQ(CheckRootDelete(m_db, 1, empty), "");
    EXPECT_EQ(CountRootGalleries(m_db, full), 1);

    // The root to be deleted is made current on purpose, so the test can see the current root fall
    // back to the first one left.
    m_db.SetCurrentRoot(empty);
    // The only file in the folder belongs to the program, so the question has no list of user
    // entries and the deletion below shows no box.
    EXPECT_EQ(RootDeleteQuestion(m_dir.file("empty"), RootFolderUserEntries(m_dir.file("empty"))),
              "Are you sure you want to delete root folder\n" + m_dir.file("empty") + " ?\n");
    ASSERT_TRUE(DeleteGalleryRoot(m_db, empty));
    EXPECT_FALSE(QFileInfo(m_dir.file("empty")).exists());
    EXPECT_TRUE(m_boxes.calls().isEmpty()) << m_boxes.texts().join('\n').toStdString();
    EXPECT_EQ(m_db.GetCurrentRootID(), main); // the first remaining root
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GalleryRoots"), 2);
    // This path matches no root that is left, so it is replaced by the current root's folder and
    // the call returns true. The upper-case form of an existing root's path still matches, so it
    // is left alone and the call returns false.
    QString folder = m_dir.file("EMPTY");
    EXPECT_TRUE(GalleriesFolderFollowsRoot(m_db, folder));
    EXPECT_EQ(folder, galleriesFolder());
    folder = galleriesFolder().toUpper();
    EXPECT_FALSE(GalleriesFolderFollowsRoot(m_db, folder));
    expectLoadedIsFresh();
}

namespace {

// The desktop's trash of the test: XDG_DATA_HOME points into the test's own
// folder, so the user's trash is never touched.
class TrashFixture : public Galleries
{
protected:
    void SetUp() override
    {
        Galleries::SetUp();
        // The old value is kept because the environment belongs to the whole process. An unset
        // variable comes back as an empty one, which the XDG base directory rules treat alike.
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.file("data").toUtf8());
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_oldData);
        Galleries::TearDown();
    }
    QString trash(const QString& name) const { return m_dir.file("data/Trash/" + name); }
    QByteArray m_oldData;
};

} // namespace

TEST_F(TrashFixture, DeletingARootTrashesTheUsersFilesNeverUnlinksThem)
{
    const int root = addRoot("shoot");
    touch(m_dir.file("shoot/notes.txt"), "my notes");
    QDir().mkpath(m_dir.file("shoot/raw"));
    touch(m_dir.file("shoot/raw/IMG_0001.CR2"), "raw bytes");
    touch(m_dir.file("shoot/$$$_ZEL_TNS.$$$"));
    // Only the top level is listed: the folder raw appears once with a trailing slash and its
    // picture is not named. The program's own file is left out.
    const QStringList entries = RootFolderUserEntries(m_dir.file("shoot"));
    EXPECT_EQ(entries, (QStringList{"notes.txt", "raw/"}));
    EXPECT_EQ(RootDeleteQuestion(m_dir.file("shoot"), entries),
              "Are you sure you want to delete root folder\n" + m_dir.file("shoot") +
                  " ?\n\nThe folder also holds files and folders that are not the program's own:\n\tnotes.txt\n"
                  "\traw/\nThey will be moved to the trash with the folder.\n");

    ASSERT_TRUE(DeleteGalleryRoot(m_db, root));
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("shoot")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GalleryRoots"), 1);
    QFile notes(trash("files/shoot/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "my notes");
    EXPECT_TRUE(QFileInfo(trash("files/shoot/raw/IMG_0001.CR2")).isFile());
    // The program's own file is removed rather than trashed, so a restored folder holds only what
    // the user put there.
    EXPECT_FALSE(QFileInfo::exists(trash("files/shoot/$$$_ZEL_TNS.$$$")));
    // The desktop puts it back from where the info file says it was.
    QFile info(trash("info/shoot.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    // The trash format stores the original path percent-encoded, with the slashes kept as they
    // are.
    EXPECT_TRUE(info.readAll().contains("Path=" + QUrl::toPercentEncoding(m_dir.file("shoot"), "/")));
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.texts().last(),
              "The root folder " + m_dir.file("shoot") +
                  " held files and folders of yours:\n\tnotes.txt\n\traw/\nIt was moved to the trash with them, "
                  "from where it can be restored:\n\t" +
                  trash("files/shoot"));

    // No trash to take it: the folder stays with what it holds.
    const int second = addRoot("second");
    touch(m_dir.file("second/notes.txt"), "kept");
    touch(m_dir.file("blocked"), "a file where the trash would be");
    // The data folder would now lie below a regular file, so no trash can be created there.
    // TearDown restores the variable.
    qputenv("XDG_DATA_HOME", m_dir.file("blocked/data").toUtf8());
    // The call still succeeds: the root leaves the catalogue while its folder and files stay on
    // disk, and a warning tells the user.
    ASSERT_TRUE(DeleteGalleryRoot(m_db, second));
    EXPECT_TRUE(QFileInfo(m_dir.file("second/notes.txt")).isFile());
    EXPECT_EQ(m_boxes.calls().last().flags & 0xF0, unsigned(zel::ui::MB_ICONWARNING));
    // Only the start and the end of the text are compared, because the reason in the brackets may
    // vary with the system.
    EXPECT_TRUE(m_boxes.texts().last().startsWith("The root folder " + m_dir.file("second") +
                                                  " holds files and folders of yours:\n\tnotes.txt\nThey could not "
                                                  "be moved to the trash ("))
        << m_boxes.texts().last().toStdString();
    EXPECT_TRUE(m_boxes.texts().last().endsWith("), so the folder stays where it is with them."));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GalleryRoots"), 1);
    expectLoadedIsFresh();
}

TEST_F(Galleries, AMoveTheCatalogueCannotRecordPutsTheFolderBack)
{
    const int a = addGallery("A");
    touch(m_db.GetGalleryPath(a) + "/one.jpg", "picture");
    const int other = addRoot("other");
    // The trigger aborts updates of RootID and nothing else. The folder can therefore move while
    // the row cannot follow, which forces the step that moves the folder back.
    raw()
        ->prepare("CREATE TRIGGER refuse_move BEFORE UPDATE OF RootID ON Galleries "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")
        .execute();
    QString error;
    EXPECT_FALSE(MoveGalleryToRoot(m_db, a, other, error));
    EXPECT_EQ(error, "The catalogue could not record the move; the folder " + galleriesFolder() +
                         "/A stays where it was.");
    EXPECT_TRUE(QFileInfo(galleriesFolder() + "/A/one.jpg").isFile());
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("other/A")));
    EXPECT_EQ(m_db.GetGalleryPath(a), galleriesFolder() + "/A");

    // The way back taken meanwhile: the message says where the folder is.
    zel::ui::setMessageBoxHandler([&](const zel::ui::MessageBoxCall&) {
        QDir().mkpath(galleriesFolder() + "/A");
        return int(zel::ui::IDOK);
    });
    EXPECT_FALSE(MoveGalleryToRoot(m_db, a, other, error));
    // A plain handler replaces the one above, which would go on making folder A at each later box.
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall&) { return int(zel::ui::IDOK); });
    EXPECT_TRUE(error.startsWith("The catalogue could not record the move, and the folder could not be moved back to " +
                                 galleriesFolder() + "/A"))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith(". It is now " + m_dir.file("other/A") + "."));
    // The picture must survive at the place the message names, since the folder now at the old
    // path is the empty one made by the handler.
    EXPECT_TRUE(QFileInfo(m_dir.file("other/A/one.jpg")).isFile());
    expectLoadedIsFresh();
}
