// Renaming images: the name checks, the rename of file, row and thumbnail,
// the name box, F2's choice and the batch rename with its dialog; the
// properties sheet.

// Local
#include "controls/grid/TableCtrl.h"
#include "controls/tips/HelpTipCtrl.h"
#include "core/util/Files.h"
#include "core/util/Texts.h"
#include "store/db/ImageStatus.h"
#include "ui/content/Properties.h"
#include "ui/preview/LeadButtons.h"
#include "tests/ui/view/ViewFixture.h"
#include "ui/content/Rename.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/MultiRenameDlg.h"
#include "ui/view/PropertiesDlg.h"
#include "ui/view/RenameDlg.h"

// Qt
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace zel::test;
using namespace zel::content;

// Exercises renaming at three levels: free functions and a model fed from tables of cases, the
// dialogs on their own, and a live view whose gallery or folder lies on disk. The view tests start
// a rename through the view's entry points and then compare the files, the catalogue rows, the
// thumbnail store and the items, which must agree after a success and stay unchanged after a
// refusal. Dialogs are answered by a callback and message boxes are recorded, so a test can count
// both. The printer makes a failed comparison show a string as quoted text. The properties sheet
// is tested last, its texts first and then the dialog.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Makes a one-byte file, enough where only the name matters. A failed ASSERT_TRUE leaves this
// helper only; the calling test is marked as failed but runs on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// The sort is case-sensitive, so capitals come before small letters: "Wedding.jpg" stands before
// "g001.jpg", but "wedding.jpg" after it. Expected lists must be written in that order.
QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

} // namespace

TEST(RenameNames, ChecksAndTheExtensionRule)
{
    TempFolder dir;
    touch(dir.file("Photo.JPG"));
    touch(dir.file("other.jpg"));
    // Gives the last case its twin: the typed name differs from this one only in the case of a
    // non-ASCII letter, which an ASCII-only comparison would let through.
    touch(dir.file(QStringLiteral("\u00C4pfel.JPG")));
    struct Case
    {
        QString typed;
        NameCheck check;
        QString result; // after a passed check
    };
    // The file being renamed is "Photo.JPG". A typed ending that equals its extension, case
    // ignored, is kept as typed, so "photo.jpg" stays; with no ending or another one the old
    // extension is added in its old spelling, so "x.png" becomes "x.png.JPG". The clash test looks
    // at the completed name: "OTHER" turns into "OTHER.JPG" and meets "other.jpg".
    const Case cases[] = {
        {"con", NameCheck::Invalid, {}},
        {"COM3", NameCheck::Invalid, {}},
        {"com5", NameCheck::Ok, "com5.JPG"},
        {"a/b", NameCheck::Invalid, {}},
        {"../x", NameCheck::Invalid, {}},
        {"a\\b", NameCheck::Invalid, {}},
        {"", NameCheck::Invalid, {}},
        {QString(150, 'n'), NameCheck::Ok, QString(150, 'n') + ".JPG"},
        {"photo", NameCheck::Ok, "photo.JPG"}, // a case change of its own name
        {"photo.jpg", NameCheck::Ok, "photo.jpg"},
        {"x.png", NameCheck::Ok, "x.png.JPG"},
        {"Photo", NameCheck::Exists, {}}, // its own name unchanged
        {"OTHER", NameCheck::Exists, {}}, // a case twin of another file
        {"other.JPG", NameCheck::Exists, {}},
        {QStringLiteral("\u00E4PFEL"), NameCheck::Exists, {}}, // case beyond ASCII
    };
    for (const Case& c : cases) {
        // CheckNewName writes the completed name back into its argument, so it gets a copy and the
        // case keeps what was typed.
        QString name = c.typed;
        EXPECT_EQ(CheckNewName(dir.path(), "Photo.JPG", name), c.check) << c.typed.toStdString();
        if (c.check == NameCheck::Ok) {
            EXPECT_EQ(name, c.result) << c.typed.toStdString();
        }
    }
}

