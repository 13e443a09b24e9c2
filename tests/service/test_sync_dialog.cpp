// The synchronisation dialog offscreen: buttons by state, the close rule,
// the gallery check boxes, event colours and kept column widths.

#include "controls/grid/CellTip.h"
#include "controls/grid/TableCtrl.h"
#include "controls/progress/LabelProgressCtrl.h"
#include "platform/registry/Profile.h"
#include "service/dialogs/SyncExDlg.h"
#include "tests/service/SyncTestKit.h"

// Qt
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace zel::test;
using namespace zel::transfer;

namespace {

const QString kUpload = "/_vti_bin/upload2basket.dll";

class SyncDialogTest : public SyncFixture
{
public:
    void SetUp() override
    {
        SyncFixture::SetUp();
        TestEnvironment::freshRegistry();
    }

    std::unique_ptr<CSyncExDlg> open(int current = 0)
    {
        auto dlg = std::make_unique<CSyncExDlg>(m_db, server, owner, [this] { return settings; });
        EXPECT_TRUE(m_db.ReportGalleryStates(*dlg));
        dlg->FillGrid(current);
        dlg->show();
        QCoreApplication::processEvents();
        return dlg;
    }

    static QPushButton* buttonOf(CSyncExDlg& d, int id)
    {
        return d.findChild<QPushButton*>(QString::number(id));
    }

    static void waitWhileBusy(CSyncExDlg& d)
    {
        QElapsedTimer clock;
        clock.start();
        while ((d.controller().State() == Running || d.controller().State() == WaitingToStop) &&
               clock.elapsed() < 20000) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
};

bool hasColour(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

} // namespace

TEST_F(SyncDialogTest, ButtonsFollowTheStateAndCloseIsRefusedWhileBusy)
{
    const int g = gallery("Summer", 100);
    image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"hold", "up"}}});
    auto dlg = open(g);
    QPushButton* start = buttonOf(*dlg, CSyncExDlg::IDC_START_STOP);
    QPushButton* close = buttonOf(*dlg, CSyncExDlg::IDC_CLOSE);
    QPushButton* pause = buttonOf(*dlg, CSyncExDlg::IDC_PAUSE);
    ASSERT_TRUE(start && close && pause);
    EXPECT_EQ(start->text(), "Start");
    EXPECT_EQ(dlg->statusIcon(), 422);

    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(emulator.waitHeld("up"));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->controller().State(), Running);
    EXPECT_EQ(start->text(), "Stop");
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(close->isEnabled());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_EQ(dlg->statusIcon(), 502);

    // Esc, wherever the focus stands, and the close box follow the close
    // rule: each is refused with its message.
    m_boxes.clear();
    QWidget* stops[] = {dlg.get(), dlg->imageGrid(), dlg->imageGrid()->viewport(), dlg->eventGrid(), start};
    for (QWidget* at : stops)
        QTest::keyClick(at, Qt::Key_Escape);
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(m_boxes.calls().size(), int(std::size(stops)) + 1);
    EXPECT_EQ(dlg->controller().State(), Running);

    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(start->text(), "Wait");
    EXPECT_FALSE(start->isEnabled());
    emulator.release("up");
    waitWhileBusy(*dlg);
    EXPECT_EQ(start->text(), "Start");
    EXPECT_TRUE(close->isEnabled());
    EXPECT_EQ(dlg->statusIcon(), 415);

    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->imageGrid()->GetRowCount(), 1);
    EXPECT_EQ(dlg->eventGrid()->GetRowCount(), 1);
}

TEST_F(SyncDialogTest, StopEndsAHeldUploadAndTheDialogCloses)
{
    // Held far longer than the wait below: only the stop can end it in time.
    VelmoraSettings account = emulatorAccount();
    account.longRecv = 120000;
    server.SetSettings(account);
    const int g = gallery("Summer", 100);
    image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"hold", "up"}}});
    auto dlg = open(g);
    QPushButton* start = buttonOf(*dlg, CSyncExDlg::IDC_START_STOP);
    QPushButton* close = buttonOf(*dlg, CSyncExDlg::IDC_CLOSE);
    ASSERT_TRUE(start && close);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(emulator.waitHeld("up"));
    QCoreApplication::processEvents();
    QTest::mouseClick(start, Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    waitWhileBusy(*dlg);
    EXPECT_LT(clock.elapsed(), 20000) << "the stop waited for the held reply";
    EXPECT_EQ(dlg->controller().State(), Stopped);
    EXPECT_TRUE(close->isEnabled());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    emulator.release("up");
}

