// The gallery profile dialog, the root browser and the move and delete-root
// dialogs, run offscreen and answered through the modal runner.

#include "controls/grid/CellTip.h"
#include "controls/grid/TableCtrl.h"
#include "controls/imageview/BitmapWindow.h"
#include "controls/tree/FolderTreeCtrl.h"
#include "platform/shell/Mounts.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/store/db/CatalogueFixture.h"
#include "ui/dialogs/galleries/GalleryProfileDlg.h"
#include "ui/dialogs/galleries/RootDialogs.h"
#include "ui/galleries/GalleryCreation.h"
#include "ui/preview/LeadButtons.h"

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

// Test
#include <gtest/gtest.h>

// System
#include <sys/stat.h>
#include <unistd.h>

using zel::test::DialogAnswerer;

// Drives the gallery profile, root browser, move and delete-root dialogs against the catalogue
// that CatalogueFixture sets up, with pictures the Dialogs fixture adds beside it. In most tests a
// DialogAnswerer is installed first and its lambda runs while the dialog is modal, working the
// controls and returning a dialog code. Those lambdas check with EXPECT, because ASSERT returns no
// value and can't be used where an int is returned. Two tests show the dialog themselves, without
// the modal runner, because they look at laid-out or painted cells. Message boxes are answered and
// logged by m_boxes, so replies are queued before the step that raises the question.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The picture is filled with the right colour and its left half is painted over: at width 100,
// columns 0 to 49 get the left colour. An odd width gives the spare column to the right. Two equal
// colours make a plain picture.
QImage halves(QSize size, QColor left, QColor right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, left);
    return image;
}

class Dialogs : public zel::test::CatalogueFixture
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so the catalogue is already built under the replaced mount
        // table.
        zel::shell::setMountTableOverride(QByteArray("/dev/zeltest1 / ext4 rw 0 0\n"));
        CatalogueFixture::SetUp();
        zel::thumbs::setDatabasePath(path());
        // Pictures the buttons and the preview read (PNG inside, exact pixels).
        picture("zel_proof_sample.jpg", halves({100, 60}, Qt::white, Qt::white));
        picture("zel_noproof.jpg", halves({64, 48}, Qt::gray, Qt::gray));
        // These three marks are dark on the left and the custom one is dark on the right, so one
        // pixel from each side of the preview tells which mark was applied.
        for (int kind = 1; kind <= 3; ++kind)
            picture(QString("zel_proof%1.jpg").arg(kind), halves({64, 64}, Qt::black, Qt::white));
        picture("custom_proof.jpg", halves({64, 64}, Qt::white, Qt::black));
    }
    void TearDown() override
    {
        zel::thumbs::setDatabasePath(QString());
        zel::shell::setMountTableOverride(std::nullopt);
    }
    // A root "other" beside the galleries folder; the current root stays.
    int InsertRootKeepingCurrent()
    {
        QDir().mkpath(m_dir.file("other"));
        // Inserting a root makes it current, so the old id is remembered, the new one is read back
        // as the current root, and then the old one is restored.
        const int current = m_db.GetCurrentRootID();
        EXPECT_TRUE(m_db.InsertGalleryRoot(m_dir.file("other")));
        const int id = m_db.GetCurrentRootID();
        m_db.SetCurrentRoot(current);
        return id;
    }
    void picture(const QString& name, const QImage& image)
    {
        // The explicit format overrides the one Qt would take from the .jpg suffix. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(image.save(m_dir.file(name), "PNG"));
    }

    // Dialog controls carry their id in decimal as object name. The result is null if no child of
    // type W has that name.
    template <class W> static W* child(QWidget& parent, int id)
    {
        return parent.findChild<W*>(QString::number(id));
    }
};

} // namespace

