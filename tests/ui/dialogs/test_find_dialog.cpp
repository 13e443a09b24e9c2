// Find: the scope, the hits and their thumbnails, the history, and Goto.

#include "core/lock/LockAF.h"
#include "platform/imaging/Imaging.h"
#include "tests/store/db/CatalogueFixture.h"
#include "tests/ui/dialogs/DialogDoubles.h"
#include "ui/dialogs/DialogCommands.h"
#include "ui/dialogs/FindDlg.h"

// Qt
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

// Test
#include <gtest/gtest.h>

using zel::profile::GetProfileString;

namespace {

// Searches a small real catalogue through the find dialog, then runs the command that carries the
// chosen hit over to the application. The fixture puts good, unreadable and deleted pictures into
// two live galleries and one deleted gallery, search() works the controls by their object names,
// and texts() reads the hit list back. FindCommand adds an application that opens the same
// catalogue through a CZELDB of its own. What the fixture adds later is therefore in the database
// but not in the application's loaded gallery list.
class FindDialog : public zel::test::CatalogueFixture
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        CatalogueFixture::SetUp();
        m_summer = addGallery(QStringLiteral("Summer"));
        m_other = addGallery(QStringLiteral("Other"));
        const int gone = addGallery(QStringLiteral("Gone"));
        addImage(m_summer, "a.jpg", true);
        addImage(m_summer, "bad.jpg", false);
        addImage(m_summer, "c.jpg", true);
        addImage(m_summer, "deleted.jpg", true);
        addImage(m_other, "a2.jpg", true);
        addImage(gone, "a3.jpg", true);
        // Deleted only after it was added, since imageId() needs the row to find the ID. Live rows
        // are now a.jpg, bad.jpg and c.jpg in Summer and a2.jpg in Other, the four hits that a
        // search for * must give.
        ASSERT_TRUE(m_db.DeleteImage(m_summer, imageId(m_summer, "deleted.jpg"), false));
        // The flag is set straight in the table, so m_db does not hear of it until LoadGalleries()
        // below reads the galleries again. The row of a3.jpg is left as it is: only the state of
        // its gallery can keep it out of the hits.
        ASSERT_TRUE(
            raw()->exec(QStringLiteral("UPDATE Galleries SET Deleted=-1 WHERE GalleryID=%1").arg(gone)));
        ASSERT_TRUE(m_db.LoadGalleries());
    }

    // Writes the file into the gallery's folder first and then adds its row with the true byte
    // count. A readable file is a red JPEG of 96 by 48, the other kind is twelve bytes of text. A
    // failed ASSERT here leaves this helper only, not the test that called it.
    void addImage(int gallery, const char* name, bool readable)
    {
        const QString path = m_db.GetGalleryPath(gallery) + QLatin1Char('/') + QString::fromLatin1(name);
        QByteArray bytes = "not an image";
        if (readable) {
            QImage image(96, 48, QImage::Format_RGB32);
            image.fill(Qt::red);
            ASSERT_EQ(zel::imaging::encodeJpeg(image, 90, bytes), zel::imaging::Success);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(m_db.AddOrUpdateImage(gallery, QString::fromLatin1(name), 1, int(bytes.size())));
    }

    // Looks the name up in the gallery's rows and gives -1 if there is none. It uses EXPECT
    // because ASSERT can't be used in a function that returns a value.
    int imageId(int gallery, const char* name)
    {
        std::vector<GalleryImageEntry> images;
        EXPECT_TRUE(m_db.LoadGalleryImages(gallery, images));
        for (const auto& e : images)
            if (e.FileName == QString::fromLatin1(name))
                return e.ImageID;
        return -1;
    }

    // The texts in list order, so that a comparison checks the order of the hits too. The dialog
    // must have its list, named 1134.
    static QStringList texts(CFindDlg& dialog)
    {
        QStringList out;
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("1134"));
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // Sets pattern and scope before the click, as the click runs the search. The scope is a row of
    // the combo box, not a gallery ID; left out, it goes back to row 0, so a search after one in a
    // single gallery covers all galleries again.
    static void search(CFindDlg& dialog, const QString& pattern, int scopeIndex = 0)
    {
        dialog.findChild<QComboBox*>(QStringLiteral("1135"))->setEditText(pattern);
        dialog.findChild<QComboBox*>(QStringLiteral("1101"))->setCurrentIndex(scopeIndex);
        dialog.findChild<QPushButton*>(QStringLiteral("1138"))->click();
    }

    int m_summer = 0;
    int m_other = 0;
};

