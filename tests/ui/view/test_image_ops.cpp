// The main view's image operations on real folders and a real catalogue:
// Copy to Gallery (clashes, moves, refusals, cancel, a failing disk), rotate
// and delete (one or the selection, locks, failures).

// Local
#include "controls/grid/TableCtrl.h"
#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Texts.h"
#include "platform/db/Database.h"
#include "store/db/OrderItem.h"
#include "tests/ui/DesktopPalettes.h"
#include "tests/ui/view/ViewFixture.h"
#include "ui/content/GridTexts.h"
#include "ui/left/GalleryListCtrl.h"
#include "ui/view/CopyDialogs.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/PopupMenu.h"
#include "ui/view/RenameDlg.h"

// Qt
#include <QPushButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

// System
#include <cstdlib>
#include <map>

using namespace zel::test;

// Runs the view's copy, rotate and delete commands with scripted users and compares what they
// leave on disk, in the catalogue, in the thumbnail stores and in the trace log. The usual path is
// to make a folder or gallery, select items, set up the answers to dialogs and message boxes, call
// the command, let settle() finish the work and then check. Answers must be in place before the
// command, because it asks its questions before it returns. Failing disks are produced through the
// environment variable ZEL_FAULT_POINT, which belongs to the whole process and so has to be
// cleared again.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The two columns that tell how a catalogue row stands towards the service. The defaulted
// comparison lets a test check both at once, as with RowState{0, 0} for a row that is present and
// unchanged.
struct RowState
{
    // Nonzero for a deleted image; the value written and expected here is -1.
    int deleted = 0;
    // Zero once synchronised; another value marks a change still to be sent, such as
    // ImageOp::Renamed.
    int op = 0;
    bool operator==(const RowState&) const = default;
};

// Asks the reader for the stored size without decoding the picture. EXIF orientation is not
// applied to it, so a 64x48 file reads as 48x64 only when its pixels were really turned.
QSize imageSize(const QString& path)
{
    return QImageReader(path).size();
}

} // namespace

// Adds to the view fixture a trace log, direct access to the catalogue file, selection helpers and
// the answers to the two copy dialogs. GoogleTest builds a new fixture for each test, so the
// dialog counters start at zero.
class ImageOps : public ViewFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the log is started with the path of its folder.
        ViewFixture::SetUp();
        zel::trace::setLoggingMode(1);
        WriteTraceText('0', 0, "start log", m_dir.path() + '/');
    }
    void TearDown() override
    {
        // The reverse of SetUp: the log is stopped before the base fixture is torn down.
        WriteTraceText('0', 0, "stop log", QString());
        zel::trace::setLoggingMode(0);
        ViewFixture::TearDown();
        // A test that leaves early at a failed ASSERT would otherwise hand its disk fault on to
        // the next test in the same process.
        unsetenv("ZEL_FAULT_POINT");
    }

    // Reads the whole log as it stands now, so a test can call it again after a further step. A
    // log that cannot be opened reads as empty text.
    QString log() const
    {
        QFile f(zel::trace::logFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Changes the catalogue behind the view's back, over a connection of its own that closes on
    // return. A failed ASSERT leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    void sql(const QString& statement)
    {
        QString why;
        auto conn = zel::db::Connection::open(m_dir.file(QStringLiteral("ZEL.MDB")), &why);
        ASSERT_TRUE(conn) << why.toStdString();
        ASSERT_TRUE(conn->exec(statement)) << statement.toStdString();
    }

    // Maps file names to row states. Rows flagged as deleted are included, so the size of the map
    // is not the number of images present. Keys compare with case: G002.JPG and g002.jpg would be
    // two entries.
    std::map<QString, RowState> rows(int gallery)
    {
        std::vector<GalleryImageEntry> images;
        std::map<QString, RowState> out;
        QString why;
        auto conn = zel::db::Connection::open(m_dir.file(QStringLiteral("ZEL.MDB")), &why);
        auto q = conn->prepare(
            QStringLiteral("SELECT FileName, Deleted, UpdateOperation FROM GalleryImages WHERE GalleryID=?"));
        q.bind(1, gallery);
        while (q.next())
            out[q.toText(0)] = {q.toInt(1), q.toInt(2)};
        return out;
    }

    // The rows as after a synchronisation: unchanged, or deleted when named.
    void markSynced(int gallery, const QStringList& deleted = {})
    {
        // The rows must exist before they can be marked: LocalSync gives the files in the
        // gallery's folder their rows, and the update after it resets the pending operation.
        ASSERT_TRUE(db().LocalSync(gallery));
        sql(QStringLiteral("UPDATE GalleryImages SET UpdateOperation=0 WHERE GalleryID=%1").arg(gallery));
        // Done after the reset, so a named row ends with Deleted=-1 and UpdateOperation=0, a
        // deletion the service already knows of.
        for (const QString& name : deleted)
            sql(QStringLiteral("UPDATE GalleryImages SET Deleted=-1 WHERE FileName='%1'").arg(name));
    }

    // The thumbnail store lies in the same folder as the pictures; without its name in the list,
    // tests can compare the pictures exactly.
    QStringList files(const QString& folder) const
    {
        // The sort respects case, so capitals come first: Bride.jpg stands before a000.jpg.
        // Expected lists must be written in that order.
        QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        names.removeAll(QString::fromLatin1(CZEL_TN_Storage::StoreFileName));
        return names;
    }

    // Shows the folder and selects the named items (all when empty).
    void selectInFolder(const QString& folder, const QStringList& names = {})
    {
        // The folder is shown first, because the selection is a flag on the items the view holds
        // for it.
        showFolder(folder);
        // Assigns the flag to each item instead of only setting it, so an earlier selection is
        // dropped. A name that matches nothing, such as "none", leaves the folder with no
        // selection.
        for (const auto& item : m_view->folderItems())
            item->m_selected = names.isEmpty() || names.contains(item->fileName());
    }
    // The counterpart of selectInFolder for content kind 2, the galleries.
    void selectInGallery(int gallery, const QStringList& names = {})
    {
        m_app.SetContentKind(2);
        m_app.SetCurrentGallery(gallery, -1);
        // The gallery's items and thumbnails have to be in place before the flags below are set.
        settle();
        for (const auto& item : m_view->galleryItems())
            item->m_selected = names.isEmpty() || names.contains(item->fileName());
    }
    // Finds an item by its exact name, case included, which is what tells case twins apart. The
    // view owns the item, so the pointer must not be kept across a new reading of the list.
    CThumbItem* galleryItem(const QString& name) const
    {
        for (const auto& item : m_view->galleryItems()) {
            if (item->fileName() == name)
                return item.get();
        }
        return nullptr;
    }

    // Answers the target question with `target` and `move`, and the clash
    // question with `clashes` (Continue unless it returns false).
    std::unique_ptr<DialogAnswerer> answerCopy(int target, bool move,
                                               std::function<bool(CContinueCopyingDlg&)> clashes = nullptr)
    {
        // The caller must keep the returned object alive while the command runs. The target and
        // the callback are copied into the lambda, but anything the callback captured by reference
        // must outlive it too. A negative target cancels, zero presses Create New and Copy, and a
        // positive one is taken as a gallery's id.
        return std::make_unique<DialogAnswerer>([=, this](QDialog& dialog) {
            // Both dialogs hold the dialog lock while they run.
            EXPECT_GE(zel::lock::OpenDialogCount(), 2);
            // The copy command can open two kinds of dialog, one after the other, and the cast
            // tells which one is asking.
            if (auto* d = qobject_cast<CCopyToGalDlg*>(&dialog)) {
                ++m_copyDialogs;
                // Every caption fits its button, inside the dialog.
                for (QPushButton* b : d->findChildren<QPushButton*>()) {
                    // A button narrower than its size hint would cut its caption.
                    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
                    EXPECT_LE(b->geometry().right(), d->width()) << b->text().toStdString();
                }
                if (target < 0)
                    return int(zel::ui::IDCANCEL);
                // Create and Copy gets its gallery from m_host.createGallery, so neither a target
                // nor the move flag is set on this path.
                if (target == 0) {
                    d->OnCreateAndCopy();
                } else {
                    // Target and move flag are set before OnCopy, which takes them over and ends
                    // the dialog.
                    EXPECT_TRUE(d->selectGallery(target));
                    d->setMove(move);
                    d->OnCopy();
                }
                return d->result();
            }
            auto* d = qobject_cast<CContinueCopyingDlg*>(&dialog);
            EXPECT_TRUE(d);
            ++m_clashDialogs;
            // A callback that returns false stands for the Cancel button: OnContinue is not
            // reached, whatever the callback changed in the grid.
            if (clashes && !clashes(*d))
                return int(zel::ui::IDCANCEL);
            d->OnContinue();
            return d->result();
        });
    }

    // Tells a refusal before the target question (0) from one after it (1).
    int m_copyDialogs = 0;
    // Stays 0 when the command found nothing to replace.
    int m_clashDialogs = 0;
};

// ---- Copy to Gallery ----

TEST_F(ImageOps, CopyWithoutClashCopiesRowsThumbnailsAndShowsTheTarget)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3, Qt::blue);
    const int target = addGallery("Target");
    // f001.jpg is left out, so the checks below also show that unselected images stay where they
    // are.
    selectInFolder(folder.path(), {"f000.jpg", "f002.jpg"});
    auto answers = answerCopy(target, false);
    m_view->CopyToGallery();
    settle();

    EXPECT_EQ(m_copyDialogs, 1);
    EXPECT_EQ(m_clashDialogs, 0) << "no clash, no question";
    const QString targetFolder = db().GetGalleryPath(target);
    EXPECT_EQ(files(targetFolder), (QStringList{"f000.jpg", "f002.jpg"}));
    EXPECT_EQ(files(folder.path()).size(), 3) << "a copy keeps the sources";
    EXPECT_EQ(rows(target).size(), 2u);
    // Kind 2 means the view has gone over from the folder to the target gallery.
    EXPECT_EQ(m_app.m_ContentKind, 2);
    EXPECT_EQ(m_view->shownGallery(), target);
    EXPECT_EQ(m_view->ItemCount(2), 2);
    // A store separate from the view's own, so the thumbnails are looked up in the target folder
    // itself.
    CZEL_TN_Storage store(9);
    store.EnterFolder(targetFolder);
    QImage tn;
    EXPECT_TRUE(store.GetTN(tn, "f000.jpg"));
    EXPECT_TRUE(store.GetTN(tn, "f002.jpg"));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("CopyToGallery folder from=%1/").arg(folder.path())));
    EXPECT_TRUE(text.contains("Copied 2 images"));
    // The locks held while the dialogs ran, at least two by answerCopy's check, have been given
    // back.
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
}