TEST_F(Dialogs, ProfileOpensWithProof1ForAnOddProofAndChecksTheNameOnOk)
{
    CGalleryProfileDlg dlg(true, m_db);
    dlg.m_gallery = zel::galleries::NewGalleryRecord(m_db.Defaults());
    // The choices run from 0 to 4, so 7 matches none of them and the dialog has to fall back to 1.
    dlg.m_gallery.Proof = 7;
    dlg.m_rootId = m_db.GetCurrentRootID();
    std::vector<QString> afterOk;
    DialogAnswerer answer([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Create New Gallery");
        EXPECT_EQ(dlg.proofChoice(), 1);
        for (int choice = 0; choice < 5; ++choice)
            EXPECT_EQ(dlg.proofButton(choice)->isMarked(), choice == 1);
        EXPECT_EQ(dlg.proofButton(4)->file(), m_dir.file("custom_proof.jpg"));
        EXPECT_EQ(dlg.proofButton(0)->file(), m_dir.file("zel_noproof.jpg"));
        auto* name = child<QLineEdit>(d, CGalleryProfileDlg::IDC_NAME);
        EXPECT_EQ(name->maxLength(), 100);
        EXPECT_EQ(child<QLineEdit>(d, CGalleryProfileDlg::IDC_DESCRIPTION)->maxLength(), 255);
        auto* ok = child<QPushButton>(d, zel::ui::IDOK);
        // A reserved device name, refused in mixed case as well. OK must raise the message and
        // leave the dialog open for the second try below.
        name->setText("Con");
        ok->click();
        // value(0) gives an empty string when no box came up, so a missing message shows as a
        // failed comparison after the dialog has closed.
        afterOk.push_back(m_boxes.texts().value(0));
        EXPECT_TRUE(d.isVisible() || d.result() == 0) << "the dialog stays";
        // The blanks on both sides must be gone from the stored name, which is compared with
        // "Trip" below.
        name->setText("  Trip  ");
        dlg.proofButton(3)->click();
        EXPECT_FALSE(dlg.proofButton(1)->isMarked());
        child<QCheckBox>(d, CGalleryProfileDlg::IDC_PUBLISHED)->setChecked(false);
        ok->click();
        return d.result();
    });
    EXPECT_EQ(dlg.DoModal(), zel::ui::IDOK);
    ASSERT_EQ(afterOk.size(), 1u);
    EXPECT_EQ(afterOk[0], "The gallery name can not be such as\n\n\t\".\", \"..\",\"com1\" etc");
    EXPECT_EQ(dlg.m_gallery.Name, "Trip");
    EXPECT_EQ(dlg.m_gallery.Proof, 3);
    EXPECT_EQ(dlg.m_gallery.Published, 0);
    EXPECT_EQ(dlg.m_gallery.ImagesPage, 0);
    EXPECT_EQ(dlg.m_rootId, m_db.GetCurrentRootID());
}

TEST_F(Dialogs, EditModeKeepsNameAndRoot)
{
    const int id = addGallery("Summer");
    // Gives the root list a second entry; with a single one the attempt to switch below would
    // prove nothing.
    InsertRootKeepingCurrent();
    CGalleryProfileDlg dlg(false, m_db);
    dlg.m_gallery = *m_db.GetGallery(id);
    dlg.m_rootId = dlg.m_gallery.RootID;
    DialogAnswerer answer([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Gallery Profile");
        auto* name = child<QLineEdit>(d, CGalleryProfileDlg::IDC_NAME);
        EXPECT_TRUE(name->isReadOnly());
        auto* root = child<QComboBox>(d, CGalleryProfileDlg::IDC_ROOT);
        EXPECT_EQ(root->count(), 2);
        const int kept = root->currentIndex();
        // With two entries, 1 - kept is the other one: 0 becomes 1 and 1 becomes 0. The dialog has
        // to put the index back by itself.
        root->setCurrentIndex(1 - kept);
        EXPECT_EQ(root->currentIndex(), kept);
        child<QPushButton>(d, zel::ui::IDOK)->click();
        return d.result();
    });
    EXPECT_EQ(dlg.DoModal(), zel::ui::IDOK);
    EXPECT_EQ(dlg.m_gallery.Name, "Summer");
    EXPECT_EQ(dlg.m_rootId, m_db.GetGallery(id)->RootID);
}