TEST_F(FindDialog, ScopeListsAllGalleriesThenTheLoadedOnes)
{
    CFindDlg dialog(m_db, 4);
    // The dialog counts as open from its construction, without being shown.
    EXPECT_EQ(zel::lock::OpenDialogCount(), 1);
    auto* scope = dialog.findChild<QComboBox*>(QStringLiteral("1101"));
    ASSERT_TRUE(scope);
    QStringList names;
    QList<int> ids;
    for (int i = 0; i < scope->count(); ++i) {
        names << scope->itemText(i);
        ids << scope->itemData(i).toInt();
    }
    QStringList expectedNames{QStringLiteral("All galleries")};
    QList<int> expectedIds{0};
    // The expected list follows m_db's own order, whatever that is; only the first entry, with ID
    // 0, is fixed.
    for (const GalleryRecord& g : m_db.Galleries()) {
        expectedNames << g.Name;
        expectedIds << g.GalleryID;
    }
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(ids, expectedIds);
    // The loop above would accept a deleted gallery if m_db still listed it, so its absence is
    // checked by name.
    EXPECT_FALSE(names.contains(QStringLiteral("Gone")));
    EXPECT_EQ(scope->currentIndex(), 0);
    // Nothing is selected yet, so there is nothing to go to. gotoFirst() below sees the same
    // button enabled once a hit is selected.
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("1137"))->isEnabled());
}

TEST_F(FindDialog, HitsWithoutDeletedRowsAndWithTheirOwnThumbnails)
{
    CFindDlg dialog(m_db, 4);
    search(dialog, QStringLiteral("A*"));
    // The capital A finds lower-case names. With all galleries in scope, a hit's text is the file
    // name, a line break and the gallery in brackets.
    EXPECT_EQ(texts(dialog),
              (QStringList{QStringLiteral("a.jpg\n[Summer]"), QStringLiteral("a2.jpg\n[Other]")}));

    search(dialog, QStringLiteral("*"));
    QStringList all = texts(dialog);
    EXPECT_EQ(all.size(), 4) << all.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(all.join(QLatin1Char('|')).contains(QStringLiteral("deleted.jpg")));
    EXPECT_FALSE(all.join(QLatin1Char('|')).contains(QStringLiteral("a3.jpg")));

    // The unreadable file keeps its item without a thumbnail; the next has its own.
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("1134"));
    // The item is found by its text, and one must follow it: c.jpg or a2.jpg, both readable. A
    // thumbnail put one place too early would show up on the unreadable item.
    const int bad = int(all.indexOf(QStringLiteral("bad.jpg\n[Summer]")));
    ASSERT_GE(bad, 0);
    ASSERT_LT(bad + 1, list->count());
    EXPECT_TRUE(list->item(bad)->icon().isNull());
    EXPECT_FALSE(list->item(bad + 1)->icon().isNull());
    // QIcon doesn't enlarge a pixmap to the size asked for. A result of 64 by 64 from a picture of
    // 96 by 48 therefore means the thumbnail is a full square and not a strip of 64 by 32.
    const QImage thumb = list->item(bad + 1)->icon().pixmap(64, 64).toImage();
    EXPECT_EQ(thumb.size(), QSize(64, 64));

    // One gallery: only its hits, without the gallery's name.
    const int summerIndex = dialog.findChild<QComboBox*>(QStringLiteral("1101"))->findData(m_summer);
    search(dialog, QStringLiteral("*"), summerIndex);
    EXPECT_EQ(texts(dialog),
              (QStringList{QStringLiteral("a.jpg"), QStringLiteral("bad.jpg"), QStringLiteral("c.jpg")}));

    // Nothing matches: an empty list; an empty pattern changes nothing.
    search(dialog, QStringLiteral("zzz*"));
    EXPECT_TRUE(texts(dialog).isEmpty());
    // Fills the list again first, so that the empty pattern has four hits it could wrongly clear.
    search(dialog, QStringLiteral("*"));
    search(dialog, QString());
    EXPECT_EQ(texts(dialog).size(), 4);
}