TEST(RenameNames, F2Routes)
{
    struct Case
    {
        int kind, viewMode, selected;
        RenameRoute route;
    };
    // The number of selected images decides first: none gives the batch rename of everything, two
    // or more the batch of the selection. With exactly one, the view mode matters: kind 2 in mode
    // 1 opens the box, in mode 2 the grid's editor. Kinds 3 and 4 give no rename even with one
    // image selected.
    const Case cases[] = {
        {1, 1, 1, RenameRoute::Box},           {2, 1, 1, RenameRoute::Box},
        {2, 2, 1, RenameRoute::GridEdit},      {1, 1, 0, RenameRoute::Batch},
        {2, 2, 0, RenameRoute::Batch},         {2, 1, 2, RenameRoute::BatchSelected},
        {1, 2, 5, RenameRoute::BatchSelected}, {3, 1, 1, RenameRoute::None},
        {4, 2, 1, RenameRoute::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RouteRenameKey(c.kind, c.viewMode, c.selected), c.route)
            << c.kind << " " << c.viewMode << " " << c.selected;
}

TEST(RenameBox, EmptyEnterStaysAndEscCancels)
{
    CRenameDlg box("IMG_1", QPoint(40, 50));
    EXPECT_EQ(box.pos(), QPoint(40, 50));
    QLineEdit* edit = box.edit();
    EXPECT_EQ(edit->objectName(), "1046");
    EXPECT_EQ(edit->maxLength(), 150);
    EXPECT_EQ(edit->text(), "IMG_1");
    // The name is not preselected when the box opens, so typing adds to it instead of replacing
    // it; the test therefore clears the field itself.
    EXPECT_FALSE(edit->hasSelectedText());
    box.show();
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(box.isVisible()) << "an empty name is not taken";
    // Rejected is also the result of a QDialog that has not finished, so this shows only that
    // Return did not accept; the visibility check above shows that the box stayed open.
    EXPECT_EQ(box.result(), QDialog::Rejected);
    QTest::keyClicks(edit, "Wed");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(box.text(), "Wed");

    CRenameDlg other("x", QPoint());
    other.show();
    QTest::keyClick(other.edit(), Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

// Adds gallery helpers to the view fixture; the batch dialog and properties tests build on it too.
class RenameView : public ViewFixture
{
protected:
    // Fills a new gallery, makes it the current content and lets the view settle, so that
    // galleryItems() can be read straight after the call. The images are named g000.jpg, g001.jpg
    // and so on.
    int showGallery(int images)
    {
        const int id = addGallery("G", images);
        m_app.SetContentKind(2);
        m_app.SetCurrentGallery(id, -1);
        settle();
        return id;
    }
    // Reads the names from the catalogue, not from the view, and sorts them the way filesIn does,
    // so the two lists can be compared with the same expected value.
    QStringList rowNames(int gallery)
    {
        std::vector<GalleryImageEntry> rows;
        EXPECT_TRUE(db().LoadGalleryImages(gallery, rows));
        QStringList names;
        for (const auto& r : rows)
            names << r.FileName;
        names.sort();
        return names;
    }
};

TEST_F(RenameView, GalleryRenameMovesFileRowThumbnailAndItem)
{
    const int gallery = showGallery(3);
    const QString folder = db().GetGalleryPath(gallery);
    const auto& items = m_view->galleryItems();
    // The same item pointers are used after several renames, so the test depends on RenameImage
    // changing an item in place. If it rebuilt the list, they would dangle.
    CThumbItem* first = items[0].get();

    EXPECT_TRUE(m_view->RenameImage(first, "Wedding"));
    EXPECT_EQ(first->m_path, folder + "/Wedding.jpg");
    EXPECT_EQ(filesIn(folder), (QStringList{"Wedding.jpg", "g001.jpg", "g002.jpg"}));
    EXPECT_EQ(rowNames(gallery), (QStringList{"Wedding.jpg", "g001.jpg", "g002.jpg"}));
    // Thumbnails are looked up by file name. The picture must be found under the new name and no
    // longer under the old one, or the item would lose it and a stale entry would remain.
    QImage tn;
    EXPECT_TRUE(m_view->galleryStore().GetTN(tn, "Wedding.jpg"));
    EXPECT_FALSE(m_view->galleryStore().GetTN(tn, "g000.jpg"));

    EXPECT_TRUE(m_view->RenameImage(first, "wedding")) << "a case change of its own name";
    // The sorted listing proves the change of case: with the capital gone, the name moves behind
    // the g files. The existence check alone would pass on a file system that ignores case, even
    // if nothing had been renamed.
    EXPECT_EQ(filesIn(folder).first(), "g001.jpg");
    EXPECT_TRUE(QFile::exists(folder + "/wedding.jpg"));
    EXPECT_TRUE(m_boxes.calls().isEmpty());

    // Refusals tell the user and change nothing.
    EXPECT_FALSE(m_view->RenameImage(items[1].get(), "WEDDING"));
    EXPECT_FALSE(m_view->RenameImage(items[1].get(), "../x"));
    EXPECT_FALSE(m_view->RenameImage(items[1].get(), "lpt2"));
    EXPECT_EQ(m_boxes.texts(), (QStringList{nameInUseText(), invalidNameText(), invalidNameText()}));
    EXPECT_EQ(m_boxes.calls()[0].flags, unsigned(zel::ui::MB_ICONERROR));
    EXPECT_EQ(filesIn(folder), (QStringList{"g001.jpg", "g002.jpg", "wedding.jpg"}));
    // Looks outside the gallery folder for the file that "../x" would have made once the extension
    // was added.
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"x.jpg"}).isEmpty());

    // A row the catalogue cannot rename: the file keeps its name, or the
    // next synchronisation would drop the row and the service's image.
    CThumbItem* third = items[2].get();
    // Removes the catalogue row behind the view's back. The item still carries its m_imageId, so
    // the rename gets past the name check and has to fail at the row.
    ASSERT_TRUE(db().DeleteImage(gallery, third->m_imageId, true));
    EXPECT_FALSE(m_view->RenameImage(third, "z"));
    EXPECT_EQ(third->m_path, folder + "/g002.jpg");
    EXPECT_EQ(filesIn(folder), (QStringList{"g001.jpg", "g002.jpg", "wedding.jpg"}));
}