TEST_F(Dialogs, PreviewIsTheSampleWithTheChosenMarkFittedNeverEnlarged)
{
    CGalleryProfileDlg dlg(true, m_db);
    dlg.m_gallery = zel::galleries::NewGalleryRecord(m_db.Defaults());
    dlg.m_gallery.Proof = 1;
    DialogAnswerer answer([&](QDialog&) {
        CBitmapWindow* preview = dlg.previewWindow();
        EXPECT_TRUE(preview);
        // EXPECT doesn't stop the lambda, so a missing preview has to end it here before the
        // pointer is used.
        if (!preview)
            return int(zel::ui::IDCANCEL);
        EXPECT_EQ(preview->geometry(), child<QLabel>(dlg, CGalleryProfileDlg::IDC_PREVIEW)->geometry());
        auto shot = [&] { return preview->grab().toImage(); };
        // The sample is smaller than the window: natural size, the mark's dark
        // left half under it.
        QRect place = preview->imageRect();
        EXPECT_EQ(place.size(), QSize(100, 60));
        QImage image = shot();
        // Both samples are taken ten pixels in from a side, at half height, which keeps them off
        // the edges of the picture.
        EXPECT_EQ(QColor(image.pixel(place.left() + 10, place.center().y())), QColor(Qt::black));
        EXPECT_EQ(QColor(image.pixel(place.right() - 10, place.center().y())), QColor(Qt::white));
        dlg.proofButton(0)->click(); // no proof: the sample alone
        image = shot();
        EXPECT_EQ(QColor(image.pixel(place.left() + 10, place.center().y())), QColor(Qt::white));
        dlg.proofButton(4)->click(); // custom: dark on the right
        image = shot();
        EXPECT_EQ(QColor(image.pixel(place.left() + 10, place.center().y())), QColor(Qt::white));
        EXPECT_EQ(QColor(image.pixel(place.right() - 10, place.center().y())), QColor(Qt::black));
        // A sample larger than the window is fitted into it.
        picture("zel_proof_sample.jpg", halves({1000, 200}, Qt::white, Qt::white));
        // The sample file was just replaced while the dialog is open, so this click must read it
        // again rather than use a kept copy. At 1000 by 200 the width is the limit: a window 300
        // wide would show it 300 by 60.
        dlg.proofButton(1)->click();
        place = preview->imageRect();
        EXPECT_LE(place.width(), preview->width());
        EXPECT_EQ(place.width(), preview->width());
        EXPECT_EQ(place.height(), preview->width() * 200 / 1000);
        return int(zel::ui::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), zel::ui::IDCANCEL);
}

TEST_F(Dialogs, SelectCustomReplacesTheCustomMarkOrKeepsItOnFailure)
{
    picture("mine.jpg", halves({64, 64}, Qt::red, Qt::red));
    CGalleryProfileDlg dlg(true, m_db);
    dlg.m_gallery = zel::galleries::NewGalleryRecord(m_db.Defaults());
    // Starts on the custom mark, so the preview shows the new picture as soon as one is selected.
    dlg.m_gallery.Proof = 4;
    QString chosen = m_dir.file("mine.jpg");
    std::vector<QColor> previewColours;
    DialogAnswerer answer([&](QDialog& d) {
        // The same lambda answers both dialogs. Clicking the select button below opens a file
        // dialog, which comes back in here while the outer call is still running, and the cast
        // tells the two apart.
        if (auto* files = qobject_cast<QFileDialog*>(&d)) {
            EXPECT_TRUE(files->nameFilters().join(";").contains("JPEG Images (*.jpg)"));
            files->selectFile(chosen);
            return int(QDialog::Accepted);
        }
        auto* select = child<QPushButton>(d, CGalleryProfileDlg::IDC_SELECT_CUSTOM);
        select->click();
        const QRect place = dlg.previewWindow()->imageRect();
        previewColours.push_back(QColor(dlg.previewWindow()->grab().toImage().pixel(place.center())));
        // The catalogue's folder refuses writes: the copy fails.
        if (::geteuid() != 0) {
            // The lambda holds chosen by reference, so it must change before the click for the
            // nested file dialog to pick it up. The folder's write permission returns right after
            // the click, as the temporary folder has to be removable later.
            chosen = m_dir.file("ZEL.MDB");
            ::chmod(qPrintable(m_dir.path()), 0555);
            select->click();
            ::chmod(qPrintable(m_dir.path()), 0755);
        }
        return int(zel::ui::IDCANCEL);
    });
    dlg.DoModal();
    ASSERT_EQ(previewColours.size(), 1u);
    EXPECT_EQ(previewColours[0], QColor(Qt::red)); // redrawn: the sample is white, the mark red
    QImage custom(m_dir.file("custom_proof.jpg"));
    EXPECT_EQ(QColor(custom.pixel(10, 10)), QColor(Qt::red));
    if (::geteuid() != 0) {
        ASSERT_FALSE(m_boxes.calls().isEmpty());
        // The mask keeps only the icon part of the flags, so the buttons the box offered don't
        // matter.
        EXPECT_EQ(m_boxes.calls().last().flags & 0xF0, unsigned(zel::ui::MB_ICONERROR));
        EXPECT_EQ(QImage(m_dir.file("custom_proof.jpg")).size(), QSize(64, 64)); // the old one
    }
}

TEST_F(Dialogs, RootBrowserShowsTheClassificationAndEnablesOkOnlyForAUsableFolder)
{
    // One folder for each outcome: inside an existing root, holding a subfolder, and empty.
    QDir().mkpath(galleriesFolder() + "/inside");
    QDir().mkpath(m_dir.file("fresh"));
    QDir().mkpath(m_dir.file("full/x"));
    CCreateRoot browser("caption", "text", true, m_db);
    struct Seen
    {
        QString status;
        bool ok;
    };
    std::vector<Seen> seen;
    DialogAnswerer answer([&](QDialog& d) {
        auto* status = d.findChild<QLabel*>("14147");
        for (const QString& path : {galleriesFolder() + "/inside", m_dir.file("full"), m_dir.file("fresh")}) {
            // Called directly in place of a click in the tree, so the folders needn't be visible
            // rows.
            browser.onSelectionChanged(path);
            seen.push_back({status->text(), browser.okButton()->isEnabled()});
        }
        return int(zel::ui::IDCANCEL);
    });
    // 2 is the cancel result; the browser gives 1 when OK was accepted.
    EXPECT_EQ(browser.Browse(), 2);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].status, "You can't create new root in old root");
    EXPECT_FALSE(seen[0].ok);
    EXPECT_EQ(seen[1].status, m_dir.file("full") + " - not empty");
    EXPECT_FALSE(seen[1].ok);
    EXPECT_EQ(seen[2].status, "");
    EXPECT_TRUE(seen[2].ok);
    // A typed folder only for a new root.
    EXPECT_TRUE(browser.IsValidTypedPath(m_dir.file("to-make")));
    CCreateRoot batch("caption", "text", false, m_db);
    EXPECT_FALSE(batch.IsValidTypedPath(m_dir.file("to-make")));
    EXPECT_FALSE(batch.IsValid(QString()));
}

