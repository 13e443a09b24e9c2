// The shared frame of the full-size upload dialogs offscreen: the status
// bar's icons, event colours kept per record, kept column widths and the
// buttons by state.

#include "controls/grid/CellTip.h"
#include "controls/grid/TableCell.h"
#include "controls/grid/TableCtrl.h"
#include "controls/layout/FlexDialog.h"
#include "controls/progress/LabelProgressCtrl.h"
#include "platform/registry/Profile.h"
#include "service/dialogs/TransferDlgFrame.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

// gtest
#include <gtest/gtest.h>

using namespace zel::transfer;

namespace {

class TransferFrame : public ::testing::Test
{
protected:
    void SetUp() override { zel::test::TestEnvironment::freshRegistry(); }

    COLORREF back(int row, int col) const { return frame.eventGrid()->GetCell(row, col)->GetBackClr(); }

    CFlexDialog dialog{491, nullptr};
    CTransferDlgFrame frame{dialog, {"Gallery", "Image", "Icon", "Image status"}};
};

} // namespace

TEST_F(TransferFrame, StatusTextSwitchesBusyAndIdleIcons)
{
    dialog.show();
    frame.SetStatusText("Now uploading image a.jpg");
    EXPECT_EQ(frame.StatusIcon(), CTransferDlgFrame::BusyIcon);
    EXPECT_TRUE(dialog.findChild<QLabel*>("busyIcon")->isVisible());
    EXPECT_FALSE(dialog.findChild<QLabel*>("idleIcon")->isVisible());
    frame.SetStatusText(QString());
    EXPECT_EQ(frame.StatusIcon(), CTransferDlgFrame::IdleIcon);
    EXPECT_FALSE(dialog.findChild<QLabel*>("busyIcon")->isVisible());
    EXPECT_TRUE(dialog.findChild<QLabel*>("idleIcon")->isVisible());
}