TEST_F(RenameView, NameBoxOverTheSelectedImageAndTheTransferLock)
{
    const int gallery = showGallery(3);
    const QString folder = db().GetGalleryPath(gallery);
    CThumbItem* second = m_view->galleryItems()[1].get();
    second->m_selected = true;
    QPoint boxAt;
    QString shown;
    int runs = 0;
    // Plays the user: it notes where the box stands and what it offers before overwriting the
    // text, then accepts. The cast to a reference throws if some other dialog turns up.
    DialogAnswerer answer([&](QDialog& d) {
        ++runs;
        auto& box = dynamic_cast<CRenameDlg&>(d);
        boxAt = box.pos();
        shown = box.edit()->text();
        box.edit()->setText("Bride");
        box.accept();
        return int(zel::ui::IDOK);
    });
    m_view->RenameSelected();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(shown, "g001");
    const auto m = m_view->metrics();
    // cellRect is in content coordinates, so the scroll position is subtracted before mapping to
    // the screen. The box belongs 2 pixels in from the cell's left edge and 4 below the image
    // area.
    const QRect cell = second->cellRect(m).translated(-m_view->scrollPosition());
    EXPECT_EQ(boxAt,
              m_view->viewport()->mapToGlobal(QPoint(cell.left() + 2, cell.top() + m.imageHeight + 4)));
    EXPECT_EQ(second->m_path, folder + "/Bride.jpg");

    // A file of the gallery is being sent: rename and F2 are refused.
    m_view->AddFileInTransfer(folder + "/g002.jpg");
    m_view->RenameSelected();
    m_view->RenameKey();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(m_boxes.texts().size(), 2);
    EXPECT_EQ(m_boxes.texts()[0],
              "There is running uploading process for gallery G. It is locked untill the process ended.");
}

TEST_F(RenameView, F2OpensTheBoxTheGridEditOrTheBatchRename)
{
    showGallery(4);
    const auto& items = m_view->galleryItems();
    QList<QStringList> batches;
    int boxes = 0;
    DialogAnswerer answer([&](QDialog& d) {
        if (auto* batch = dynamic_cast<CMultiRenameDlg*>(&d))
            batches << batch->model().names();
        else
            ++boxes;
        // Cancelling keeps the four names as they were, so the later steps can still expect the
        // original list.
        return int(zel::ui::IDCANCEL);
    });
    int gridEdits = 0;
    // Replaces the grid's editor with a counter, so the route to it can be checked without a
    // details grid.
    m_view->setDetailsRename([&] { ++gridEdits; });

    // Four key presses, one per route: nothing selected gives a batch of all four names, one image
    // the name box, two a batch of just those two, and one image again in view mode 2 the grid
    // edit. The second selection has to be dropped before the last press, or it would be another
    // batch.
    m_view->RenameKey();
    items[1]->m_selected = true;
    m_view->RenameKey();
    items[3]->m_selected = true;
    m_view->RenameKey();
    items[3]->m_selected = false;
    m_app.m_ViewMode = 2;
    m_view->RenameKey();
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0], (QStringList{"g000.jpg", "g001.jpg", "g002.jpg", "g003.jpg"}));
    EXPECT_EQ(batches[1], (QStringList{"g001.jpg", "g003.jpg"}));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(gridEdits, 1);
}