TEST_F(SyncDialogTest, SelectAndClearAllAndOnlyTheCurrentGalleryChecked)
{
    const int a = gallery("A", 100);
    const int b = gallery("B", 101);
    image(a, "a.jpg");
    image(b, "b.jpg");
    auto dlg = open(b);
    // Rows: A, a.jpg, B, b.jpg.
    EXPECT_FALSE(dlg->IsRowChecked(0));
    EXPECT_TRUE(dlg->IsRowChecked(2));
    EXPECT_EQ(dlg->imageGrid()->GetItemText(1, 0), "A");
    QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_SELECT_ALL), Qt::LeftButton);
    EXPECT_TRUE(dlg->IsRowChecked(0));
    EXPECT_TRUE(dlg->IsRowChecked(2));
    QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_CLEAR_ALL), Qt::LeftButton);
    EXPECT_FALSE(dlg->IsRowChecked(0));
    EXPECT_FALSE(dlg->IsRowChecked(2));
}

TEST_F(SyncDialogTest, EventRowsTakeTheirColoursAndTheCountdownItsFullRange)
{
    const int g = gallery("Summer", 100);
    image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"status", 500}}});
    auto dlg = open(g);
    dlg->resize(700, 600);
    QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_START_STOP), Qt::LeftButton);
    waitWhileBusy(*dlg);
    ASSERT_EQ(dlg->controller().State(), WaitingTimer);
    // A 600,000 ms countdown keeps its full bar.
    EXPECT_TRUE(dlg->countdownBar()->isVisible());
    EXPECT_EQ(dlg->countdownBar()->GetRange(false), 600000);
    EXPECT_EQ(dlg->countdownBar()->GetPos(), 600000);
    EXPECT_EQ(dlg->countdownBar()->GetWindowText(), "ZEL will resume uploading in 10 min 0 second");
    // The failure itself is a plain event; phase failures and a stop are red.
    EXPECT_TRUE(dlg->eventGrid()->GetItemText(dlg->eventGrid()->GetRowCount() - 1, 2).endsWith("."));
    dlg->AddEvent("red", SyncEventColour::LightRed);
    dlg->AddEvent("green", SyncEventColour::Green);
    QCoreApplication::processEvents();
    const QImage shot = dlg->eventGrid()->grab().toImage();
    EXPECT_TRUE(hasColour(shot, QColor(0xFF, 0xA5, 0xA5)));
    EXPECT_TRUE(hasColour(shot, QColor(0x87, 0xAF, 0x87)));
}

TEST_F(SyncDialogTest, ColumnWidthsAreKeptAcrossCloseAndReopen)
{
    {
        auto dlg = open();
        EXPECT_EQ(dlg->eventGrid()->GetColumnWidth(0), 20);
        EXPECT_EQ(dlg->eventGrid()->GetColumnWidth(1), 100);
        dlg->imageGrid()->SetColumnWidth(0, 211);
        dlg->eventGrid()->SetColumnWidth(1, 77);
        QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_CLOSE), Qt::LeftButton);
        dlg->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->imageGrid()->GetColumnWidth(0), 211);
    }
    auto again = open();
    EXPECT_EQ(again->imageGrid()->GetColumnWidth(0), 211);
    EXPECT_EQ(again->eventGrid()->GetColumnWidth(1), 77);
    EXPECT_EQ(zel::profile::GetProfileInt("WorkingSettings", "SYNCEx_IG_column_0", 0), 211);
}