TEST_F(ImageOps, ClashesByKindCaseOnlyNameAndFileWithoutRow)
{
    TempFolder folder;
    // One blue picture serves as source for all names, so a target file that equals these bytes
    // has been replaced and a red one has not. Four names clash with the target's, G002.JPG by
    // case only, and new.jpg clashes with none.
    const QByteArray blue = jpegBytes(solidImage(80, 60, Qt::blue));
    for (const char* name : {"g000.jpg", "g001.jpg", "G002.JPG", "x000.jpg", "new.jpg"})
        ASSERT_TRUE(writeFile(folder.file(name), blue));

    struct Case
    {
        const char* what;
        bool uncheckAll;
        // Names as the target spells them, hence g002.jpg although the source is G002.JPG.
        QStringList replaced;
    };
    const Case cases[] = {{"all unchecked: only the new image", true, {}},
                          {"all checked", false, {"g000.jpg", "g001.jpg", "g002.jpg", "x000.jpg"}}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int target = addGallery(QStringLiteral("Target%1").arg(++n));
        const QString targetFolder = db().GetGalleryPath(target);
        // g000 synced, g001 synced and then deleted here, g002 not synced.
        writeJpegs(targetFolder, "g", 3, Qt::red);
        markSynced(target, {"g001.jpg"});
        // Removed after the synchronisation, so g001.jpg keeps a row without a file: a clash found
        // in the catalogue, not on the disk.
        ASSERT_TRUE(QFile::remove(targetFolder + "/g001.jpg"));
        sql("UPDATE GalleryImages SET UpdateOperation=4 WHERE FileName='g002.jpg'");
        // Written after LocalSync ran, which is why it has no row.
        writeJpegs(targetFolder, "x", 1, Qt::red); // x000.jpg: a file without a row

        std::vector<std::pair<QString, int>> seen;
        auto answers = answerCopy(target, false, [&](CContinueCopyingDlg& d) {
            // Row 0 is the grid's header. The name and the state picture are noted before the
            // answer changes anything.
            for (int row = 1; row < d.grid()->GetRowCount(); ++row)
                seen.emplace_back(d.grid()->GetItemText(row, 2), d.grid()->GetCell(row, 0)->GetImage());
            EXPECT_TRUE(d.isChecked(0));
            // The clashes start checked, so one revert unchecks them.
            if (c.uncheckAll)
                d.OnRevert();
            return true;
        });
        // The pass before ended in its target gallery; the copy must start from the folder again.
        m_app.SetContentKind(1);
        selectInFolder(folder.path());
        m_view->CopyToGallery();
        settle();
        // The picture shows the kind of clash: 0 for g000 (synced), 1 for g001 (synced and
        // deleted), 2 for g002 (a pending operation) and also for x000 (no row at all). The third
        // name is the target's spelling, not the source's.
        EXPECT_EQ(seen, (std::vector<std::pair<QString, int>>{
                            {"g000.jpg", 0}, {"g001.jpg", 1}, {"g002.jpg", 2}, {"x000.jpg", 2}}));
        // Without a replacement g001.jpg has no file. When it is replaced, inserting it at index 1
        // keeps the list in the order files() returns.
        QStringList expected{"g000.jpg", "g002.jpg", "new.jpg", "x000.jpg"};
        if (!c.uncheckAll)
            expected.insert(1, "g001.jpg");
        EXPECT_EQ(files(targetFolder), expected) << "a replace keeps the target's name: no case-only twin";
        // Byte equality with the source must hold exactly for the names that were to be replaced,
        // so a wrong replacement fails as well as a missing one.
        for (const char* name : {"g000.jpg", "g002.jpg", "x000.jpg"})
            EXPECT_EQ(readFile(targetFolder + '/' + name) == blue, c.replaced.contains(name)) << name;
        const auto after = rows(target);
        if (!c.uncheckAll) {
            EXPECT_EQ(after.at("g000.jpg").deleted, 0);
            EXPECT_NE(after.at("g000.jpg").op, 0) << "a replaced synced image is uploaded again";
            EXPECT_EQ(after.at("g001.jpg").deleted, 0) << "a replaced synced-deleted image comes back";
            EXPECT_NE(after.at("g001.jpg").op, 0);
        } else {
            // An unchecked synced image must not be marked for upload, as nothing about it
            // changed.
            EXPECT_EQ(after.at("g000.jpg"), (RowState{0, 0}));
            EXPECT_NE(after.at("g001.jpg").deleted, 0);
        }
        EXPECT_TRUE(after.count("new.jpg"));
        // The case-only clash goes to the row of g002.jpg; a second row in the source's spelling
        // would make twins in the catalogue.
        EXPECT_FALSE(after.count("G002.JPG"));
    }
    const QString text = log();
    // Both passes log the same numbers: g002 and x000 not synced, g000 synced, g001
    // synced-deleted, so 2 + 1 + 1 = 4. They count the clashes found, so the pass with everything
    // unchecked logs 4 as well.
    EXPECT_EQ(text.count("About to replace 4 images (2 not synced, 1 synced, 1 synced-deleted)"), 2);
    EXPECT_EQ(text.count("User confirmed replacing 4 images (2 not synced, 1 synced, 1 synced-deleted)"), 2);
}