// The details view renames through its grid's own editor over the Name cell
// of the selected row, whichever way the rename starts (the Rename command,
// F2, the row's menu); the row shows what the file is called at once, and a
// refused name or Esc leaves file, catalogue row and grid row as they were.
TEST_F(RenameView, DetailsRenameEditsTheNameCellOfTheSelectedRow)
{
    const int gallery = showGallery(3);
    const QString folder = db().GetGalleryPath(gallery);
    m_app.m_ViewMode = 2;
    m_view->UpdateContent(false);
    CReportGrid* grid = m_view->detailsGrid();
    ASSERT_NE(grid, nullptr);
    // The header row and three images.
    ASSERT_EQ(grid->GetRowCount(), 4);
    int boxes = 0;
    DialogAnswerer noBox([&](QDialog&) {
        ++boxes;
        return int(zel::ui::IDCANCEL);
    });
    // Starts at 1 to skip the header. It returns -1 for a name that is not listed, which the
    // ASSERT_GT in the loop turns into a failure.
    const auto rowOf = [&](const QString& name) {
        for (int row = 1; row < grid->GetRowCount(); ++row)
            if (grid->GetItemText(row, 0) == name)
                return row;
        return -1;
    };
    // Selects with a real mouse click, so the grid's own handling sets the selection that the
    // rename reads. The click lands in column 1, not in the Name cell, where the editor is to
    // open.
    const auto select = [&](const QString& name) {
        RECT r;
        EXPECT_TRUE(grid->GetCellRect(rowOf(name), 1, r));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, r.top + 2));
    };
    // Lets pending events run before it looks for the editor by its object name. A null result
    // means that no editor is open, which is what the loop expects after Return and after Esc.
    const auto editor = [&]() -> QLineEdit* {
        QCoreApplication::processEvents();
        return grid->viewport()->findChild<QLineEdit*>(QStringLiteral("8"));
    };
    const auto renameCommand = [&] { m_view->RenameSelected(); };
    const auto f2 = [&] { m_view->RenameKey(); };
    struct Case
    {
        const char* how;
        std::function<void()> start;
        QString from;
        QString typed; // empty: Esc after typing
        QString row;   // the row's text afterwards
        QString told;
    };
    // The cases build on each other and must keep their order: the second renames the Bride.jpg
    // that the first one made, and "GROOM" is refused only because the second left a groom.jpg
    // behind.
    const Case cases[] = {
        {"the Rename command", renameCommand, "g001.jpg", "Bride", "Bride.jpg", {}},
        {"F2", f2, "Bride.jpg", "groom.jpg", "groom.jpg", {}}, // typed with its extension
        {"the Rename command, Esc", renameCommand, "g002.jpg", {}, "g002.jpg", {}},
        {"F2, Esc", f2, "g002.jpg", {}, "g002.jpg", {}},
        {"F2, a name in use", f2, "g002.jpg", "GROOM", "g002.jpg", nameInUseText()},
        {"the Rename command, a bad name", renameCommand, "g002.jpg", "a:b", "g002.jpg", invalidNameText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        m_boxes.clear();
        const QStringList filesBefore = filesIn(folder);
        select(c.from);
        // The row is looked up before the rename and used again afterwards, so the new name has to
        // appear in the same row, still selected, even where it would sort elsewhere.
        const int row = rowOf(c.from);
        ASSERT_GT(row, 0);
        ASSERT_EQ(m_view->SelectedCount(2), 1);
        c.start();
        QLineEdit* edit = editor();
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->hasFocus());
        RECT r;
        ASSERT_TRUE(grid->GetCellRect(row, 0, r));
        const QRect cell(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
        EXPECT_TRUE(cell.contains(edit->geometry().center())) << "over the row's Name cell";
        EXPECT_LE(std::abs(edit->geometry().top() - cell.top()), 1);
        EXPECT_LE(std::abs(edit->geometry().left() - cell.left()), 1);
        // The editor offers the name without its last extension; the rename puts that back, as the
        // "Bride" case shows.
        EXPECT_EQ(edit->text(), QFileInfo(c.from).completeBaseName());
        if (c.typed.isEmpty()) {
            QTest::keyClicks(edit, "zz");
            QTest::keyClick(edit, Qt::Key_Escape);
        } else {
            edit->selectAll();
            QTest::keyClicks(edit, c.typed);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        EXPECT_EQ(editor(), nullptr);
        EXPECT_EQ(grid->GetItemText(row, 0), c.row) << "the row at once";
        EXPECT_TRUE(QFile::exists(folder + "/" + c.row));
        EXPECT_TRUE(rowNames(gallery).contains(c.row));
        // After Esc or a refusal the whole listing must be the same, which also catches a stray
        // extra file.
        if (c.row == c.from)
            EXPECT_EQ(filesIn(folder), filesBefore);
        EXPECT_EQ(m_boxes.texts(), c.told.isEmpty() ? QStringList() : QStringList{c.told});
        EXPECT_EQ(m_view->SelectedCount(2), 1) << "the row stays selected";
        EXPECT_EQ(grid->SelectedRow(), row);
    }
    EXPECT_EQ(boxes, 0) << "no name box in the details view";
}

// ---- Batch rename ----

TEST(BatchRenameModel, PrefixesAndPreviews)
{
    BatchRenameModel model;
    // Given out of order on purpose: the model sorts without regard to case, so names sharing a
    // prefix stand next to each other however they are spelled.
    model.setNames({"img_b.jpg", "IMG_a.jpg", "IMG_c.JPG", "IMG_", "Beach.jpg", "zoo.jpg"});
    EXPECT_EQ(model.names(),
              (QStringList{"Beach.jpg", "IMG_", "IMG_a.jpg", "img_b.jpg", "IMG_c.JPG", "zoo.jpg"}));
    struct Case
    {
        QString oldPrefix, newPrefix;
        int initial;
        QStringList expected;
    };
    // Without a counter the new prefix replaces the old one and the rest stays: "IMG_a.jpg" with
    // "Day_" gives "Day_a.jpg". With {c} or {C} the number takes the place of the rest of the
    // title, and just the extension survives: starting at 1, the three matches become Wed1.jpg,
    // Wed2.jpg and Wed3.JPG. An empty old prefix matches every name, and an empty new one strips
    // the old: "Beach.jpg" without "b" is "each.jpg".
    const Case cases[] = {
        // A name equal to the prefix does not match; case is ignored.
        {"IMG_", "Wed{c}", 1, {"Wed1.jpg", "Wed2.jpg", "Wed3.JPG"}},
        {"img_", "Wed{C}", 0, {"Wed0.jpg", "Wed1.jpg", "Wed2.JPG"}},
        {"IMG_", "Day_", 0, {"Day_a.jpg", "Day_b.jpg", "Day_c.JPG"}},
        {"", "x", 0, {"xBeach.jpg", "xIMG_", "xIMG_a.jpg", "ximg_b.jpg", "xIMG_c.JPG", "xzoo.jpg"}},
        {"zoo.jpg", "a", 0, {}},
        {"q", "a", 0, {}},
        {"b", "", 0, {"each.jpg"}},
    };
    for (const Case& c : cases) {
        model.choosePrefix(c.oldPrefix);
        EXPECT_EQ(model.preview(c.newPrefix, c.initial), c.expected) << c.oldPrefix.toStdString();
    }
    model.choosePrefix("IMG_");
    // The matches form one run in the sorted list: Beach.jpg and IMG_ hold places 0 and 1, so the
    // run starts at 2.
    EXPECT_EQ(model.first(), 2);
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(BatchRenameModel::toggleCounter("Wed"), "Wed{c}");
    // Taking the counter out cuts the text from the marker on, so "tail" goes with it.
    EXPECT_EQ(BatchRenameModel::toggleCounter("Wed{C}tail"), "Wed");
    EXPECT_EQ(BatchRenameModel::titleOf("IMG_a.b.jpg"), "IMG_a.b");
}

TEST(BatchRenameModel, RefusalsInNewNameOrder)
{
    TempFolder dir;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "Keep.jpg"})
        touch(dir.file(name));
    struct Case
    {
        std::vector<RenameRecord> records;
        QString failing; // empty: accepted
        // Chooses the expected message: the reserved-name text takes the name alone, the
        // name-exists text the name and the folder.
        bool reserved = false;
    };
    // 252 letters and the four of ".jpg" make 256 characters, one more than the 255 that common
    // file systems allow.
    const QString longName = QString(252, 'n') + ".jpg";
    // The name reported is the first bad one in the order of the new names, case ignored, not of
    // the records: with con.jpg and AUX.jpg both bad, AUX.jpg is named although it comes second.
    // Two records may not share a target even if only the case differs. A name left exactly as it
    // was counts as existing, while a mere change of its case is accepted.
    const Case cases[] = {
        {{{"a.jpg", "x.jpg"}, {"b.jpg", "y.jpg"}}, {}},
        {{{"a.jpg", "A.JPG"}}, {}}, // a case change of its own name
        {{{"a.jpg", "x.jpg"}, {"b.jpg", "X.jpg"}}, "X.jpg"},
        {{{"a.jpg", "keep.jpg"}}, "keep.jpg"},
        {{{"a.jpg", "a.jpg"}}, "a.jpg"},
        {{{"a.jpg", "con.jpg"}, {"b.jpg", "AUX.jpg"}}, "AUX.jpg", true},
        {{{"a.jpg", "sub/x.jpg"}}, "sub/x.jpg", true},
        {{{"a.jpg", longName}}, longName, true},
        {{{"a.jpg", "m.jpg"}, {"b.jpg", "c.jpg"}}, "c.jpg"},
    };
    for (Case c : cases) {
        QString message, failing;
        const bool ok = CheckBatchRenames(c.records, dir.path() + "/", message, failing);
        EXPECT_EQ(ok, c.failing.isEmpty()) << c.failing.toStdString();
        EXPECT_EQ(failing, c.failing);
        if (c.failing.isEmpty())
            continue;
        const QString expected = c.reserved ? FormatS(reservedNameText(), {c.failing})
                                            : FormatS(nameExistsText(), {c.failing, dir.path() + "/"});
        EXPECT_EQ(message, expected);
    }
}

