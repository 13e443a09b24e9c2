// The full-size upload dialog offscreen: buttons by state with the forced
// retry, the progress bar of a row scrolled out of view, kept column widths.

#include "controls/grid/TableCellCheck.h"
#include "controls/grid/TableCtrl.h"
#include "controls/progress/LabelProgressCtrl.h"
#include "platform/registry/Profile.h"
#include "service/dialogs/ForceRetryDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "tests/service/FullUploadTestKit.h"

// Qt
#include <QPushButton>

// System
#include <algorithm>

using namespace zel::test;
using namespace zel::transfer;

namespace {

const QString kUpload = "/_vti_bin/upload2basket.dll";

class FullUploadDialogTest : public FullUploadFixture
{
public:
    void SetUp() override
    {
        FullUploadFixture::SetUp();
        TestEnvironment::freshRegistry();
    }

    std::unique_ptr<CFullUploadExDlg> open()
    {
        auto dlg = std::make_unique<CFullUploadExDlg>(m_db, server, owner, [this] { return settings; });
        dlg->show();
        QCoreApplication::processEvents();
        return dlg;
    }

    static void waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }

    static void expectButtons(CFullUploadExDlg& d, const QString& start, bool startOn, bool pauseOn, bool closeOn)
    {
        EXPECT_EQ(d.frame().startStopButton()->text(), start);
        EXPECT_EQ(d.frame().startStopButton()->isEnabled(), startOn);
        EXPECT_EQ(d.frame().pauseButton()->isEnabled(), pauseOn);
        EXPECT_EQ(d.frame().closeButton()->isEnabled(), closeOn);
    }
};

} // namespace

TEST_F(FullUploadDialogTest, ButtonsFollowTheStateAndForceRetryAsks)
{
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"status", 500}}});
    auto dlg = open();
    dlg->AddImage(record(g, a));
    CTableCtrl& grid = *dlg->frame().uploadGrid();
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.GetItemText(0, 3), "Image status");
    EXPECT_EQ(grid.GetItemText(1, 1), "a.jpg");
    EXPECT_TRUE(dlg->progressCell(0));
    expectButtons(*dlg, "Start", true, false, true);

    dlg->frame().startStopButton()->click();
    EXPECT_EQ(dlg->controller().State(), Running);
    expectButtons(*dlg, "Stop", true, true, false);
    waitFor([&] { return dlg->controller().State() != Running; });
    // The failure waits for the service's check on the countdown; the
    // Pause/Resume button offers to force it.
    ASSERT_EQ(dlg->controller().State(), WaitingTimer);
    expectButtons(*dlg, "Stop", true, true, false);
    EXPECT_FALSE(dlg->frame().countdownBar()->isHidden());
    EXPECT_EQ(dlg->frame().eventGrid()->GetItemText(dlg->frame().eventGrid()->GetRowCount() - 1, 2),
              "a.jpg: Status code = 500");
    // Closing is refused while the countdown runs.
    dlg->frame().closeButton()->setEnabled(true);
    dlg->frame().closeButton()->click();
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(m_boxes.calls().size(), 1);

    // The forced retry, through the button: the question names the image,
    // the service is asked and the image goes up.
    QString asked;
    DialogAnswerer answer([&](QDialog& d) {
        auto* force = dynamic_cast<CForceRetryDlg*>(&d);
        if (!force)
            return int(zel::ui::IDCANCEL);
        asked = force->FirstText();
        force->OnForceRetry();
        return force->result();
    });
    emulator.clear();
    dlg->frame().pauseButton()->click();
    EXPECT_TRUE(asked.startsWith("First will be a.jpg at ")) << asked.toStdString();
    EXPECT_FALSE(emulator.requestsTo("/c_GetGalleryImages.asp").isEmpty());
    waitFor([&] { return dlg->controller().State() == Stopped; });
    EXPECT_EQ(dlg->controller().State(), Stopped);
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 1);
    EXPECT_EQ(record(g, a).fullSizeState(), ImageState_FullSize);
    expectButtons(*dlg, "Start", true, false, true);
    dlg->frame().closeButton()->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(grid.GetRowCount(), 1);
}