TEST_F(Dialogs, ATypedRootIsJudgedAsAChosenOneWithItsReasonShown)
{
    const int wedding = addGallery("Wedding");
    const QString weddingFolder = m_db.GetGalleryPath(wedding);
    QDir().mkpath(galleriesFolder() + "/inside");
    // Through this link, link/inside is the folder inside the galleries root, so the path has to
    // be resolved before it is judged.
    ASSERT_TRUE(QFile::link(galleriesFolder(), m_dir.file("link")));
    struct Case
    {
        const char* what;
        QString typed;
        QString chosen; // the same folder picked in the tree; none: nothing to refuse
    };
    const Case cases[] = {
        {"inside another root", galleriesFolder() + "/inside", galleriesFolder() + "/inside"},
        {"a gallery's folder", weddingFolder, weddingFolder},
        {"through a link", m_dir.file("link/inside"), m_dir.file("link/inside")},
        {"with ..", galleriesFolder() + "/inside/../inside", galleriesFolder() + "/inside/../inside"},
        {"a relative path", "relative/to-make", QString()},
        {"a folder to make", m_dir.file("to-make"), QString()},
    };
    CCreateRoot browser("caption", "text", true, m_db);
    DialogAnswerer answer([&](QDialog& d) {
        auto* status = d.findChild<QLabel*>("14147");
        QLineEdit* edit = browser.pathEdit();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            QString reason;
            if (!c.chosen.isEmpty()) {
                // The reason shown for a picked folder becomes the expected text for typing the
                // same path. Picking another folder afterwards changes the status line, so a
                // leftover text can't satisfy the comparison.
                browser.onSelectionChanged(c.chosen);
                reason = status->text();
                EXPECT_FALSE(reason.isEmpty());
                browser.onSelectionChanged(m_dir.path()); // another folder's text on show
            }
            edit->clear();
            // Typed key by key because Qt reports textEdited only for the user's edits, not for
            // text set from code.
            QTest::keyClicks(edit, c.typed);
            EXPECT_EQ(status->text(), reason);
            // c.what is a plain char pointer, so the std::string makes this compare the text and
            // not two addresses. The relative path has no reason to show, yet OK must stay off for
            // it too.
            EXPECT_EQ(browser.okButton()->isEnabled(), c.what == std::string("a folder to make"));
        }
        return int(zel::ui::IDCANCEL);
    });
    EXPECT_EQ(browser.Browse(), 2);
}

