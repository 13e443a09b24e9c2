// Reordering a gallery by drag and drop inside the main view: the drop
// places and effects, the drag threshold, the automatic scroll while the
// button is held and the double-click that opens an image.

// Local
#include "platform/shell/ShellOps.h"
#include "tests/ui/view/ViewFixture.h"
#include "ui/content/DragDrop.h"

// Qt
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

using namespace zel::test;
using namespace zel::content;

namespace {

// A view whose drag is answered here: the data it offered is kept.
class DragRecordingForm : public CMainForm
{
public:
    using CMainForm::CMainForm;
    // One entry for each drag the view started, holding the local paths it offered, in the order
    // offered.
    QList<QStringList> drags;

protected:
    // Stands in for the real drag loop, which would block the test while waiting for a mouse.
    // Returning the copy action tells the view that the drag was taken, though no drop event
    // follows.
    Qt::DropAction execDrag(std::unique_ptr<QMimeData> data) override
    {
        EXPECT_TRUE(IsOwnDrag(data.get()));
        EXPECT_EQ(data->data(kDragFormat), QByteArray(4, '\0'));
        QStringList paths;
        for (const QUrl& url : data->urls())
            paths << url.toLocalFile();
        drags << paths;
        return Qt::CopyAction;
    }
};

// Reduces file names to their numbers: g012.jpg gives "012", and the expression strips zeros only
// while another character follows, so the result is "12", while "000" becomes "0" and not an empty
// text.
QString names(const ThumbItems& items)
{
    QStringList n;
    for (const auto& i : items)
        n << i->fileName().mid(1, 3).remove(QRegularExpression("^0+(?=.)"));
    return n.join(' ');
}

} // namespace

// Puts a view with recorded drags in place of the fixture's own, and adds helpers that fill a
// gallery, read its order from the database and send mouse moves.
class DragDropView : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // The first view is closed before the second is built, so two views never work on the same
        // application object and host together.
        m_view.reset();
        auto form = std::make_unique<DragRecordingForm>(m_app, &m_host);
        // Borrowed: m_view owns the form. The typed pointer gives access to the recorded drags and
        // dangles once m_view is reset.
        m_form = form.get();
        m_view = std::move(form);
        m_view->resize(800, 600);
        m_view->show();
    }

    int showGallery(int images)
    {
        // The counter gives each gallery of a test its own name: G1, G2 and so on.
        const int id = addGallery(QStringLiteral("G%1").arg(++m_galleryCount), images);
        m_app.SetContentKind(2);
        m_app.SetCurrentGallery(id, -1);
        settle();
        return id;
    }

    // Reads the rows from the database and not from the view, so a reorder that changed the screen
    // but was never written shows up as a difference from names().
    QString storedOrder(int gallery)
    {
        std::vector<GalleryImageEntry> rows;
        EXPECT_TRUE(db().LoadGalleryImages(gallery, rows));
        QStringList n;
        for (const auto& r : rows)
            n << QString::number(r.FileName.mid(1, 3).toInt());
        return n.join(' ');
    }

    // Sends the move straight to the viewport with the buttons given. QTest::mouseMove takes no
    // buttons, and the drag and scroll code needs to see the left one held.
    void sendMove(QPoint point, Qt::MouseButtons buttons)
    {
        QMouseEvent move(QEvent::MouseMove, point, m_view->viewport()->mapToGlobal(point), Qt::NoButton,
                         buttons, {});
        QCoreApplication::sendEvent(m_view->viewport(), &move);
    }

    DragRecordingForm* m_form = nullptr;
    int m_galleryCount = 0;

public:
    // Public because the case lambdas reach it through a DragDropView reference, and a derived
    // test class may not use protected members of its base that way.
    CMainForm& view() const { return *m_view; }
    // A point of item `index`: its thumbnail's middle moved by dx.
    QPoint at(int index, int dx) const
    {
        const CThumbItem& item = *m_view->galleryItems()[size_t(index)];
        const QRect thumb = item.GetThumbRect(m_view->metrics());
        return QPoint(item.m_x + thumb.center().x() + dx, item.m_y + thumb.center().y());
    }
};