TEST_F(ImageOps, OnlyClashesAllUncheckedOrCancelledChangeNothing)
{
    const int target = addGallery("Target", 2);
    markSynced(target);
    TempFolder folder;
    // The same two names as in the target, but blue: each source is a clash and nothing is left to
    // copy once they are unchecked.
    writeJpegs(folder.path(), "g", 2, Qt::blue);
    const QByteArray before = readFile(db().GetGalleryPath(target) + "/g000.jpg");
    for (bool cancel : {false, true}) {
        // Asked as a move, since only a move could take the sources away by mistake.
        auto answers = answerCopy(target, true, [&](CContinueCopyingDlg& d) {
            d.OnRevert();
            return !cancel;
        });
        m_app.SetContentKind(1);
        selectInFolder(folder.path());
        m_view->CopyToGallery();
        EXPECT_EQ(m_app.m_ContentKind, 1) << "nothing copied, nothing shown";
        EXPECT_EQ(readFile(db().GetGalleryPath(target) + "/g000.jpg"), before);
        EXPECT_EQ(files(folder.path()).size(), 2) << "a move that copied nothing removes nothing";
    }
    EXPECT_FALSE(log().contains("Copied"));
}

TEST_F(ImageOps, MoveBetweenGalleriesCarriesRowsAndThumbnails)
{
    const int source = addGallery("Source", 3);
    const int target = addGallery("Target");
    selectInGallery(source, {"g000.jpg", "g001.jpg"});
    // A precondition: without a thumbnail in the source, the check that thumbnails are carried
    // along would say nothing.
    ASSERT_TRUE(m_view->galleryItems()[0]->m_hasThumbnail);
    auto answers = answerCopy(target, true);
    m_view->CopyToGallery();
    settle();

    EXPECT_EQ(files(db().GetGalleryPath(source)), QStringList{"g002.jpg"});
    EXPECT_EQ(files(db().GetGalleryPath(target)), (QStringList{"g000.jpg", "g001.jpg"}));
    // Counts the rows not flagged as deleted, because a moved image's row may stay in the source
    // with its deletion flag until the next synchronisation.
    int sourceRows = 0;
    for (const auto& [name, state] : rows(source))
        sourceRows += state.deleted == 0;
    EXPECT_EQ(sourceRows, 1) << "the moved files' rows leave the source";
    EXPECT_EQ(rows(target).size(), 2u);
    EXPECT_EQ(m_view->shownGallery(), target);
    m_view->ForgetGallery(-1); // writes the view's store
    // One store for each folder, read after the view has written its own. A moved thumbnail must
    // be in the target's store and gone from the source's, while g002.jpg keeps its own.
    CZEL_TN_Storage sourceStore(9), targetStore(10);
    sourceStore.EnterFolder(db().GetGalleryPath(source));
    targetStore.EnterFolder(db().GetGalleryPath(target));
    QImage tn;
    EXPECT_FALSE(sourceStore.GetTN(tn, "g000.jpg"));
    EXPECT_TRUE(sourceStore.GetTN(tn, "g002.jpg"));
    EXPECT_TRUE(targetStore.GetTN(tn, "g000.jpg"));
    EXPECT_TRUE(targetStore.GetTN(tn, "g001.jpg"));
}

TEST_F(ImageOps, RefusalsLeaveEverythingAsItWas)
{
    const int source = addGallery("Source", 2);
    const int target = addGallery("Target", 1);
    const QString sourceFolder = db().GetGalleryPath(source);

    SCOPED_TRACE("a source gallery in transfer: no dialog");
    selectInGallery(source);
    // One file on its way locks the whole gallery, here for two selected images.
    m_view->AddFileInTransfer(sourceFolder + "/g000.jpg");
    {
        // The inner block ends this answerer's life before the next one is made with other
        // answers.
        auto answers = answerCopy(target, false);
        m_view->CopyToGallery();
    }
    // The source is known before the question, so its lock is checked first and the user is not
    // asked in vain.
    EXPECT_EQ(m_copyDialogs, 0);
    m_view->RemoveFileInTransfer(sourceFolder + "/g000.jpg");

    SCOPED_TRACE("a target gallery in transfer: refused after the dialog");
    m_view->AddFileInTransfer(db().GetGalleryPath(target) + "/g000.jpg");
    {
        auto answers = answerCopy(target, true);
        m_view->CopyToGallery();
    }
    // The target is known only from the dialog's answer, so here the refusal follows one dialog.
    EXPECT_EQ(m_copyDialogs, 1);
    m_view->RemoveFileInTransfer(db().GetGalleryPath(target) + "/g000.jpg");
    // The texts are compared letter for letter, in the order the boxes appeared, so the spelling
    // here must match the program's messages.
    EXPECT_EQ(
        m_boxes.texts(),
        (QStringList{"There is running uploading process for gallery Source. It is locked untill the process "
                     "ended.",
                     "There is running uploading process for gallery Target. It is locked untill the process "
                     "ended."}));

    SCOPED_TRACE("the folder shown is the target's own folder");
    m_boxes.clear();
    m_app.SetContentKind(1);
    // The added slash makes the path differ as text from the gallery's own, though it is the same
    // folder; the command must still see that they are one.
    selectInFolder(sourceFolder + '/');
    {
        auto answers = answerCopy(source, true);
        m_view->CopyToGallery();
    }
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.texts()[0], "The images are already in gallery Source.");
    // A move onto itself could lose the files, so both must still be there.
    EXPECT_EQ(files(sourceFolder), (QStringList{"g000.jpg", "g001.jpg"}));
    EXPECT_EQ(files(db().GetGalleryPath(target)), QStringList{"g000.jpg"});

    SCOPED_TRACE("the target dialog cancelled; the wrong content kind");
    {
        auto answers = answerCopy(-1, false);
        m_app.SetContentKind(1);
        m_view->CopyToGallery();
        // Set directly, without SetContentKind, so only the state value changes and the view does
        // not load an order. The command must refuse by that value and log the state's name.
        m_app.m_ContentKind = 3;
        m_view->CopyToGallery();
    }
    EXPECT_TRUE(log().contains("CopyToGallery was called from state CheckOrder"));
    EXPECT_EQ(files(db().GetGalleryPath(target)), QStringList{"g000.jpg"});
}

// The galleries' names read on the list's background (the ClrBkGround
// setting) on a light and on a dark desktop.
TEST_F(ImageOps, CopyDialogListTextReadsOnALightAndADarkDesktop)
{
    const int source = addGallery("Source", 1);
    addGallery("First", 1);
    ASSERT_TRUE(db().LoadGalleries());
    const std::uint32_t background = zel::appSettings().ClrBkGround;
    const QPalette desktop = QApplication::palette();
    // Setting and palette belong to the whole application. The guard puts them back even when an
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] {
        zel::appSettings().ClrBkGround = background;
        QApplication::setPalette(desktop);
    });
    zel::appSettings().ClrBkGround = 0x9C958D; // the setting's default, a light grey
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? zel::test::darkDesktopPalette() : zel::test::lightDesktopPalette());
        // Built inside the loop, after the palette is set, so each desktop gets a dialog of its
        // own.
        CCopyToGalDlg dialog(db(), -1, source, true, nullptr);
        dialog.show();
        auto* list = dialog.findChild<CGalleryListCtrl*>(QStringLiteral("1101"));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        const QImage shot = list->viewport()->grab().toImage();
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        // Two pixels from the right edge of the row lies plain background, clear of the name.
        const QColor behind = shot.pixelColor(row.right() - 2, row.center().y());
        // The setting keeps red in its lowest byte: 0x9C958D is blue 9C, green 95, red 8D, which
        // QColor takes as (8D, 95, 9C). The same colour is expected on both desktops, because the
        // setting decides it and not the palette.
        EXPECT_EQ(behind, QColor(0x8D, 0x95, 0x9C));
        // The name, right of the gallery's picture.
        EXPECT_GE(zel::test::mostContrast(shot, row.adjusted(40, 0, 0, 0), behind), 3.0);
    }
}