namespace {

// Clicks a folder's row in the browser's tree, as the user does.
void clickFolder(CFolderEntryDialog& browser, const QString& path)
{
    CFolderTreeCtrl* tree = browser.tree();
    QTreeWidgetItem* item = tree->FindItemByPath(path);
    ASSERT_NE(item, nullptr) << path.toStdString();
    // visualItemRect is in viewport coordinates, so a row scrolled out of sight would give a point
    // outside the viewport and the click would miss it.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // The old text is removed by a key press and the new one is typed, so the box sees user edits
    // throughout, as setText would not give it.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

TEST_F(Dialogs, RootBrowserBoxStatusAndOkSpeakOfTheLastFolderTypedOrClicked)
{
    const QString empty = m_dir.file("EmptyRoot");
    const QString typed = m_dir.file("NewRootTyped");
    const QString full = m_dir.file("full");
    QDir().mkpath(empty);
    QDir().mkpath(full + "/x");
    enum Step { Type, Click };
    struct Case
    {
        const char* what;
        std::vector<std::pair<Step, QString>> steps;
        QString box;    // what the box shows at the end
        QString status; // the status line
        bool ok;        // OK enabled
        QString result; // the root OK gives (none: OK stays off)
    };
    const Case cases[] = {
        {"typed, then clicked", {{Type, typed}, {Click, empty}}, empty, "", true, empty},
        {"typed, then a refused folder clicked", {{Type, empty}, {Click, full}}, full, full + " - not empty", false, ""},
        {"clicked, then typed on", {{Click, empty}, {Type, "/Sub"}}, empty + "/Sub", "", true, empty + "/Sub"},
        {"clicked, typed, the same folder clicked again", {{Click, empty}, {Type, typed}, {Click, empty}}, empty, "",
         true, empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new browser for each case, so the last folder typed or clicked in one can't carry over
        // into the next.
        CCreateRoot browser("caption", "text", true, m_db);
        m_boxes.clear();
        m_boxes.answer(zel::ui::IDYES);
        DialogAnswerer answer([&](QDialog& d) {
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            // Brings the temporary folder into the tree first, since clickFolder needs the rows of
            // its subfolders to exist.
            browser.tree()->SelectPath(m_dir.path(), true);
            auto* status = d.findChild<QLabel*>("14147");
            QLineEdit* edit = browser.pathEdit();
            for (const auto& [step, text] : c.steps) {
                if (step == Click) {
                    clickFolder(browser, text);
                } else if (text.startsWith('/') && !text.startsWith(m_dir.path())) {
                    edit->setFocus();
                    QTest::keyClick(edit, Qt::Key_End);
                    QTest::keyClicks(edit, text);
                } else {
                    typeInto(edit, text);
                }
            }
            EXPECT_EQ(edit->text(), c.box);
            EXPECT_EQ(status->text(), c.status);
            EXPECT_EQ(browser.okButton()->isEnabled(), c.ok);
            if (c.ok)
                QTest::mouseClick(browser.okButton(), Qt::LeftButton);
            // Where OK was clicked the dialog has already been accepted, and Browse is still
            // expected to give 1. This cancel decides the result only in the refused case, where
            // it gives 2.
            return int(zel::ui::IDCANCEL);
        });
        EXPECT_EQ(browser.Browse(), c.result.isEmpty() ? 2 : 1);
        if (!c.result.isEmpty()) {
            EXPECT_EQ(browser.GetPathName(), c.result);
        }
        EXPECT_FALSE(QFileInfo::exists(typed)) << "a root made where the box did not say";
        // A Sub folder left over from the third case would make EmptyRoot count as not empty, and
        // the fourth case needs it accepted.
        QDir(empty + "/Sub").removeRecursively();
    }
}

TEST_F(Dialogs, RootBrowserKeepsItsWidthWhateverPathIsTyped)
{
    CCreateRoot browser("caption", "text", true, m_db);
    DialogAnswerer answer([&](QDialog& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        const int width = d.width();
        // 240 makes two nested names of 120 characters each. Going back to 60 at the end checks
        // that the width doesn't change when the text gets shorter again either.
        for (int length : {60, 120, 240, 60}) {
            // A folder in use: refused, its path in the reason.
            const QString folder = m_dir.file(QString(length / 2, 'n') + "/" + QString(length / 2, 'n'));
            QDir().mkpath(folder + "/x");
            typeInto(browser.pathEdit(), folder);
            // Lets pending layout work run, so the width read next is the one after the reason was
            // shown.
            QCoreApplication::processEvents();
            EXPECT_EQ(d.width(), width) << length;
            // A minimum wider than the dialog would force it to grow at a later layout, even if it
            // hasn't yet.
            EXPECT_LE(d.minimumSizeHint().width(), width) << length;
        }
        return int(zel::ui::IDCANCEL);
    });
    browser.Browse();
}

TEST_F(Dialogs, MoveDialogMovesTheSelectedGalleriesAndShowsTheirNewRoot)
{
    const int a = addGallery("A");
    const int b = addGallery("B");
    // Something inside the gallery's folder, to show below that the contents move along with the
    // record.
    QFile(m_db.GetGalleryPath(a) + "/x.jpg").open(QIODevice::WriteOnly);
    const int other = InsertRootKeepingCurrent();
    CMoveGalleryDlg dlg(m_db, [](int) { return false; });
    m_boxes.answer(zel::ui::IDYES);
    DialogAnswerer answer([&](QDialog&) {
        CTableCtrl* galleries = dlg.galleriesGrid();
        CTableCtrl* roots = dlg.rootsGrid();
        // The heading row and the two galleries.
        EXPECT_EQ(galleries->GetRowCount(), 3);
        EXPECT_EQ(roots->GetItemText(0, 0), "Root path");
        // OnMove is called three times with one more thing selected each time: nothing, a gallery,
        // then a gallery and a root. The first two end in a message and only the third asks and
        // moves, which gives the three texts compared below.
        dlg.OnMove();
        galleries->SetSelectedRange(1, 0, 1, 1);
        dlg.OnMove();
        roots->SetSelectedRange(2, 0, 2, 0);
        dlg.OnMove();
        // The grid has to show the new root while the dialog is still open, and B must keep its
        // old one.
        EXPECT_EQ(galleries->GetItemText(1, 1), m_dir.file("other"));
        EXPECT_EQ(galleries->GetItemText(2, 1), galleriesFolder());
        return int(zel::ui::IDOK);
    });
    zel::ui::runModal(dlg);
    EXPECT_EQ(m_boxes.texts(), (QStringList{"Please select gallery.", "Please select new root folder.",
                                            "Are you sure you want to move selected gallery to\n\t" +
                                                m_dir.file("other") + "?"}));
    EXPECT_EQ(dlg.moved(), std::vector<int>{a});
    EXPECT_EQ(m_db.GetGallery(a)->RootID, other);
    EXPECT_EQ(m_db.GetGallery(b)->RootID, m_db.GetCurrentRootID());
    EXPECT_TRUE(QFileInfo(m_dir.file("other/A/x.jpg")).isFile());
    expectLoadedIsFresh();
}

// Gallery names and root paths read whole, shown whole or on hover (also
// while no widget of the activated dialog has the focus), so two roots
// whose paths differ only in the middle can be told apart; the dialog
// grows for them within the screen.
TEST_F(Dialogs, MoveDialogShowsNamesAndRootPathsWholeOrOnHover)
{
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    const QFontMetrics metrics(QApplication::font());
    // Repeats the addition until the text is at least that many pixels wide, so the cases fit any
    // screen and font. The addition must have a width of its own, or the loop would not end.
    const auto atLeast = [&](QString text, const QString& more, int width) {
        while (metrics.horizontalAdvance(text) < width)
            text += more;
        return text;
    };
    const QString name = atLeast("Wedding Smith and Jones, June 2026, ceremony and reception", " and more", screen / 5);
    const QString start = atLeast(m_dir.file("studio archive"), " of the studio", screen / 6);
    const QString twins[] = {start + "/clients 2025/Galleries", start + "/clients 2026/Galleries"};
    // One and a half screens wide, so it can't be shown whole in a dialog kept within the screen
    // and has to be read from the tip. It grows by nested folders, which keeps each single name
    // short.
    const QString huge = atLeast(m_dir.file("far"), "/a folder far below", screen * 3 / 2);
    const int current = m_db.GetCurrentRootID();
    for (const QString& root : {twins[0], twins[1], huge}) {
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(m_db.InsertGalleryRoot(root));
    }
    m_db.SetCurrentRoot(current);
    addGallery(name);
    CMoveGalleryDlg dlg(m_db, [](int) { return false; });
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QApplication::focusWidget()->clearFocus();
    // True when the cell's right edge lies within the viewport and the text is no wider than the
    // cell.
    const auto whole = [](CTableCtrl& grid, int row, int col) {
        RECT cell;
        return grid.GetCellRect(row, col, cell) && cell.right <= grid.viewport()->width() &&
               grid.GetCell(row, col)->GetCellExtent(nullptr).width() <= cell.right - cell.left;
    };
    const auto hovered = [](CTableCtrl& grid, int row, int col) {
        RECT cell;
        if (!grid.GetCellRect(row, col, cell))
            return QString();
        // Aims at the middle of the visible part: a cell from 0 to 900 in a viewport 400 wide is
        // hovered at 200, not at 450, which would be outside.
        const QPoint at((cell.left + std::min<int>(cell.right, grid.viewport()->width())) / 2,
                        (cell.top + cell.bottom) / 2);
        QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &move);
        const QString shown = grid.GetTitleTip()->isVisible() ? grid.GetTitleTip()->ShownText().trimmed() : QString();
        // Hidden after reading, so the next cell can't be credited with this one's tip.
        grid.GetTitleTip()->Hide();
        return shown;
    };
    CTableCtrl& galleries = *dlg.galleriesGrid();
    CTableCtrl& roots = *dlg.rootsGrid();
    const auto readable = [&](CTableCtrl& grid, int row, int col) {
        return whole(grid, row, col) || hovered(grid, row, col) == grid.GetItemText(row, col);
    };
    int named = 0;
    for (int row = 1; row < galleries.GetRowCount(); ++row)
        for (int col = 0; col < 2; ++col) {
            // Adds 1 for each cell holding the long name. The check for exactly 1 after the loop
            // also shows that the grid wasn't empty.
            named += galleries.GetItemText(row, col) == name;
            EXPECT_TRUE(readable(galleries, row, col)) << galleries.GetItemText(row, col).toStdString();
        }
    EXPECT_EQ(named, 1);
    QStringList shown;
    for (int row = 1; row < roots.GetRowCount(); ++row) {
        EXPECT_TRUE(readable(roots, row, 0)) << roots.GetItemText(row, 0).toStdString();
        shown << roots.GetItemText(row, 0);
    }
    EXPECT_TRUE(shown.contains(twins[0]) && shown.contains(twins[1]) && shown.contains(huge));
    EXPECT_LE(dlg.width(), screen);
    dlg.done(zel::ui::IDOK);
}

TEST_F(Dialogs, DeleteRootDialogDeletesTheSelectedEmptyRootAndTrashesWhatTheUserLeftThere)
{
    // The test's own trash, never the user's.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.file("data").toUtf8());
    const int other = InsertRootKeepingCurrent();
    QFile stray(m_dir.file("other/stray.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("mine");
    stray.close();
    addGallery("G");
    CDelRootDlg dlg(m_db);
    m_boxes.answer(zel::ui::IDYES);
    DialogAnswerer answer([&](QDialog&) {
        CTableCtrl* grid = dlg.grid();
        EXPECT_EQ(grid->GetItemText(0, 1), "Number of galleries");
        EXPECT_EQ(grid->GetItemText(1, 1), "1");
        EXPECT_EQ(grid->GetItemText(2, 1), "0");
        // Three tries: the root that holds G is refused, two roots at once are refused, and the
        // empty root alone is asked about and deleted. That takes the grid from three rows to two,
        // heading included.
        grid->SetSelectedRange(1, 0, 1, 1);
        dlg.OnDelete();
        grid->SetSelectedRange(1, 0, 2, 1);
        dlg.OnDelete();
        grid->SetSelectedRange(2, 0, 2, 1);
        dlg.OnDelete();
        EXPECT_EQ(grid->GetRowCount(), 2);
        return int(zel::ui::IDCANCEL);
    });
    zel::ui::runModal(dlg);
    // Put back before the checks below, so that a failing ASSERT among them can't leave the
    // variable pointing into this test's folder.
    qputenv("XDG_DATA_HOME", oldData);
    const QString inTrash = m_dir.file("data/Trash/files/other");
    EXPECT_EQ(m_boxes.texts(),
              (QStringList{"You can delete root folder only if it does not contain galleries.",
                           "Please select only one root folder.",
                           "Are you sure you want to delete root folder\n" + m_dir.file("other") +
                               " ?\n\nThe folder also holds files and folders that are not the program's own:\n"
                               "\tstray.txt\nThey will be moved to the trash with the folder.\n",
                           "The root folder " + m_dir.file("other") +
                               " held files and folders of yours:\n\tstray.txt\nIt was moved to the trash with "
                               "them, from where it can be restored:\n\t" +
                               inTrash}));
    EXPECT_FALSE(QFileInfo(m_dir.file("other")).exists());
    // Reading the file back from the trash shows that the user's content was moved, not just that
    // the folder disappeared.
    QFile kept(inTrash + "/stray.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
    EXPECT_EQ(m_db.Roots().size(), 1u);
    (void)other;
}

TEST_F(Dialogs, DeleteRootDialogShowsLongRootsSharingTheirStartApart)
{
    // Two roots whose paths differ only at their ends, far past the column.
    const QString shared = m_dir.file("studio-archive-of-finished-work/" + QString(60, 'x') + "/" +
                                      QString(60, 'y') + "/photographs-of");
    for (const char* end : {"/summer", "/winter"}) {
        ASSERT_TRUE(QDir().mkpath(shared + end));
        // Each insertion changes the current root, so it is saved and restored on every pass.
        const int current = m_db.GetCurrentRootID();
        ASSERT_TRUE(m_db.InsertGalleryRoot(shared + end));
        m_db.SetCurrentRoot(current);
    }
    CDelRootDlg dlg(m_db);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    CTableCtrl* grid = dlg.grid();
    // The heading, the galleries folder and the two long roots, which are therefore rows 2 and 3.
    ASSERT_EQ(grid->GetRowCount(), 4);
    const QImage shot = grid->viewport()->grab().toImage();
    const auto cell = [&](int row) {
        RECT r;
        EXPECT_TRUE(grid->GetCellRect(row, 0, r));
        // A QRect made from two points includes both, so taking 2 from right and bottom leaves out
        // the last pixel column and row of the cell.
        return shot.copy(QRect(QPoint(r.left, r.top), QPoint(r.right - 2, r.bottom - 2)));
    };
    // Compares the cells as painted, without hovering: if both paths were simply cut off at the
    // column's edge, the two pictures would show the same shared start.
    EXPECT_NE(cell(2), cell(3));
}