// Finds the dialog's fields by their numeric id, which serves as the Qt object name, and reads a
// row's selection from its first cell. An unknown id gives a null pointer.
class BatchDialog : public RenameView
{
protected:
    static QLineEdit* edit(QWidget& d, int id) { return d.findChild<QLineEdit*>(QString::number(id)); }
    static bool rowSelected(CTableCtrl& g, int row) { return g.GetItemState(row, 0) & GVIS_SELECTED; }
};

TEST_F(BatchDialog, DoubleClickPrefixCounterAndSpin)
{
    TempFolder dir;
    // No apply callback is passed, because this test looks only at the preview and never applies.
    CMultiRenameDlg dialog(dir.path() + "/", {"IMG_b.jpg", "x.jpg", "IMG_a.jpg"}, nullptr);
    // Sets the dialog up without showing it; the grid and the fields are used right after this.
    dialog.ensureInitialised();
    CTableCtrl& grid = *dialog.grid();
    EXPECT_EQ(grid.GetItemText(0, 0), "Old name");
    EXPECT_EQ(grid.GetItemText(0, 1), "New name");
    ASSERT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetItemText(1, 0), "IMG_a.jpg");

    // Rows count from 1 below the header. A double click takes the row's title as the old prefix,
    // and since "IMG_b" is longer than the common part, just that one name matches.
    dialog.OnGridDoubleClick(2); // "IMG_b.jpg"
    EXPECT_EQ(edit(dialog, 1205)->text(), "IMG_b");
    EXPECT_EQ(dialog.model().count(), 1);
    // Setting the text is enough to refresh the preview and the selection; no button is pressed.
    // Matching rows show their new name and are selected, while x.jpg gets an empty cell.
    edit(dialog, 1205)->setText("IMG_");
    edit(dialog, 1162)->setText("W");
    EXPECT_EQ(grid.GetItemText(1, 1), "Wa.jpg");
    EXPECT_EQ(grid.GetItemText(2, 1), "Wb.jpg");
    EXPECT_EQ(grid.GetItemText(3, 1), "");
    EXPECT_TRUE(rowSelected(grid, 1) && rowSelected(grid, 2) && !rowSelected(grid, 3));

    // The counter box puts the marker in the text and takes it out again.
    QTest::mouseClick(dialog.findChild<QCheckBox*>("1168"), Qt::LeftButton);
    EXPECT_EQ(edit(dialog, 1162)->text(), "W{c}");
    EXPECT_EQ(grid.GetItemText(1, 1), "W0.jpg") << "the initial value starts at 0";
    QLineEdit* initial = edit(dialog, 1249);
    EXPECT_EQ(initial->text(), "");
    auto* up = dialog.findChild<QToolButton*>("1257up");
    auto* down = dialog.findChild<QToolButton*>("1257down");
    // Down on the empty field, which counted as 0 in the preview, gives 1, and the preview
    // follows: the second match becomes W2.jpg. Up at 32000 leaves the number where it is.
    down->click();
    EXPECT_EQ(initial->text(), "1");
    EXPECT_EQ(grid.GetItemText(2, 1), "W2.jpg");
    initial->setText("32000");
    up->click();
    EXPECT_EQ(initial->text(), "32000");
    // The leading digits are read and the rest is ignored, so "7x" counts from 7.
    initial->setText("7x");
    EXPECT_EQ(dialog.initialValue(), 7);
    EXPECT_EQ(grid.GetItemText(1, 1), "W7.jpg");

    // The tips: width, display time and margins of the old dialog.
    EXPECT_EQ(dialog.tips()->displayTime(), 50000);
    EXPECT_EQ(dialog.tips()->GetMargins(), QMargins(5, 5, 5, 5));
}