TEST_F(FullUploadDialogTest, ScrolledOutRowHidesItsBar)
{
    const int g = gallery("Summer", 100);
    const int a = image(g, "last.jpg", 4 << 20);
    emulator.script(kUpload, {QJsonObject{{"read_block", 4096}, {"read_delay", 0.02}, {"normal", true}}});
    auto dlg = open();
    // Rows already on the service, then the one to send at the bottom.
    for (int i = 0; i < 40; ++i) {
        ImageStatusRecord done;
        done.GalleryID = g;
        done.ImageID = 1000 + i;
        done.ImageState = ImageState_FullSize;
        done.UploadTime = 1700000000;
        done.FullPath = m_db.GetGalleryPath(g) + QString("/gone%1.jpg").arg(i);
        dlg->AddImage(done);
    }
    dlg->AddImage(record(g, a));
    dlg->frame().startStopButton()->click();
    ASSERT_EQ(dlg->controller().ActiveJobs(), 1);
    CTableCtrl& grid = *dlg->frame().uploadGrid();
    CTableCellProgress* cell = dlg->progressCell(40);
    ASSERT_TRUE(cell && cell->GetProgressCtrl());
    EXPECT_TRUE(grid.IsCellVisible(41, 3)); // brought into view when it started
    EXPECT_GT(cell->GetProgressCtrl()->GetRange(false), 4 << 20); // the body with its header

    waitFor([&] { return cell->GetProgressCtrl()->GetPos() > 0; });
    EXPECT_TRUE(cell->GetProgressCtrl()->IsVisible());
    EXPECT_TRUE(grid.GetItemText(41, 3).endsWith("has been uploaded")) << grid.GetItemText(41, 3).toStdString();

    grid.EnsureVisible(1, 0);
    ASSERT_FALSE(grid.IsCellVisible(41, 3));
    const int pos = cell->GetProgressCtrl()->GetPos();
    waitFor([&] { return !cell->GetProgressCtrl()->IsVisible(); });
    EXPECT_FALSE(cell->GetProgressCtrl()->IsVisible());
    EXPECT_EQ(cell->GetProgressCtrl()->GetPos(), pos); // not drawn while hidden

    grid.EnsureVisible(41, 0);
    waitFor([&] { return cell->GetProgressCtrl()->IsVisible(); });
    EXPECT_TRUE(cell->GetProgressCtrl()->IsVisible());

    dlg->frame().startStopButton()->click();
    waitFor([&] { return dlg->controller().IsStopped(); });
    EXPECT_TRUE(dlg->controller().IsStopped());
    EXPECT_FALSE(cell->GetProgressCtrl());
}

TEST_F(FullUploadDialogTest, ColumnWidthsAreKept)
{
    using zel::profile::GetProfileInt;
    {
        auto dlg = open();
        // The icons keep their 32 pixels, or their heading's width where it
        // needs more.
        EXPECT_EQ(dlg->frame().uploadGrid()->GetColumnWidth(2),
                  std::max(32, dlg->frame().uploadGrid()->GetCell(0, 2)->GetCellExtent(nullptr).width()));
        EXPECT_EQ(dlg->frame().eventGrid()->GetColumnWidth(1), 100);
        dlg->frame().uploadGrid()->SetColumnWidth(0, 201);
        dlg->frame().eventGrid()->SetColumnWidth(1, 77);
        dlg->frame().closeButton()->click();
    }
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FUEx_UG_column_0", 0), 201);
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FUEx_EG_column_1", 0), 77);
    auto again = open();
    EXPECT_EQ(again->frame().uploadGrid()->GetColumnWidth(0), 201);
    EXPECT_EQ(again->frame().eventGrid()->GetColumnWidth(1), 77);
}

// Without stored widths the gallery, image and status columns fit their
// texts as they come and change (a long gallery name, a finished upload's
// date, a running one's rate); stored widths stay, and a fitted column is
// left to fit again next time, not stored as if the user had set it.
TEST_F(FullUploadDialogTest, ColumnsFitTheirTextsUnlessAWidthIsStored)
{
    using zel::profile::GetProfileInt;
    using zel::profile::WriteProfileInt;
    const auto cut = [](CTableCtrl& grid) {
        for (int row = 0; row < grid.GetRowCount(); ++row)
            for (const int col : {0, 1, 3}) // the icons keep their column
                if (grid.GetCell(row, col)->GetCellExtent(nullptr).width() > grid.GetColumnWidth(col))
                    return grid.GetItemText(row, col);
        return QString();
    };
    const QString gallery = "Wedding Smith and Jones, June 2026";
    const QString image = "Elephants_3840x2160_Serengeti_at_dusk.jpg";
    {
        auto dlg = open();
        dlg->AddRow(gallery, image, 0, "Synced on 12/13/2026 11:59:59 PM");
        dlg->AddRow("Wedding", "b.jpg", 0, "Waiting");
        dlg->CreateProgress(1, 100);
        dlg->SetProgress(1, 40, "1,440kB at 260235.2 kB/s, 6 s left");
        CTableCtrl& grid = *dlg->frame().uploadGrid();
        EXPECT_EQ(cut(grid), QString());
        EXPECT_EQ(grid.GetColumnWidth(2), std::max(32, grid.GetCell(0, 2)->GetCellExtent(nullptr).width()));
        dlg->frame().closeButton()->click();
    }
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(GetProfileInt("WorkingSettings", QString::asprintf("FUEx_UG_column_%d", col), -1), 0) << col;

    // The user's widths stay as they are; the other columns go on fitting.
    WriteProfileInt("WorkingSettings", "FUEx_UG_column_0", 120);
    WriteProfileInt("WorkingSettings", "FUEx_UG_column_3", 150);
    {
        auto again = open();
        again->AddRow(gallery, image, 0, "Synced on 12/13/2026 11:59:59 PM");
        CTableCtrl& grid = *again->frame().uploadGrid();
        EXPECT_EQ(grid.GetColumnWidth(0), 120);
        EXPECT_EQ(grid.GetColumnWidth(3), 150);
        EXPECT_EQ(grid.GetColumnWidth(1), grid.GetCell(1, 1)->GetCellExtent(nullptr).width());
        again->frame().closeButton()->click();
    }
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FUEx_UG_column_0", -1), 120);
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FUEx_UG_column_1", -1), 0);
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FUEx_UG_column_3", -1), 150);
}