TEST_F(TransferFrame, EventColourIsKeptPerRecordAndCanBeTakenAway)
{
    frame.AddEvent("plain");
    frame.AddEvent("a.jpg: failed", CTransferDlgFrame::ErrorColour, 0);
    frame.AddEvent("b.jpg: failed", CTransferDlgFrame::ErrorColour, 1);
    frame.AddEvent("All images has been uploaded.", CTransferDlgFrame::DoneColour);
    CTableCtrl& g = *frame.eventGrid();
    ASSERT_EQ(g.GetRowCount(), 5);
    EXPECT_EQ(g.GetItemText(1, 0), " 1");
    EXPECT_EQ(g.GetItemText(2, 2), "a.jpg: failed");
    EXPECT_EQ(back(1, 2), CLR_DEFAULT);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(back(2, c), CTransferDlgFrame::ErrorColour);
    // Record 0's rows lose their colour; the plain row (no record) and the
    // other record's row and the uncoupled coloured row keep theirs.
    frame.ClearEventColour(0);
    EXPECT_EQ(back(2, 1), zel::draw::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(back(3, 1), CTransferDlgFrame::ErrorColour);
    EXPECT_EQ(back(4, 1), CTransferDlgFrame::DoneColour);
    EXPECT_EQ(back(1, 1), CLR_DEFAULT);
    frame.ClearEvents();
    EXPECT_EQ(g.GetRowCount(), 1);
}

TEST_F(TransferFrame, ColumnWidthsComeFromTheProfileOrTheDefaults)
{
    using zel::profile::GetProfileInt;
    using zel::profile::WriteProfileInt;
    CTableCtrl& g = *frame.uploadGrid();
    CTransferDlgFrame::LoadColumnWidths(g, "FUEx_UG_column_%d", {140, 140, 32, 140});
    EXPECT_EQ(g.GetColumnWidth(2), 32);
    g.SetColumnWidth(1, 77);
    CTransferDlgFrame::SaveColumnWidths(g, "FUEx_UG_column_%d");
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FUEx_UG_column_1", 0), 77);
    // A stored width below 1 is not applied; column 0 below 1 means defaults.
    WriteProfileInt("WorkingSettings", "FUEx_UG_column_2", 0);
    g.SetColumnWidth(1, 10);
    g.SetColumnWidth(2, 50);
    CTransferDlgFrame::LoadColumnWidths(g, "FUEx_UG_column_%d", {140, 140, 32, 140});
    EXPECT_EQ(g.GetColumnWidth(1), 77);
    EXPECT_EQ(g.GetColumnWidth(2), 50);
    WriteProfileInt("WorkingSettings", "FUEx_UG_column_0", 0);
    CTransferDlgFrame::LoadColumnWidths(g, "FUEx_UG_column_%d", {140, 140, 32, 140});
    EXPECT_EQ(g.GetColumnWidth(1), 140);
}

TEST_F(TransferFrame, ButtonsAndCountdownFollowTheState)
{
    frame.SetButtons(*UploadButtonsFor(Running));
    EXPECT_EQ(frame.startStopButton()->text(), "Stop");
    EXPECT_TRUE(frame.pauseButton()->isEnabled());
    EXPECT_FALSE(frame.closeButton()->isEnabled());
    frame.SetButtons(*UploadButtonsFor(WaitingTimer));
    EXPECT_FALSE(frame.pauseButton()->isEnabled());
    frame.ShowCountdown(100000, 99000, RetryCountdown::CountdownText(99000));
    EXPECT_FALSE(frame.countdownBar()->isHidden());
    EXPECT_EQ(frame.countdownBar()->GetRange(false), 100000);
    frame.HideCountdown();
    EXPECT_TRUE(frame.countdownBar()->isHidden());
    frame.SetButtons(*UploadButtonsFor(Stopped));
    EXPECT_EQ(frame.startStopButton()->text(), "Start");
    EXPECT_TRUE(frame.closeButton()->isEnabled());
}

TEST_F(TransferFrame, EventNumbersStayWholePastNine)
{
    CTransferDlgFrame::LoadColumnWidths(*frame.eventGrid(), "FUEx_EG_column_%d", {20, 100, 180});
    CTableCtrl& g = *frame.eventGrid();
    // This frame's number column has no heading.
    EXPECT_EQ(g.GetItemText(0, 0), "");
    for (int i = 0; i < 12; ++i)
        frame.AddEvent(QString("event %1").arg(i));
    EXPECT_EQ(g.GetItemText(11, 0), "11");
    for (int row = 1; row < g.GetRowCount(); ++row)
        EXPECT_LE(g.GetCell(row, 0)->GetCellExtent(nullptr).width(), g.GetColumnWidth(0)) << row;
}

// An event longer than the grid shows reads whole on hover, in the dialog
// shown and activated as a window manager does it: with the event grid
// focused, with no widget focused at all (a window just activated may have
// none), and with the Event column wider than the grid (a stored width).
TEST_F(TransferFrame, ALongEventReadsWholeOnHover)
{
    frame.LoadGridWidths("FUEx_UG_column_%d", "FUEx_EG_column_%d");
    frame.SetupResizing();
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    CTableCtrl& g = *frame.eventGrid();
    for (int i = 0; i < 20; ++i)
        frame.AddEvent(QString("event %1").arg(i));
    const QString text = "Not uploaded in this run (tried again by the next one): cut1.jpg, cut2.jpg, empty.jpg, "
                         "text.jpg, Elephants_3840x2160_Serengeti_at_dusk.jpg";
    const struct
    {
        const char* what;
        bool focused;
        int storedWidth; // of the Event column; 0: filled out to the grid
    } cases[] = {{"the grid focused", true, 0}, {"no widget focused", false, 0}, {"a wide stored column", true, 2000}};
    for (const auto& c : cases) {
        if (c.focused) {
            g.setFocus();
            QApplication::processEvents();
            ASSERT_EQ(QApplication::focusWidget(), &g) << c.what;
        } else {
            g.clearFocus();
            ASSERT_EQ(QApplication::focusWidget(), nullptr) << c.what;
        }
        if (c.storedWidth > 0)
            g.SetColumnWidth(2, c.storedWidth);
        frame.AddEvent(text, CTransferDlgFrame::ErrorColour);
        QApplication::processEvents();
        const int row = g.GetRowCount() - 1;
        RECT cell;
        ASSERT_TRUE(g.GetCellRect(row, 2, cell)) << c.what;
        ASSERT_GT(g.GetCell(row, 2)->GetTextExtent(text).width(), g.viewport()->width() - cell.left) << c.what;
        const QPoint at((cell.left + std::min<int>(cell.right, g.viewport()->width())) / 2, (cell.top + cell.bottom) / 2);
        QMouseEvent move(QEvent::MouseMove, at, g.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(g.viewport(), &move);
        EXPECT_TRUE(g.GetTitleTip()->isVisible()) << c.what;
        EXPECT_EQ(g.GetTitleTip()->ShownText().trimmed(), text) << c.what;
        g.GetTitleTip()->Hide();
    }
}

// The Event column filled out to a window the user widened is not stored
// as the column's width: the next opening at the default size shows the
// column within the grid again.
TEST_F(TransferFrame, AnEventColumnFilledToAWideWindowIsNotStored)
{
    using zel::profile::GetProfileInt;
    frame.LoadGridWidths("FUEx_UG_column_%d", "FUEx_EG_column_%d");
    frame.SetupResizing();
    dialog.resize(520, 520);
    dialog.show();
    frame.AddEvent("Connection with 127.0.0.1 established");
    for (const int width : {1550, 700}) {
        dialog.resize(width, 520);
        QApplication::processEvents();
        frame.OnResize();
        CTableCtrl& g = *frame.eventGrid();
        EXPECT_EQ(g.GetVirtualWidth(), g.viewport()->width()) << width << ": the column fills the grid";
        frame.SaveGridWidths("FUEx_UG_column_%d", "FUEx_EG_column_%d");
        EXPECT_EQ(GetProfileInt("WorkingSettings", "FUEx_EG_column_2", 0), 180) << width;
    }
}