// A long gallery name shows whole where the screen has room for it: the
// list widens, and the dialog with it, within the screen. (A name cut all
// the same reads whole in the row's tip, which begins with it.)
TEST_F(ImageOps, CopyDialogShowsLongGalleryNamesWhole)
{
    const int source = addGallery("Source");
    const QString name = "Wedding Smith and Jones, June 2026, ceremony and reception";
    addGallery(name);
    addGallery("Portraits");
    ASSERT_TRUE(db().LoadGalleries());
    CCopyToGalDlg dialog(db(), -1, source, true, nullptr);
    dialog.show();
    // The layout has to take effect before anything is measured.
    QCoreApplication::processEvents();
    auto* list = dialog.findChild<CGalleryListCtrl*>(QStringLiteral("1101"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // A row can reach beyond the visible part of the list. Cutting it to the viewport measures the
    // room the name really has.
    const QRect row = list->visualItemRect(list->topLevelItem(0)).intersected(list->viewport()->rect());
    // The name starts right of the gallery's picture.
    EXPECT_GE(row.width() - 40, QFontMetrics(list->nameFont()).horizontalAdvance(name)) << "cut beside free room";
    EXPECT_LE(dialog.frameGeometry().width(), QGuiApplication::primaryScreen()->availableGeometry().width());
    // Widened further (to fit its title, or by the user), the list follows.
    dialog.resize(dialog.width() + 150, dialog.height());
    QCoreApplication::processEvents();
    // Says that the right margin equals the left one. QRect::right() is x + width - 1, so a list
    // at x = 10 that is 380 wide in a dialog of 400 gives 389 + 1 + 10 = 400.
    EXPECT_EQ(list->geometry().right() + 1 + list->x(), dialog.width());
}

// The target is chosen in the galleries list control: every gallery but the
// source, each with its picture and its tool tip, the current one selected.
TEST_F(ImageOps, CopyDialogListsTheGalleriesInTheGalleriesListControl)
{
    const int source = addGallery("Source", 1);
    const int first = addGallery("First", 1);
    const int second = addGallery("Second");
    // Gives First a row in the catalogue, which the tool tip below counts as its one image.
    ASSERT_TRUE(db().LocalSync(first));
    ASSERT_TRUE(db().LoadGalleries());
    CCopyToGalDlg dialog(db(), second, source, true, nullptr);
    auto* list = dialog.findChild<CGalleryListCtrl*>(QStringLiteral("1101"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("First"));
    // Two rows for three galleries: the source is left out, and Second follows First.
    EXPECT_EQ(CGalleryListCtrl::galleryId(list->topLevelItem(1)), second);
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    EXPECT_FALSE(list->isHeaderHidden());
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Gallery Name"));
    EXPECT_EQ(list->selectedGalleryId(), second);
    // Row 1 here is First, which is top-level item 0, so the tip's row number counts from one.
    EXPECT_TRUE(list->toolTipText(1).startsWith(QStringLiteral("Gallery First\n")))
        << list->toolTipText(1).toStdString();
    EXPECT_TRUE(list->toolTipText(1).endsWith(QStringLiteral("contains 1 image")));

    // The row's picture is painted, and a selected row in the selection colour.
    dialog.show();
    const QImage shot = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    EXPECT_GE(row.height(), 32);
    const QRect unselected = list->visualItemRect(list->topLevelItem(0));
    // Both pixels are taken at the same distance from the right edge, so they differ by the
    // selection and not by what is drawn in the row.
    EXPECT_NE(QColor(shot.pixel(row.right() - 2, row.center().y())),
              QColor(shot.pixel(unselected.right() - 2, unselected.center().y())));
    bool picture = false;
    // Looks along the middle of the row, through its first 36 pixels, for one that differs from
    // the row's background; one is enough to show that a picture was painted.
    for (int x = unselected.left(); x < unselected.left() + 36; ++x)
        picture = picture || QColor(shot.pixel(x, unselected.center().y())) !=
                                 QColor(shot.pixel(unselected.right() - 2, unselected.center().y()));
    EXPECT_TRUE(picture);

    EXPECT_TRUE(dialog.selectGallery(first));
    // OnCopy fixes the row selected at that moment: First, although the dialog was opened with
    // Second.
    dialog.OnCopy();
    EXPECT_EQ(dialog.targetGallery(), first);
    // The source is not in the list, so it cannot be selected by its id either.
    EXPECT_FALSE(dialog.selectGallery(source));
}

TEST_F(ImageOps, CreateNewAndCopy)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 1);
    int made = -1;
    // Takes the part of the main window, which makes a gallery when asked. The gallery must be
    // loaded before the callback returns success, because the copy goes on into it.
    m_host.createGallery = [&] {
        made = addGallery("Made");
        return db().LoadGalleries();
    };
    selectInFolder(folder.path());
    auto answers = answerCopy(0, false);
    m_view->CopyToGallery();
    settle();
    ASSERT_GT(made, 0);
    EXPECT_EQ(files(db().GetGalleryPath(made)), QStringList{"f000.jpg"});
    EXPECT_EQ(m_view->shownGallery(), made);
}

// A gallery made from a folder listed in the details view, before any
// thumbnail was made: its rows tell the copied files' sizes.
TEST_F(ImageOps, CreateNewAndCopyFromTheDetailsViewKeepsTheSizes)
{
    TempFolder folder;
    // The two pictures differ in size and content, so sizes given to the wrong file would show.
    ASSERT_TRUE(writeFile(folder.file("a.jpg"), jpegBytes(solidImage(64, 48, Qt::red))));
    ASSERT_TRUE(writeFile(folder.file("b.jpg"), jpegBytes(halvesImage(320, 240, Qt::red, Qt::blue))));
    int made = -1;
    m_host.createGallery = [&] {
        made = addGallery("Made");
        return db().LoadGalleries();
    };
    m_view->OnViewCommand(33028); // Details
    // The folder is set and selected with no settle() between, so the copy does not wait for
    // thumbnails to supply the sizes.
    m_app.SetCurrentFolder(folder.path());
    m_view->SelectAll();
    {
        auto answers = answerCopy(0, false);
        m_view->CopyToGallery();
    }
    settle();
    ASSERT_GT(made, 0);
    ASSERT_EQ(m_view->shownGallery(), made);
    CReportGrid* grid = m_view->detailsGrid();
    ASSERT_NE(grid, nullptr);
    // The header and two files.
    ASSERT_EQ(grid->GetRowCount(), 3);
    qint64 total = 0;
    for (int row = 1; row < 3; ++row) {
        // Column 0 holds the name and column 1 the size. The path is built from the row's own
        // name, so the check does not depend on the order of the rows.
        const QString path = db().GetGalleryPath(made) + '/' + grid->GetItemText(row, 0);
        total += QFileInfo(path).size();
        EXPECT_EQ(grid->GetItemText(row, 1), FormatThousands(quint64(QFileInfo(path).size()))) << row;
    }
    // The total in the status text must be the sum of the files on disk, in KB of 1024 bytes with
    // one decimal.
    EXPECT_EQ(m_host.total, QString::asprintf("  Total 2 files (%.1f KB)", double(total) / 1024.0));
}

TEST_F(ImageOps, CreateNewAndCopyWhileThumbnailsAreMadeSaysWhy)
{
    TempFolder folder;
    // Enough pictures that the thumbnails are still being made when the
    // button is pressed.
    writeJpegs(folder.path(), "f", 120);
    // Shows whether the host was asked at all; the refusal has to come before any gallery is made.
    bool created = false;
    m_host.createGallery = [&] {
        created = true;
        return false;
    };
    m_app.SetContentKind(1);
    m_app.SetCurrentFolder(folder.path());
    // A precondition: if the thumbnails were finished already, the copy would rightly go ahead and
    // the test would check nothing.
    ASSERT_TRUE(m_view->isProviderRunning());
    for (const auto& item : m_view->folderItems())
        item->m_selected = true;
    {
        auto answers = answerCopy(0, false);
        m_view->CopyToGallery();
    }
    EXPECT_FALSE(created);
    EXPECT_EQ(m_boxes.texts(),
              QStringList{"Thumbnails are being made. Please create the gallery when they are ready."});
    // Lets the thumbnail work end while the folder still exists.
    settle();
}

TEST_F(ImageOps, StopMidWayAndAFullDiskCopyNothingMore)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3);
    const int target = addGallery("Target");

    // Stop arrives while the first file is on its way.
    selectInFolder(folder.path());
    {
        auto answers = answerCopy(target, true);
        // Queued before the command starts and run when the command lets events through, as there
        // is no other way in while it is busy.
        QTimer::singleShot(0, m_view.get(), [this] { m_view->StopProcessing(); });
        m_view->CopyToGallery();
        settle();
    }
    // The file under way is finished, and its source is gone as in any move. The other two were
    // not begun and stay in the folder.
    EXPECT_EQ(files(db().GetGalleryPath(target)), QStringList{"f000.jpg"});
    EXPECT_EQ(files(folder.path()), (QStringList{"f001.jpg", "f002.jpg"}));
    EXPECT_TRUE(m_view->cancelRequested()) << "left as the loop found it";
    EXPECT_TRUE(log().contains("Image f001.jpg not copied"));
    EXPECT_TRUE(log().contains("Copied 1 images"));

    // The disk fills up under every copy.
    setenv("ZEL_FAULT_POINT", "transfer.write:enospc", 1);
    // The stopped move still ended in the target gallery, so the view has to go back to the
    // folder.
    m_app.SetContentKind(1);
    selectInFolder(folder.path());
    {
        auto answers = answerCopy(target, false);
        m_view->CopyToGallery();
        settle();
    }
    unsetenv("ZEL_FAULT_POINT");
    // Only the file of the first run is there: a failed write leaves no partial file behind.
    EXPECT_EQ(files(db().GetGalleryPath(target)), QStringList{"f000.jpg"});
    EXPECT_EQ(files(folder.path()), (QStringList{"f001.jpg", "f002.jpg"})) << "sources kept";
    EXPECT_TRUE(log().contains("Image f002.jpg not copied"));
    EXPECT_TRUE(log().contains("Copied 0 images"));
    // A failed copy adds no row either.
    EXPECT_EQ(rows(target).size(), 1u);
}