TEST_F(SyncDialogTest, GalleryNameAndStateIconShowAtTheDefaultSize)
{
    const int g = gallery("Summer", 100);
    image(g, "a.jpg");
    auto dlg = open(g);
    CTableCtrl* grid = dlg->imageGrid();
    RECT cell;
    ASSERT_TRUE(grid->GetCellRect(1, 0, cell));
    const auto shot = [&] {
        return grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(cell.exclusive());
    };
    const QImage named = shot();
    dlg->SetCellText(0, 0, QString());
    QCoreApplication::processEvents();
    // The name is drawn in the gallery's cell...
    EXPECT_NE(named, shot());
    // ...beside the gallery's own state icon (not a tree picture).
    EXPECT_TRUE(hasColour(named, QColor(240, 200, 90)));
}

TEST_F(SyncDialogTest, EventNumbersStayWholePastNine)
{
    auto dlg = open();
    CTableCtrl* events = dlg->eventGrid();
    EXPECT_EQ(events->GetItemText(0, 0), "N");
    for (int i = 0; i < 12; ++i)
        dlg->AddEvent(QString("event %1").arg(i), SyncEventColour::None);
    EXPECT_EQ(events->GetItemText(11, 0), "11");
    for (int row = 1; row < events->GetRowCount(); ++row)
        EXPECT_LE(events->GetCell(row, 0)->GetCellExtent(nullptr).width(), events->GetColumnWidth(0)) << row;
}

// Without stored widths the first column fits the gallery and image names
// (beside their check boxes and icons) and the status column its texts;
// a stored width stays as it was, and a fitted column is left to fit
// again at the next opening.
TEST_F(SyncDialogTest, ColumnsFitTheirRowsUnlessAWidthIsStored)
{
    const int wedding = gallery("Wedding Smith and Jones, June 2026", 100);
    image(wedding, "IMG_0001_s1_wedding_ceremony_first_look.jpg");
    gallery("Portraits Johnson family autumn session", 101);
    const auto whole = [](CTableCtrl& grid, int col) {
        for (int row = 0; row < grid.GetRowCount(); ++row)
            if (grid.GetRowHeight(row) > 0 &&
                grid.GetCell(row, col)->GetCellExtent(nullptr).width() > grid.GetColumnWidth(col))
                return grid.GetItemText(row, col);
        return QString();
    };
    {
        auto dlg = open(wedding);
        ASSERT_GE(dlg->imageGrid()->GetRowCount(), 4);
        EXPECT_EQ(whole(*dlg->imageGrid(), 0), QString()) << "cut";
        EXPECT_EQ(whole(*dlg->imageGrid(), 1), QString()) << "cut";
        QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_CLOSE), Qt::LeftButton);
    }
    EXPECT_EQ(zel::profile::GetProfileInt("WorkingSettings", "SYNCEx_IG_column_0", -1), 0);
    zel::profile::WriteProfileInt("WorkingSettings", "SYNCEx_IG_column_0", 150);
    auto stored = open(wedding);
    EXPECT_EQ(stored->imageGrid()->GetColumnWidth(0), 150);
}

// A run's status texts ("Thumbnail was uploaded to server on ... at ...")
// are longer than the "Fresh" the status column was fitted to when the
// rows came: the column grows to show them, and is still left to fit again
// next time rather than stored.
TEST_F(SyncDialogTest, StatusColumnGrowsWithTheTextsOfARun)
{
    const int wedding = gallery("Wedding Smith and Jones, June 2026", 100);
    image(wedding, "IMG_0001_s1_wedding_ceremony_first_look.jpg");
    image(wedding, "IMG_0002_s1_wedding_ceremony_first_look.jpg");
    {
        auto dlg = open(wedding);
        CTableCtrl& grid = *dlg->imageGrid();
        QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_START_STOP), Qt::LeftButton);
        waitWhileBusy(*dlg);
        ASSERT_EQ(dlg->controller().State(), Stopped);
        ASSERT_TRUE(grid.GetItemText(2, 1).startsWith("Thumbnail was uploaded to server on ")) << grid.GetItemText(2, 1).toStdString();
        for (int row = 1; row < grid.GetRowCount(); ++row)
            EXPECT_LE(grid.GetCell(row, 1)->GetCellExtent(nullptr).width(), grid.GetColumnWidth(1))
                << grid.GetItemText(row, 1).toStdString();
        QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_CLOSE), Qt::LeftButton);
    }
    EXPECT_EQ(zel::profile::GetProfileInt("WorkingSettings", "SYNCEx_IG_column_1", -1), 0);
}