TEST_F(DragDropView, DropPlacesEffectsAndStoredOrder)
{
    // Own carries the file URLs together with the private format; each of the other two lacks one
    // half, and both must be refused.
    enum class Data { Own, UrisOnly, PrivateOnly };
    struct Case
    {
        const char* what;
        Data data;
        int kind;
        std::function<QPoint(DragDropView&, int columns)> point;
        QString order; // empty: refused, nothing moves
    };
    const QString unchanged = "0 1 2 3 4 5 6 7";
    // Images 1 and 2 are the dragged pair. Dropping on the left half of image 4 puts them before
    // it (0 3 1 2 4), on the right half after it (0 3 4 1 2). The right half of image 0 is the
    // place just before image 1, where the pair already stands, so that drop is refused.
    const Case cases[] = {
        {"on a dragged image", Data::Own, 2, [](DragDropView& v, int) { return v.at(1, -20); }, {}},
        {"within 10 px of the middle", Data::Own, 2, [](DragDropView& v, int) { return v.at(4, 8); }, {}},
        {"left half", Data::Own, 2, [](DragDropView& v, int) { return v.at(4, -15); }, "0 3 1 2 4 5 6 7"},
        {"right half", Data::Own, 2, [](DragDropView& v, int) { return v.at(4, 15); }, "0 3 4 1 2 5 6 7"},
        {"left of the next to a dragged one",
         Data::Own,
         2,
         [](DragDropView& v, int) { return v.at(0, 20); },
         {}},
        {"after the last", Data::Own, 2,
         [](DragDropView& v, int columns) {
             const CellMetrics m = v.view().metrics();
             // Cell 8 is the first free one after images 0 to 7. With 5 columns it is column 8 % 5
             // = 3 of row 8 / 5 = 1; the 20 pixels put the point inside the cell.
             const int cell = 8;
             return QPoint((cell % columns) * m.columnPitch() + 20, (cell / columns) * m.rowPitch() + 20);
         },
         "0 3 4 5 6 7 1 2"},
        {"right of the last column",
         Data::Own,
         2,
         [](DragDropView& v, int columns) {
             return QPoint(columns * v.view().metrics().columnPitch() + 5, v.at(0, 0).y());
         },
         {}}, // filled below: before the first image of the second row
        {"from another program", Data::UrisOnly, 2, [](DragDropView& v, int) { return v.at(4, -10); }, {}},
        {"the private block alone",
         Data::PrivateOnly,
         2,
         [](DragDropView& v, int) { return v.at(4, -10); },
         {}},
    };
    for (const Case& c : cases) {
        // A new gallery for each case, so the reorder of one case can't change the starting order
        // of the next.
        const int gallery = showGallery(8);
        const auto& items = m_view->galleryItems();
        int columns = 0;
        // The column count depends on the cell size, so it is measured: the leading items that
        // share the first item's y form the first row.
        while (columns < int(items.size()) && items[size_t(columns)]->m_y == items[0]->m_y)
            ++columns;
        // The computed order below needs images 0 to 3 in the first row and at least one image in
        // a second row.
        ASSERT_GE(columns, 4);
        ASSERT_LT(columns, 8) << "two rows";
        items[1]->m_selected = items[2]->m_selected = true;
        QString expected = c.order;
        // With 5 columns the pair lands at the end of the first row: 0 3 4 1 2 5 6 7.
        if (QString(c.what) == "right of the last column") {
            QStringList order = {"0", "3"};
            for (int i = 4; i < columns; ++i)
                order << QString::number(i);
            order << "1"
                  << "2";
            for (int i = columns; i < 8; ++i)
                order << QString::number(i);
            expected = order.join(' ');
        }

        std::unique_ptr<QMimeData> data = MakeDragData({items[1]->m_path, items[2]->m_path});
        if (c.data == Data::UrisOnly)
            data->removeFormat(kDragFormat);
        if (c.data == Data::PrivateOnly) {
            data = std::make_unique<QMimeData>();
            data->setData(kDragFormat, QByteArray(4, '\0'));
        }
        const QPoint point = c.point(*this, columns);
        // As a drag goes: enter, move, drop (the application sends the later
        // events to the widget that took the enter).
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_view->viewport(), &enter);
        // The enter event is judged by the data alone; the place under the pointer counts from the
        // move event on.
        EXPECT_EQ(enter.isAccepted(), c.data == Data::Own) << c.what;
        QDragMoveEvent over(point, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_view->viewport(), &over);
        EXPECT_EQ(over.isAccepted(), !expected.isEmpty()) << c.what;
        if (over.isAccepted()) {
            EXPECT_EQ(over.dropAction(), Qt::CopyAction) << c.what;
        }
        QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_view->viewport(), &drop);
        // Own data is accepted even where the place is refused, so acceptance proves no reorder;
        // the two order checks below do.
        EXPECT_EQ(drop.isAccepted(), c.data == Data::Own ? true : false)
            << c.what << " (a read list is taken)";
        const QString order = expected.isEmpty() ? unchanged : expected;
        EXPECT_EQ(names(items), order) << c.what;
        EXPECT_EQ(storedOrder(gallery), order) << c.what;
    }

    // A folder is never reordered.
    TempFolder folder;
    writeJpegs(folder.path(), "f", 3);
    m_app.SetContentKind(1);
    showFolder(folder.path());
    ASSERT_EQ(m_view->shownKind(), 1);
    // The data is the view's own kind, so the refusal below comes from showing a folder.
    std::unique_ptr<QMimeData> data = MakeDragData({folder.file("f000.jpg")});
    QDragEnterEvent enter(QPoint(200, 50), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_view->viewport(), &enter);
    QDragMoveEvent over(QPoint(200, 50), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_view->viewport(), &over);
    EXPECT_FALSE(over.isAccepted());
    EXPECT_FALSE(m_view->DropFiles({}, QPoint(200, 50)));
}