TEST_F(BatchDialog, RefusalSelectsItsRowAndApplyReadsTheFolderAgain)
{
    TempFolder dir;
    writeJpegs(dir.path(), "IMG_", 3);
    // The obstacle: "IMG_001.jpg" with the prefix "Day_" would take exactly this name.
    touch(dir.file("Day_001.jpg"));
    showFolder(dir.path());
    QStringList names;
    m_view->GetFolderNames(names);
    // The dialog hands its records to the view, which renames the files together with its items
    // and thumbnails.
    CMultiRenameDlg dialog(dir.path() + "/", names, [this](std::vector<RenameRecord>& records) {
        return m_view->ApplyRenames(records);
    });
    dialog.ensureInitialised();
    CTableCtrl& grid = *dialog.grid();
    edit(dialog, 1205)->setText("IMG_");
    edit(dialog, 1162)->setText("Day_");
    EXPECT_EQ(grid.GetItemText(3, 1), "Day_001.jpg");
    dialog.OnApply();
    ASSERT_EQ(m_boxes.texts().size(), 1);
    EXPECT_EQ(m_boxes.texts()[0], FormatS(nameExistsText(), {"Day_001.jpg", dir.path() + "/"}));
    EXPECT_TRUE(rowSelected(grid, 3) && !rowSelected(grid, 2));
    // IMG_000.jpg comes before the clash and its new name was free, yet it keeps the old one: the
    // whole batch is checked before the first file is touched.
    EXPECT_TRUE(QFile::exists(dir.file("IMG_000.jpg"))) << "nothing renamed";

    edit(dialog, 1162)->setText("Party{c}");
    edit(dialog, 1249)->setText("1");
    dialog.OnApply();
    // Still the one message from the refusal, so the second attempt went through silently.
    EXPECT_EQ(m_boxes.texts().size(), 1);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"Day_001.jpg", "Party1.jpg", "Party2.jpg", "Party3.jpg"}));
    EXPECT_EQ(m_view->folderItems()[1]->m_path, dir.file("Party1.jpg"));
    QImage tn;
    EXPECT_TRUE(m_view->folderStore().GetTN(tn, "Party3.jpg"));
    // The list as the folder holds it now, with no prefix and no preview.
    ASSERT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(grid.GetItemText(2, 0), "Party1.jpg");
    // The emptied prefix field must not fill the preview, although the model lets an empty prefix
    // match every name.
    EXPECT_EQ(grid.GetItemText(2, 1), "");
    EXPECT_EQ(edit(dialog, 1205)->text(), "");
    EXPECT_FALSE(rowSelected(grid, 2));
}