// ---- Rotate ----

TEST_F(ImageOps, RotateOneAndSelectedByKindLockAndFailure)
{
    // One run of a rotation: where the images are, how the command is called, what stands in its
    // way and what must come of it.
    struct Case
    {
        const char* what;
        int kind;
        bool selection;
        bool locked;
        const char* fault;
        bool turned;
        // Kept apart from turned, because the failing write marks the row although the picture
        // keeps its shape.
        bool rowMarked;
        const char* message;
    };
    // A single image names its gallery. A selection may span several, so its text speaks of a
    // gallery without a name.
    const char* locked1 =
        "There is running uploading process for gallery G. It is locked untill the process ended.";
    const char* lockedMany =
        "There is running uploading process for a gallery. It is locked untill the process ended.";
    const Case cases[] = {
        {"folder, one", 1, false, false, nullptr, true, false, nullptr},
        {"folder, selection", 1, true, false, nullptr, true, false, nullptr},
        {"gallery, one", 2, false, false, nullptr, true, true, nullptr},
        {"gallery, selection", 2, true, false, nullptr, true, true, nullptr},
        {"gallery, one, locked", 2, false, true, nullptr, false, false, locked1},
        {"gallery, two selected, locked", 2, true, true, nullptr, false, false, lockedMany},
        {"gallery, one, the write fails", 2, false, false, "rotate.write:eio", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        m_app.SetContentKind(1);
        m_app.m_CurrentFolder = ".";
        TempFolder folder;
        const int gallery = addGallery("G", 2);
        markSynced(gallery);
        m_view->ForgetGallery(-1);
        if (c.kind == 1) {
            writeJpegs(folder.path(), "g", 2);
            selectInFolder(folder.path());
        } else {
            selectInGallery(gallery);
        }
        const auto& items = c.kind == 1 ? m_view->folderItems() : m_view->galleryItems();
        CThumbItem* first = items[0].get();
        m_host.preview = first->m_path;
        // Only g000.jpg is in transfer, yet a selection of two must be refused as a whole.
        if (c.locked)
            m_view->AddFileInTransfer(db().GetGalleryPath(gallery) + "/g000.jpg");
        if (c.fault)
            setenv("ZEL_FAULT_POINT", c.fault, 1);
        if (c.selection)
            m_view->RotateSelected(true);
        else
            m_view->RotateOne(first, true);
        // Undone after each pass, whether it was set or not, so no fault or lock reaches the next
        // case.
        unsetenv("ZEL_FAULT_POINT");
        m_view->RemoveFileInTransfer(db().GetGalleryPath(gallery) + "/g000.jpg");

        // The number of images turned, counted from the front: 0 when refused or failed, 1 for
        // RotateOne on the first item, 2 for the selection. In the loop image i must be turned
        // when i < rotated, so with RotateOne the second must keep its 64x48.
        const int rotated = c.turned ? (c.selection ? 2 : 1) : 0;
        for (int i = 0; i < 2; ++i) {
            const bool turned = i < rotated;
            EXPECT_EQ(imageSize(items[size_t(i)]->m_path), turned ? QSize(48, 64) : QSize(64, 48)) << i;
            // Entry 2 holds the width: 64 before and 48 after a quarter turn. Comparing with
            // turned also catches an item that changed while its file did not.
            EXPECT_EQ(items[size_t(i)]->m_fileInfo[2] == 48, turned) << "the item's facts follow the file";
        }
        if (c.kind == 2) {
            const auto after = rows(gallery);
            EXPECT_EQ(after.at("g000.jpg").op != 0, c.rowMarked);
        }
        EXPECT_EQ(m_boxes.texts(), c.message ? QStringList{c.message} : QStringList{});
        EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
        // Asked for before the gallery is deleted, as the catalogue cannot tell the path
        // afterwards. The folder is then removed so the next pass can make its gallery G afresh.
        const QString galleryFolder = db().GetGalleryPath(gallery);
        m_view->ForgetGallery(-1);
        db().DeleteGallery(gallery, true);
        db().LoadGalleries();
        QDir(galleryFolder).removeRecursively();
    }
}

// A turned file is written anew: the selection's status text follows its
// new size, in a drawn view with thumbnails and in the details view before
// any thumbnail was made.
TEST_F(ImageOps, TheSelectedSizeFollowsARotate)
{
    for (const bool details : {false, true}) {
        SCOPED_TRACE(details ? "details, one from the menu" : "thumbnails, the selection");
        TempFolder folder;
        const QString path = folder.file("turn.jpg");
        // A camera's stamp coded finer than a turn codes it again: the turned
        // file is smaller by kilobytes.
        QImage noise(160, 120, QImage::Format_RGB32);
        // A fixed seed gives the same picture in each run. Noise compresses badly, which makes the
        // stamp large enough for its new coding to matter.
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xFF000000u);
        QByteArray bytes = jpegBytes(noise);
        ASSERT_EQ(zel::imaging::writeExifStamp(bytes, noise.copy(0, 0, 120, 90), 100), zel::imaging::Success);
        ASSERT_TRUE(writeFile(path, bytes));
        const qint64 before = QFileInfo(path).size();
        m_view->OnViewCommand(details ? 33028 : 33081);
        showFolder(folder.path());
        m_view->SelectAll();
        EXPECT_EQ(m_host.selected, QString::asprintf("Selected 1 files (%.1f KB)", double(before) / 1024.0));
        if (details)
            m_view->RotateOne(m_view->folderItems()[0].get(), true);
        else
            m_view->RotateSelected(true);
        const qint64 after = QFileInfo(path).size();
        // The status texts show KB with one decimal. If both sizes rounded to the same figure, a
        // text that was not refreshed would pass, so the test insists that they differ.
        ASSERT_NE(QString::number(double(after) / 1024.0, 'f', 1), QString::number(double(before) / 1024.0, 'f', 1));
        EXPECT_EQ(m_host.selected, QString::asprintf("Selected 1 files (%.1f KB)", double(after) / 1024.0));
        EXPECT_EQ(m_host.total, QString::asprintf("  Total 1 files (%.1f KB)", double(after) / 1024.0));
    }
}