TEST_F(DragDropView, DragStartsBeyondTenPixelsOnASelectedImage)
{
    showGallery(4);
    const auto& items = m_view->galleryItems();
    QWidget* vp = m_view->viewport();
    const QPoint start = at(1, 0);
    QTest::mousePress(vp, Qt::LeftButton, {}, start); // selects image 1
    ASSERT_TRUE(items[1]->m_selected);
    EXPECT_EQ(m_view->mouseDownPoint(), start);
    EXPECT_NE(m_view->timer1Id(), 0);
    // Set directly, without a click, so the pending press on image 1 is left alone and the drag
    // must carry both images.
    items[3]->m_selected = true;
    // The limit is strict and uses the squared distance: (10, 0) gives 100 and (6, 8) gives 36 +
    // 64 = 100, neither enough, while (11, 0) gives 121 and starts the drag.
    sendMove(start + QPoint(10, 0), Qt::LeftButton);
    sendMove(start + QPoint(6, 8), Qt::LeftButton);
    EXPECT_TRUE(m_form->drags.isEmpty()) << "a squared distance of 100 is no drag";
    sendMove(start + QPoint(11, 0), Qt::LeftButton);
    ASSERT_EQ(m_form->drags.size(), 1);
    EXPECT_EQ(m_form->drags[0], (QStringList{items[1]->m_path, items[3]->m_path}));
    EXPECT_EQ(m_view->timer1Id(), 0) << "the drag ends the held button";
    // A point outside the view marks that no press is pending.
    EXPECT_EQ(m_view->mouseDownPoint(), QPoint(-100, -100));

    // Ctrl selects on the release: the image under the press stays unselected.
    const QPoint other = at(0, 0);
    QTest::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, other);
    ASSERT_FALSE(items[0]->m_selected);
    // Far beyond the threshold, yet no drag starts because the pressed image is not selected; the
    // count stays at the one drag from before.
    sendMove(other + QPoint(30, 0), Qt::LeftButton);
    EXPECT_EQ(m_form->drags.size(), 1);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier, other + QPoint(30, 0));
    EXPECT_EQ(m_view->timer1Id(), 0);

    // A folder never drags.
    TempFolder folder;
    writeJpegs(folder.path(), "f", 2);
    m_app.SetContentKind(1);
    showFolder(folder.path());
    ASSERT_EQ(m_view->folderItems().size(), 2u);
    const QPoint f = m_view->folderItems()[0]->cellRect(m_view->metrics()).center();
    QTest::mousePress(vp, Qt::LeftButton, {}, f);
    sendMove(f + QPoint(40, 0), Qt::LeftButton);
    EXPECT_EQ(m_form->drags.size(), 1);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, f + QPoint(40, 0));
}