// ---- Properties ----

TEST(PropertiesTexts, SizesRatioAndTime)
{
    struct Case
    {
        std::uint32_t width, height, bits;
        qint64 fileSize;
        QString dimensions, uncompressed, ratio;
    };
    // The uncompressed size is width x height x bits / 8: 3000 x 2000 x 3 = 18,000,000, and
    // divided by the file's 1,500,000 bytes that gives 12.00. The 50000 x 50000 case needs
    // 10,000,000,000 bytes, more than 32 bits can hold. A file size of 0 must leave the ratio
    // empty instead of dividing by it.
    const Case cases[] = {
        {3000, 2000, 24, 1500000, "3000 x 2000, 24 bits", "18,000,000", "12.00"},
        {0, 0, 0, 1500000, "", "", ""}, // not known, and the file can't be read
        {50000, 50000, 32, 1000, "50000 x 50000, 32 bits", "10,000,000,000", "10000000.00"},
        {10, 10, 24, 0, "10 x 10, 24 bits", "300", ""}, // an empty file: no ratio
    };
    for (const Case& c : cases) {
        CThumbItem item(199);
        // The path names no real file, so the case without dimensions cannot get them from disk
        // and its texts stay empty.
        item.m_path = "/photos/a.jpg";
        // Slots 2, 3 and 4 of m_fileInfo carry width, height and bits per pixel.
        item.m_fileInfo[2] = c.width;
        item.m_fileInfo[3] = c.height;
        item.m_fileInfo[4] = c.bits;
        item.m_fileSize = c.fileSize;
        item.m_fileTime = 1700000000; // the test runs in UTC
        const PropertiesTexts t = MakePropertiesTexts(item, nullptr);
        EXPECT_EQ(t.dimensions, c.dimensions);
        EXPECT_EQ(t.uncompressedSize, c.uncompressed);
        EXPECT_EQ(t.ratio, c.ratio) << c.dimensions.toStdString();
        EXPECT_EQ(t.created, "November 14 2023 22:13:20");
        EXPECT_EQ(t.name, "a.jpg");
    }
    // A new item has the file time 0, which is shown as the start of the Unix epoch and not as an
    // empty text.
    EXPECT_EQ(MakePropertiesTexts(CThumbItem(199), nullptr).created, "January 01 1970 00:00:00");

    // Before its thumbnail is made, an item's size comes from its file.
    zel::test::TempFolder folder;
    // Saved as JPEG the picture comes back with 24 bits, not the 32 it has in memory, so the
    // expected size is 320 x 200 x 3 = 192,000.
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    CThumbItem item(199);
    item.m_path = folder.file("b.jpg");
    ASSERT_TRUE(picture.save(item.m_path, "JPEG"));
    item.m_fileSize = QFileInfo(item.m_path).size();
    const PropertiesTexts t = MakePropertiesTexts(item, nullptr);
    EXPECT_EQ(t.dimensions, "320 x 200, 24 bits");
    EXPECT_EQ(t.uncompressedSize, "192,000");
}