TEST_F(ImageOps, RotateInTheOrderCheckRefreshesByFullPathAndReportsEachGallery)
{
    const int a = addGallery("A", 1);
    const int b = addGallery("B", 1);
    markSynced(a);
    markSynced(b);
    std::vector<GalleryImageEntry> ia, ib;
    ASSERT_TRUE(db().LoadGalleryImages(a, ia));
    ASSERT_TRUE(db().LoadGalleryImages(b, ib));
    // Both entries have the same file name in different galleries. Finding an item by name alone
    // would refresh the first one twice.
    m_app.m_OrderList = {{a, ia[0].ImageID, "g000.jpg", 501, false, 1},
                         {b, ib[0].ImageID, "g000.jpg", 502, false, 1}};
    m_app.SetContentKind(3);
    ASSERT_EQ(m_view->ItemCount(2), 2);
    for (const auto& item : m_view->galleryItems())
        item->m_selected = true;
    m_view->RotateSelected(false);
    for (const auto& item : m_view->galleryItems()) {
        EXPECT_EQ(imageSize(item->m_path), QSize(48, 64));
        EXPECT_EQ(item->m_fileInfo[2], 48u);
    }
    // Each gallery must have its own row marked, not just the one the selection began with.
    EXPECT_NE(rows(a).at("g000.jpg").op, 0);
    EXPECT_NE(rows(b).at("g000.jpg").op, 0);
}

// ---- Delete ----

TEST_F(ImageOps, DeleteOneAsksFirstAndChecksTheLockAfter)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 2);
    selectInFolder(folder.path(), {});
    // The first answer is No, and the file must survive it; the same image is then asked about
    // again.
    m_boxes.answer(zel::ui::IDNO);
    m_view->DeleteOne(m_view->folderItems()[0].get());
    EXPECT_EQ(files(folder.path()).size(), 2);
    m_boxes.answer(zel::ui::IDYES);
    m_view->DeleteOne(m_view->folderItems()[0].get());
    settle();
    EXPECT_EQ(files(folder.path()), QStringList{"f001.jpg"});
    EXPECT_EQ(m_view->ItemCount(1), 1);
    EXPECT_EQ(m_boxes.texts(), (QStringList{"Are you sure you want to delete f000.jpg?",
                                            "Are you sure you want to delete f000.jpg?"}));

    const int gallery = addGallery("G", 2);
    markSynced(gallery);
    selectInGallery(gallery, {});
    m_boxes.clear();
    // Here the gallery's folder itself is entered as in transfer, not a file in it, and that locks
    // the gallery too.
    m_view->AddFileInTransfer(db().GetGalleryPath(gallery));
    m_boxes.answer(zel::ui::IDYES);
    m_view->DeleteOne(galleryItem("g000.jpg"));
    // For a single image the question comes first and the lock is checked after the Yes, the other
    // way round than in DeleteSelected.
    EXPECT_EQ(
        m_boxes.texts(),
        (QStringList{
            "Are you sure you want to delete g000.jpg?",
            "There is running uploading process for gallery G. It is locked untill the process ended."}));
    EXPECT_EQ(files(db().GetGalleryPath(gallery)).size(), 2);
    m_view->RemoveFileInTransfer(db().GetGalleryPath(gallery));

    m_boxes.answer(zel::ui::IDYES);
    m_view->DeleteOne(galleryItem("g000.jpg"));
    settle();
    EXPECT_EQ(files(db().GetGalleryPath(gallery)), QStringList{"g001.jpg"});
    // The row is kept with its flag although the file is gone, because the service still has to be
    // told.
    EXPECT_EQ(rows(gallery).at("g000.jpg").deleted, -1) << "the server copy goes at the next sync";
    EXPECT_EQ(m_view->ItemCount(2), 1);
}

TEST_F(ImageOps, TheDetailsRowsFollowARotateAndADelete)
{
    const int gallery = addGallery("G", 3);
    markSynced(gallery);
    selectInGallery(gallery, {}); // the thumbnails hold the pictures' facts
    // Switches to the details view by its state value; UpdateContent then fills the grid from the
    // items already loaded.
    m_app.m_ViewMode = 2;
    m_view->UpdateContent(false);
    CReportGrid* grid = m_view->detailsGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetRowCount(), 4);
    // Finds a row by the name in column 0, starting below the header, and gives -1 for a name no
    // longer listed.
    const auto rowOf = [&](const QString& name) {
        for (int row = 1; row < grid->GetRowCount(); ++row)
            if (grid->GetItemText(row, 0) == name)
                return row;
        return -1;
    };
    const int row = rowOf("g000.jpg");
    ASSERT_GT(row, 0);
    EXPECT_TRUE(grid->GetItemText(row, 2).startsWith("64x48")) << grid->GetItemText(row, 2).toStdString();

    // The row shows the turned picture's facts: its shape, size and time.
    CThumbItem* first = galleryItem("g000.jpg");
    m_view->RotateOne(first, true);
    // Read from the same row number as before: a rotate refreshes the row in place and does not
    // move it.
    EXPECT_TRUE(grid->GetItemText(row, 2).startsWith("48x64")) << grid->GetItemText(row, 2).toStdString();
    // The expected texts are made from the item itself, so the grid must agree with the item's new
    // facts.
    const std::array<QString, 5> texts = zel::content::detailsRowTexts(*first);
    for (int col : {1, 4})
        EXPECT_EQ(grid->GetItemText(row, col), texts[size_t(col)]) << col;

    // A deleted image leaves no row behind, one at a time or selected.
    m_boxes.answer(zel::ui::IDYES);
    m_view->DeleteOne(galleryItem("g001.jpg"));
    settle();
    EXPECT_EQ(rowOf("g001.jpg"), -1);
    for (const auto& item : m_view->galleryItems())
        item->m_selected = item->fileName() == "g002.jpg";
    m_boxes.answer(zel::ui::IDYES);
    m_view->DeleteSelected();
    settle();
    EXPECT_EQ(rowOf("g002.jpg"), -1);
    ASSERT_EQ(grid->GetRowCount(), 2);
    // After two removals the rows have moved up. The one left must still lead to its own item, or
    // a command on the row would hit another image.
    EXPECT_EQ(grid->ItemOfRow(1), galleryItem("g000.jpg"));
}