TEST_F(FindDialog, CloseAndCancelSaveTheHistoryWithoutAHit)
{
    for (const char* button : {"1", "cancel"}) {
        // A new registry for each way out, or the entry saved by the first button would satisfy
        // the check for the second.
        zel::test::TestEnvironment::freshRegistry();
        CFindDlg dialog(m_db, 4);
        search(dialog, QStringLiteral("*.jpg"));
        if (QByteArray(button) == "1")
            dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        else
            dialog.reject();
        EXPECT_FALSE(dialog.found()) << button;
        EXPECT_EQ(GetProfileString(QStringLiteral("Settings"), QStringLiteral("Find0")),
                  QStringLiteral("*.jpg"))
            << button;
    }
    // The next dialog offers it.
    CFindDlg again(m_db, 4);
    // Reads what the last round saved, the one that ended with reject().
    EXPECT_EQ(again.findChild<QComboBox*>(QStringLiteral("1135"))->itemText(0), QStringLiteral("*.jpg"));
}

class FindCommand : public FindDialog
{
protected:
    void SetUp() override
    {
        FindDialog::SetUp();
        m_app = std::make_unique<CZELApp>();
        auto frame = std::make_unique<FrameDouble>();
        // The application takes over the frame in the next line; this plain pointer stays usable
        // for as long as m_app lives.
        m_frame = frame.get();
        m_app->SetMainFrame(std::move(frame));
        m_app->m_pDB = std::make_unique<CZELDB>();
        // Opened after FindDialog::SetUp() has filled the catalogue. The galleries loaded here are
        // the only ones the application knows in the tests below.
        ASSERT_TRUE(m_app->m_pDB->Open(path()));
        ASSERT_TRUE(m_app->m_pDB->LoadGalleryRoots(galleriesFolder()));
        ASSERT_TRUE(m_app->m_pDB->LoadGalleries());
    }
    void TearDown() override { m_app.reset(); }

    // Searches for `pattern` and goes to the first hit.
    static zel::ui::DialogHandler gotoFirst(const QString& pattern)
    {
        return pressing<CFindDlg>(
            [pattern](CFindDlg& d) {
                search(d, pattern);
                auto* list = d.findChild<QListWidget*>(QStringLiteral("1134"));
                ASSERT_GT(list->count(), 0);
                // Selecting the hit is what enables button 1137, which is pressed once this
                // function returns.
                list->item(0)->setSelected(true);
                EXPECT_TRUE(d.findChild<QPushButton*>(QStringLiteral("1137"))->isEnabled());
            },
            QStringLiteral("1137"));
    }

    std::unique_ptr<CZELApp> m_app;
    FrameDouble* m_frame = nullptr;
};

TEST_F(FindCommand, GotoSetsGalleryAndImage)
{
    // Starts in the other gallery, so that the move to Summer can be seen.
    m_app->m_CurrentGalleryID = m_other;
    zel::test::DialogAnswerer answer(gotoFirst(QStringLiteral("c.jpg")));
    EXPECT_TRUE(zel::dialogs::runFindCommand(*m_app, nullptr));
    EXPECT_EQ(m_app->m_CurrentGalleryID, m_summer);
    EXPECT_EQ(m_app->m_FocusImageID, imageId(m_summer, "c.jpg"));
    EXPECT_EQ(m_frame->refreshes, 1);
}

TEST_F(FindCommand, GotoOfAGalleryNotLoadedChangesNothing)
{
    // Made after the application loaded its galleries.
    const int late = addGallery(QStringLiteral("Late"));
    // The search reads the database and finds this picture, so the dialog itself ends with a hit.
    // The command then fails to find the gallery in the application's list and must leave gallery,
    // focus and frame alone.
    addImage(late, "late.jpg", true);
    m_app->m_CurrentGalleryID = m_other;
    m_app->m_FocusImageID = 7;
    zel::test::DialogAnswerer answer(gotoFirst(QStringLiteral("late.jpg")));
    EXPECT_FALSE(zel::dialogs::runFindCommand(*m_app, nullptr));
    EXPECT_EQ(m_app->m_CurrentGalleryID, m_other);
    EXPECT_EQ(m_app->m_FocusImageID, 7);
    EXPECT_EQ(m_frame->refreshes, 0);
}

TEST_F(FindCommand, CloseChangesNothing)
{
    m_app->m_CurrentGalleryID = m_other;
    // Leaves by the default button instead of 1137, with hits in the list but none chosen.
    zel::test::DialogAnswerer answer(pressing<CFindDlg>([](CFindDlg& d) { search(d, QStringLiteral("*")); }));
    EXPECT_FALSE(zel::dialogs::runFindCommand(*m_app, nullptr));
    EXPECT_EQ(m_app->m_CurrentGalleryID, m_other);
}

} // namespace