TEST_F(RenameView, PropertiesOfAFolderAndAGalleryImageOnly)
{
    TempFolder dir;
    writeJpegs(dir.path(), "f", 1);
    showFolder(dir.path());
    QList<QMap<QString, QString>> sheets;
    // Copies the sheet's texts while the dialog exists, keyed by control id; the picture's file
    // goes in under 1189.
    DialogAnswerer answer([&](QDialog& d) {
        QMap<QString, QString> texts;
        for (const char* id : {"1221", "1047", "1211", "1206", "1207"})
            texts[id] = d.findChild<QLabel*>(id)->text();
        texts["1189"] = dynamic_cast<CPropertiesDlg&>(d).picture()->file();
        sheets << texts;
        return int(zel::ui::IDOK);
    });
    m_view->ShowProperties(m_view->folderItems()[0].get());
    const int gallery = showGallery(1);
    CThumbItem* image = m_view->galleryItems()[0].get();
    m_view->ShowProperties(image);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0]["1221"], "Folder:");
    EXPECT_EQ(sheets[0]["1047"], dir.path() + "/");
    EXPECT_EQ(sheets[0]["1211"], "");
    EXPECT_EQ(sheets[0]["1206"], "64 x 48, 24 bits");
    EXPECT_EQ(sheets[0]["1207"], FormatThousands(quint64(QFileInfo(dir.file("f000.jpg")).size())));
    EXPECT_EQ(sheets[0]["1189"], dir.file("f000.jpg"));
    EXPECT_EQ(sheets[1]["1221"], "Gallery:");
    EXPECT_EQ(sheets[1]["1047"], "G");
    // The expected status is built from the catalogue's record of the same image. The check that
    // it isn't empty matters, since two empty texts would compare equal and prove nothing.
    ImageStatusRecord record;
    record.GalleryID = gallery;
    record.ImageID = image->m_imageId;
    ASSERT_TRUE(db().GetImageState(record));
    QString expected;
    GetImageStateText(expected, record, 3);
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(sheets[1]["1211"], expected);

    // The order check and the galleries list show no sheet.
    for (int kind : {3, 4}) {
        // Sets the field directly instead of calling SetContentKind, so that just the kind differs
        // from the call that did open a sheet.
        m_app.m_ContentKind = kind;
        m_view->ShowProperties(image);
    }
    EXPECT_EQ(sheets.size(), 2);
}