TEST_F(ImageOps, DeleteSelectedLockBeforeQuestionAndAFailureKeepsItsImage)
{
    const int gallery = addGallery("G", 3);
    markSynced(gallery);
    const QString folder = db().GetGalleryPath(gallery);

    SCOPED_TRACE("nothing selected: no question");
    selectInGallery(gallery, {"none"});
    m_view->DeleteSelected();
    EXPECT_TRUE(m_boxes.calls().isEmpty());

    SCOPED_TRACE("locked: refused before the question");
    selectInGallery(gallery);
    m_view->AddFileInTransfer(folder + "/g001.jpg");
    m_view->DeleteSelected();
    EXPECT_EQ(
        m_boxes.texts(),
        QStringList{
            "There is running uploading process for gallery G. It is locked untill the process ended."});
    m_view->RemoveFileInTransfer(folder + "/g001.jpg");
    EXPECT_EQ(files(folder).size(), 3);

    SCOPED_TRACE("one of three cannot be removed");
    m_boxes.clear();
    // The disk refuses the first deletion (the last selected image); the
    // progress window's first pump lifts the fault.
    setenv("ZEL_FAULT_POINT", "image.delete:eio", 1);
    // The zero timer cannot fire before the command lets events through, so exactly the first
    // deletion meets the fault.
    QTimer::singleShot(0, m_view.get(), [] { unsetenv("ZEL_FAULT_POINT"); });
    m_boxes.answer(zel::ui::IDYES);
    m_view->DeleteSelected();
    settle();
    // One question and one failure message: the two deletions that succeed stay silent.
    ASSERT_EQ(m_boxes.calls().size(), 2);
    EXPECT_EQ(m_boxes.texts()[0], "Are you sure you want to delete 3 picture(s)?");
    EXPECT_EQ(m_boxes.texts()[1], "The file g002.jpg could not be deleted: Input/output error");
    // The selection is worked through from its end: g002.jpg meets the fault, then g001.jpg and
    // g000.jpg go. One failure does not stop the rest.
    EXPECT_EQ(files(folder), QStringList{"g002.jpg"});
    const auto after = rows(gallery);
    EXPECT_EQ(after.at("g000.jpg").deleted, -1);
    EXPECT_EQ(after.at("g001.jpg").deleted, -1);
    EXPECT_EQ(after.at("g002.jpg").deleted, 0) << "the row of a file still there stays";
    ASSERT_EQ(m_view->ItemCount(2), 1);
    EXPECT_EQ(m_view->galleryItems()[0]->fileName(), "g002.jpg");
    QImage tn;
    // The thumbnail follows its file: kept for the image that stayed, dropped for the deleted one.
    EXPECT_TRUE(m_view->galleryStore().GetTN(tn, "g002.jpg"));
    EXPECT_FALSE(m_view->galleryStore().GetTN(tn, "g000.jpg"));
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
}

TEST_F(ImageOps, DeleteOneFailureKeepsItemAndThumbnail)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 2);
    selectInFolder(folder.path());
    // Stays set to the end of the test; TearDown clears it.
    setenv("ZEL_FAULT_POINT", "image.delete:eio", 1);
    m_boxes.answer(zel::ui::IDYES);
    CThumbItem* item = m_view->folderItems()[0].get();
    m_view->DeleteOne(item);
    // value(1) gives an empty text when there is no second box, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(m_boxes.texts().value(1), "The file f000.jpg could not be deleted: Input/output error");
    EXPECT_TRUE(QFile::exists(folder.file("f000.jpg")));
    ASSERT_EQ(m_view->ItemCount(1), 2);
    // The very same item must still be in the list, not one made anew for the file.
    EXPECT_EQ(m_view->folderItems()[0].get(), item);
    QImage tn;
    EXPECT_TRUE(m_view->folderStore().GetTN(tn, "f000.jpg"));
}

// ---- The list read again under a question, a menu or a progress window ----

namespace {

// The end of the message; the tests put the file's name in front.
const QString kGone = QStringLiteral(" is no longer in the view and was left alone.");

} // namespace

TEST_F(ImageOps, DeleteOneFindsItsImageAgainAfterTheListWasReadAgain)
{
    struct Case
    {
        const char* what;
        int kind;
        // When true, the chosen file disappears while the question is open, and the command must
        // say so instead of deleting a neighbour.
        bool goneMeanwhile;
    };
    const Case cases[] = {{"folder", 1, false}, {"gallery", 2, false}, {"folder, the image went meanwhile", 1, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        TempFolder temp;
        QString folder = temp.path();
        int gallery = -1;
        if (c.kind == 1) {
            m_app.SetContentKind(1);
            writeJpegs(folder, "g", 3);
            selectInFolder(folder, {"none"});
        } else {
            gallery = addGallery(QStringLiteral("G%1").arg(++n), 3);
            folder = db().GetGalleryPath(gallery);
            markSynced(gallery);
            selectInGallery(gallery, {"none"});
        }
        const auto& items = c.kind == 1 ? m_view->folderItems() : m_view->galleryItems();
        ASSERT_EQ(items.size(), 3u);
        // The second of three. It is passed as a pointer, and the list it came from is read again
        // before the command uses the answer.
        CThumbItem* chosen = items[1].get();
        ASSERT_EQ(chosen->fileName(), "g001.jpg");

        // Another program adds a file (first in the list) while the question
        // is open, and the folder monitor reads the list again.
        m_boxes.whileNextShown([&] {
            // a000.jpg sorts to the front and moves g001.jpg from index 1 to 2. A command that
            // went by position would now delete g000.jpg.
            writeJpegs(folder, "a", 1);
            if (c.goneMeanwhile)
                QFile::remove(folder + "/g001.jpg");
            m_view->UpdateContent(true);
        });
        m_boxes.answer(zel::ui::IDYES);
        m_view->DeleteOne(chosen);
        settle();

        // The same files remain in each case, since g001.jpg goes either by the command or
        // beforehand; only the messages differ.
        EXPECT_EQ(files(folder), (QStringList{"a000.jpg", "g000.jpg", "g002.jpg"}));
        QStringList texts{"Are you sure you want to delete g001.jpg?"};
        if (c.goneMeanwhile)
            texts.append("g001.jpg" + kGone);
        EXPECT_EQ(m_boxes.texts(), texts);
        if (c.kind == 2) {
            const auto after = rows(gallery);
            EXPECT_EQ(after.at("g001.jpg").deleted, -1);
            EXPECT_EQ(after.at("g000.jpg").deleted, 0);
            EXPECT_EQ(after.at("g002.jpg").deleted, 0);
            // Three plus the added file, less the deleted one.
            EXPECT_EQ(m_view->ItemCount(2), 3);
        }
    }
}

TEST_F(ImageOps, DeleteSelectedFindsItsImagesAgainUnderTheQuestionAndTheProgress)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 4);
    selectInFolder(folder.path(), {"f000.jpg", "f001.jpg", "f003.jpg"});
    // The list changes twice. Under the question a000.jpg is added; then f003.jpg is deleted first
    // and the timer removes f000.jpg. f001.jpg must still be found and deleted, and f000.jpg
    // reported as gone, which leaves a000.jpg and f002.jpg.
    m_boxes.whileNextShown([&] {
        writeJpegs(folder.path(), "a", 1);
        m_view->UpdateContent(true);
        // After the first deletion (the last selected image) f000.jpg goes
        // and the list is read again under the progress window.
        QTimer::singleShot(0, m_view.get(), [&] {
            QFile::remove(folder.file("f000.jpg"));
            m_view->UpdateContent(true);
        });
    });
    m_boxes.answer(zel::ui::IDYES);
    m_view->DeleteSelected();
    settle();
    EXPECT_EQ(files(folder.path()), (QStringList{"a000.jpg", "f002.jpg"}));
    EXPECT_EQ(m_boxes.texts(),
              (QStringList{"Are you sure you want to delete 3 picture(s)?", "f000.jpg" + kGone}));
    EXPECT_EQ(m_view->ItemCount(1), 2);
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
}