TEST_F(DragDropView, HeldButtonScrollsInGrowingSteps)
{
    showGallery(40);
    QScrollBar* bar = m_view->verticalScrollBar();
    const int maximum = bar->maximum();
    // Leaves room for the downward steps, which reach 60, so that the end of the range doesn't cut
    // them short.
    ASSERT_GT(maximum, 200);
    // The steps grow by 10: 45 - 10 = 35, 35 - 20 = 15, and 15 - 30 would be negative, so the bar
    // stops at 0.
    bar->setValue(45);
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // Delivers the timer event by hand, which makes each step exact and needs no waiting. The
    // timer id is read anew at each call.
    auto tick = [&] {
        QTimerEvent t(m_view->timer1Id());
        QCoreApplication::sendEvent(m_view.get(), &t);
        return bar->value();
    };
    sendMove(QPoint(5, -5), Qt::LeftButton);
    EXPECT_EQ(tick(), 35);
    EXPECT_EQ(tick(), 15);
    EXPECT_EQ(tick(), 0) << "never above the top";
    EXPECT_EQ(tick(), 0);
    // Moving back inside stops the scroll and sets the step back to 10, so the next scroll starts
    // slowly again.
    sendMove(QPoint(5, 100), Qt::LeftButton);
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(m_view->autoScroll().upStep(), 10);
    const int below = m_view->viewport()->height() + 3;
    sendMove(QPoint(5, below), Qt::LeftButton);
    EXPECT_EQ(tick(), 10);
    EXPECT_EQ(tick(), 30);
    EXPECT_EQ(tick(), 60);
    // Steps of 10, 20 and 30 were used, so the next is 40, more than the 5 pixels left before the
    // end.
    EXPECT_EQ(m_view->autoScroll().downStep(), 40);
    bar->setValue(maximum - 5);
    EXPECT_EQ(tick(), maximum) << "never past the end";
    EXPECT_EQ(tick(), maximum);
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, QPoint(5, below));
    EXPECT_EQ(m_view->timer1Id(), 0);
}

TEST_F(DragDropView, DoubleClickOpensTheImage)
{
    showGallery(2);
    QList<QUrl> opened;
    // The handler replaces the desktop's opener and captures a local list, so it is removed before
    // the test returns.
    zel::shell::setOpenHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, at(1, 0));
    // A point away from both images: it must open nothing and show no message.
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(790, 590));
    zel::shell::setOpenHandler(nullptr);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(m_view->galleryItems()[1]->m_path)}));
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

TEST_F(DragDropView, DoubleClickThatOpensNothingSaysSo)
{
    // No desktop opener, or a viewer that does not start: the user is told,
    // and where a viewer is chosen.
    struct Case
    {
        const char* name;
        QString viewer;
        const char* said;
    };
    const Case cases[] = {
        {"no opener", QString(), "no program to show it was found"},
        {"viewer gone", QStringLiteral("/nonexistent/viewer"),
         "the image viewer /nonexistent/viewer did not start"},
    };
    showGallery(2);
    // Reports failure for the case without a viewer; the other case fails because its program path
    // does not exist.
    zel::shell::setOpenHandler([](const QUrl&) { return false; });
    for (const Case& c : cases) {
        m_boxes.clear();
        m_app.m_Settings.ExternalViewer = c.viewer;
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, at(1, 0));
        ASSERT_EQ(m_boxes.calls().size(), 1) << c.name;
        const QString text = m_boxes.calls()[0].text;
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("The image %1 could not be opened").arg(m_view->galleryItems()[1]->m_path)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.said))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Options > Image Viewer..."))) << text.toStdString();
        // The mask keeps the icon bits of the message box flags, so the choice of buttons doesn't
        // matter here.
        EXPECT_EQ(m_boxes.calls()[0].flags & 0xF0, unsigned(zel::ui::MB_ICONERROR)) << c.name;
    }
    zel::shell::setOpenHandler(nullptr);
    m_app.m_Settings.ExternalViewer.clear();
}