// A desktop with a larger font than the dialog was laid out for: no button
// cuts its label.
TEST_F(SyncDialogTest, ButtonsShowTheirLabelsWholeInALargerFont)
{
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSizeF(before.pointSizeF() * 1.5);
    QApplication::setFont(large);
    const int g = gallery("Trip", 0);
    image(g, "a.jpg");
    auto dlg = open(g);
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(dlg.get()) || b->text().isEmpty())
            continue;
        const int needed = b->fontMetrics().horizontalAdvance(b->text()) + 8;
        EXPECT_GE(b->width(), needed) << b->text().toStdString();
        EXPECT_LE(b->geometry().right(), dlg->width()) << b->text().toStdString();
    }
    dlg.reset();
    QApplication::setFont(before);
}

// A long gallery name does not push the status column out of sight: the
// dialog opens wider, as far as the screen allows, and what still does not
// fit is cut from the name, which reads whole on hover.
TEST_F(SyncDialogTest, StatusColumnShowsBesideALongGalleryName)
{
    const struct
    {
        const char* what;
        QString name;
    } cases[] = {
        {"a long name", "Wedding Smith and Jones, June 2026, ceremony and reception"},
        // As long as a name may be, in wide letters.
        {"a name wider than the screen",
         QString("WEDDING SMITH AND JONES, JUNE 2026, CEREMONY AND RECEPTION AT THE OLD MILL WITH ALL THE FAMILY MMMM")
             .left(100)},
    };
    for (const auto& c : cases) {
        const int g = gallery(c.name, 0);
        image(g, "a.jpg");
        auto dlg = open(g);
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get())) << c.what;
        CTableCtrl& grid = *dlg->imageGrid();
        int row = 1;
        while (row < grid.GetRowCount() && grid.GetItemText(row, 0) != c.name)
            ++row;
        ASSERT_LT(row, grid.GetRowCount()) << c.what;
        RECT status;
        ASSERT_TRUE(grid.GetCellRect(row, 1, status)) << c.what;
        EXPECT_LE(status.left + grid.GetCell(row, 1)->GetCellExtent(nullptr).width(), grid.viewport()->width())
            << c.what << ": the status shows whole";
        EXPECT_LE(dlg->frameGeometry().width(), dlg->screen()->availableGeometry().width()) << c.what;
        if (grid.GetCell(row, 0)->GetCellExtent(nullptr).width() > grid.GetColumnWidth(0)) {
            RECT name;
            ASSERT_TRUE(grid.GetCellRect(row, 0, name));
            const QPoint at(name.right - 20, (name.top + name.bottom) / 2);
            QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &move);
            EXPECT_TRUE(grid.GetTitleTip()->isVisible()) << c.what;
            EXPECT_EQ(grid.GetTitleTip()->ShownText().trimmed(), c.name) << c.what;
            grid.GetTitleTip()->Hide();
        }
        QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_CLOSE), Qt::LeftButton);
    }
}

// The Event column filled out to a window the user widened is stored at
// its own width, not at the window's.
TEST_F(SyncDialogTest, AnEventColumnFilledToAWideWindowIsNotStored)
{
    auto dlg = open();
    dlg->AddEvent("Connection with 127.0.0.1 established", SyncEventColour::None);
    dlg->resize(1550, dlg->height());
    QCoreApplication::processEvents();
    CTableCtrl& events = *dlg->eventGrid();
    EXPECT_EQ(events.GetVirtualWidth(), events.viewport()->width());
    QTest::mouseClick(buttonOf(*dlg, CSyncExDlg::IDC_CLOSE), Qt::LeftButton);
    EXPECT_EQ(zel::profile::GetProfileInt("WorkingSettings", "SYNCEx_EG_column_2", 0), 180);
}