TEST_F(ImageOps, MenuAndNameBoxFindTheirImageAgainAfterTheListWasReadAgain)
{
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3);
    selectInFolder(folder.path(), {"none"});
    // Adds a file, removes one if named, and reads the list again. The added file is b000.jpg when
    // something is removed and a000.jpg otherwise, which tells the two rounds apart in the file
    // lists.
    const auto reread = [&](const char* remove) {
        writeJpegs(folder.path(), remove ? "b" : "a", 1);
        if (remove)
            QFile::remove(folder.file(remove));
        m_view->UpdateContent(true);
    };
    int command = 0;
    const char* removeUnderMenu = nullptr;
    // Takes the place of the popup menu: it changes the list while the menu is open and returns
    // the chosen command. It refers to the local variables, so the values set before each call are
    // the ones it uses.
    zel::view::setMenuRunner([&](int, const zel::view::MenuEntries&, QPoint) {
        reread(removeUnderMenu);
        return command;
    });
    DialogAnswerer answer([&](QDialog& d) {
        reread(nullptr);
        auto& box = dynamic_cast<CRenameDlg&>(d);
        box.edit()->setText("Bride");
        box.accept();
        return int(zel::ui::IDOK);
    });

    command = 33047; // Rename: the menu and the name box each see a re-read
    // The item is passed as a pointer although the list is read again twice before the new name is
    // used: once under the menu and once under the name box.
    EXPECT_TRUE(m_view->ItemContextMenu(m_view->folderItems()[1].get(), QPoint()));
    settle();
    // f001.jpg was renamed and kept its extension, though only "Bride" was typed.
    EXPECT_EQ(files(folder.path()), (QStringList{"Bride.jpg", "a000.jpg", "f000.jpg", "f002.jpg"}));
    EXPECT_TRUE(m_boxes.calls().isEmpty());

    command = 33052; // Delete of an image that went while the menu was open
    removeUnderMenu = "f002.jpg";
    CThumbItem* last = m_view->folderItems().back().get();
    ASSERT_EQ(last->fileName(), "f002.jpg");
    EXPECT_TRUE(m_view->ItemContextMenu(last, QPoint()));
    settle();
    EXPECT_EQ(files(folder.path()), (QStringList{"Bride.jpg", "a000.jpg", "b000.jpg", "f000.jpg"}));
    EXPECT_EQ(m_boxes.texts(), QStringList{"f002.jpg" + kGone}) << "no question for what is gone";
    // The runner refers to variables of this test, so it must be taken out before they go.
    zel::view::setMenuRunner(nullptr);
}

// ---- Case twins and unknown folders ----

TEST_F(ImageOps, CaseTwinsKeepTheirOwnRowsThroughRenameAndRotate)
{
    const int gallery = addGallery("G");
    const QString folder = db().GetGalleryPath(gallery);
    ASSERT_TRUE(writeFile(folder + "/IMG_1.jpg", jpegBytes(solidImage(64, 48, Qt::red))));
    ASSERT_TRUE(writeFile(folder + "/img_1.JPG", jpegBytes(solidImage(64, 48, Qt::blue))));
    markSynced(gallery); // IMG_1.jpg gets the row; the twin none
    // The twin has a row of its own too (an older catalogue), later in the
    // table; each has its own image on the service.
    sql(QStringLiteral("UPDATE GalleryImages SET ServerImageID=800 WHERE FileName='IMG_1.jpg'"));
    sql(QStringLiteral("INSERT INTO GalleryImages (GalleryID, ImageID, ServerImageID, SeqNumber, FileName, "
                       "FileOldName, FileTime, FileSize, Description, Proof, Deleted, OrderState, UpdateDate, "
                       "UpdateTime, UpdateOperation, SyncTime, UploadTime) VALUES (%1, 50, 900, 50, 'img_1.JPG', "
                       "'', 1, 1, '', 0, 0, 0, 0, 1, 0, 1, 0)")
            .arg(gallery));
    // A third spelling without a row: it stays out of the gallery.
    ASSERT_TRUE(writeFile(folder + "/Img_1.jpg", jpegBytes(solidImage(64, 48, Qt::green))));

    // Counts the warnings in the log so far. The synchronisation above may have logged some, so
    // the test compares with a count taken before the gallery is shown.
    const auto warnings = [this] { return log().count("file Img_1.jpg differs from IMG_1.jpg only in case, skipped"); };
    const int warnedBefore = warnings();
    selectInGallery(gallery);
    EXPECT_EQ(warnings(), warnedBefore + 1) << "one warning as the gallery is read";
    EXPECT_TRUE(m_host.total.endsWith("; Img_1.jpg left out: its name differs from another only in case"))
        << m_host.total.toStdString();
    ASSERT_EQ(m_view->ItemCount(2), 2);
    CThumbItem* twin = galleryItem("img_1.JPG");
    ASSERT_TRUE(twin);
    // The twin is matched to the row inserted above by its exact spelling, not to the row of
    // IMG_1.jpg.
    EXPECT_EQ(twin->m_imageId, 50);

    EXPECT_TRUE(m_view->RenameImage(twin, "Groom"));
    m_view->RotateOne(galleryItem("IMG_1.jpg"), true);

    // What must not get mixed up between the twins: the names, the image on the service, the
    // pending operation and the size.
    struct Facts
    {
        QString name;
        QString oldName;
        int server = 0;
        int op = 0;
        qint64 size = 0;
        bool operator==(const Facts&) const = default;
    };
    std::vector<Facts> facts;
    {
        QString why;
        auto conn = zel::db::Connection::open(m_dir.file(QStringLiteral("ZEL.MDB")), &why);
        // Ordered by ImageID, so the twin's row, inserted with 50, comes second.
        auto q = conn->prepare(QStringLiteral("SELECT FileName, FileOldName, ServerImageID, UpdateOperation, "
                                              "FileSize FROM GalleryImages WHERE GalleryID=? ORDER BY ImageID"));
        q.bind(1, gallery);
        while (q.next())
            facts.push_back({q.toText(0), q.toText(1), q.toInt(2), q.toInt(3), q.toInt64(4)});
    }
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].name, "IMG_1.jpg");
    EXPECT_EQ(facts[0].server, 800);
    EXPECT_EQ(facts[0].op, ImageOp::FileChanged) << "the rotated file's own row";
    EXPECT_EQ(facts[0].size, QFileInfo(folder + "/IMG_1.jpg").size());
    // The row keeps its server image 900 and remembers its old name. The size is still the 1 it
    // was inserted with: neither the rename nor the other twin's rotate touched it.
    EXPECT_EQ(facts[1], (Facts{"Groom.JPG", "img_1.JPG", 900, ImageOp::Renamed, 1}));
    EXPECT_EQ(files(folder), (QStringList{"Groom.JPG", "IMG_1.jpg", "Img_1.jpg"}));
}

TEST_F(ImageOps, CopyIntoAGalleryOfAnUnloadedRootRefusesAndWritesNothing)
{
    TempFolder source;
    writeJpegs(source.path(), "f", 2);
    const int target = addGallery("Lost");
    sql(QStringLiteral("UPDATE Galleries SET RootID=99 WHERE GalleryID=%1").arg(target));
    // The catalogue file was changed directly, so the galleries must be loaded again before the
    // unknown root takes effect.
    ASSERT_TRUE(db().LoadGalleries());
    EXPECT_EQ(db().GetGalleryPath(target), QString()) << "no path relative to the working folder";

    // Were the bare name taken, the images would land in the working folder.
    TempFolder working;
    // A folder with the gallery's bare name has to exist, so that a path taken relative to the
    // working folder would find a place to write to.
    QDir().mkpath(working.file("Lost"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    selectInFolder(source.path());
    {
        auto answers = answerCopy(target, true);
        m_view->CopyToGallery();
    }
    // The working folder belongs to the process; it is put back before the checks and before the
    // temporary folder goes.
    QDir::setCurrent(before);
    // The target's missing folder comes to light only after it was chosen, so one dialog is
    // expected.
    EXPECT_EQ(m_copyDialogs, 1);
    EXPECT_EQ(m_boxes.texts(),
              QStringList{
                  "The folder of gallery Lost is not known: its gallery root is not loaded. Nothing was copied."});
    // Hidden entries count too, so nothing at all may have been written there.
    EXPECT_TRUE(QDir(working.file("Lost")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(files(source.path()), (QStringList{"f000.jpg", "f001.jpg"})) << "a move removed nothing";
    EXPECT_EQ(m_app.m_ContentKind, 1);
}
