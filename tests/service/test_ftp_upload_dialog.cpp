// The FTP upload dialog offscreen against the FTP test server: an upload
// through the Start button shown in the grids, Close while waiting on the
// countdown, kept column widths.

#include "controls/grid/TableCtrl.h"
#include "controls/progress/LabelProgressCtrl.h"
#include "core/settings/Settings.h"
#include "platform/registry/Profile.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "tests/platform/ftp/FtpServer.h"
#include "tests/service/FullUploadTestKit.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QPushButton>
#include <QTest>

// System
#include <algorithm>

using namespace zel::test;
using namespace zel::transfer;

namespace {

// Every test drives a real dialog in the test's own thread against a server the fixture runs on
// this machine. SetUp fills the settings before any dialog exists, open() makes and shows one, and
// image() supplies catalogued files for it. The server, the box recorder and the gallery last for
// the whole test, so dialogs opened one after another share them.
class FtpUploadDialogTest : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        TestEnvironment::freshRegistry();
        ASSERT_TRUE(server.isRunning());
        AppSettings& s = zel::appSettings();
        s.VelmoraUSER = "zel";
        s.VelmoraPassword = "secret";
        s.Inet.Inet_FTP_host = "127.0.0.1";
        // Left blank on purpose: the login has to fall back on the account's user and password set
        // above, which the first test proves by its one login.
        s.Inet.Inet_FTP_user = "";
        s.Inet.Inet_FTP_pwd = "";
        s.Inet.Inet_FTP_dir = "zoziroz";
        s.Inet.Inet_FTP_timeout = 5;
        s.Inet.Inet_FTP_passive_mode = false;
        s.Inet.Inet_TimerPeriod = 1000;
        s.Inet.Inet_FSI_UploadDelay = 60000;
        // Comes after the password fields are filled, since it works on what they hold at the
        // time; a later change of a password needs another call.
        zel::settings::protectPasswords(s);
        galleryId = addGallery("G");
    }

    // The settings name only the host; the port is handed to the dialog here. The image check is
    // replaced before the caller can add or start anything, because the plain bytes written by
    // image() would not pass as a picture.
    std::unique_ptr<CFTPUploadDlg> open()
    {
        auto dlg = std::make_unique<CFTPUploadDlg>(&m_db, owner, server.port());
        // The files are bytes that stand in for photos.
        dlg->controller().SetImageCheck([](const QString&) { return true; });
        dlg->show();
        QCoreApplication::processEvents();
        return dlg;
    }
    // Writes the file into the gallery's folder, enters it in the catalogue with the same size of
    // 2000 bytes, then reads back the ID the catalogue gave it. A second call with the same name
    // overwrites the file and updates the entry, which the closing test relies on in each round.
    ImageStatusRecord image(const QString& name, int tag)
    {
        const QString path = m_db.GetGalleryPath(galleryId) + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'y'));
        f.close();
        EXPECT_TRUE(m_db.AddOrUpdateImage(galleryId, name, 1700000000, 2000));
        ImageStatusRecord r;
        r.GalleryID = galleryId;
        // Looked up by file name alone, so a test must not use one name in two galleries.
        r.ImageID = int(scalar(QString("SELECT ImageID FROM GalleryImages WHERE FileName='%1'").arg(name)));
        r.ImageState = ImageState_Synced;
        r.ServerImageID = tag;
        r.FullPath = path;
        return r;
    }
    // Runs the event loop while it waits, as the dialog cannot move on without it. It gives up
    // silently after `ms`, so the caller has to check the outcome itself.
    static void waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
    // Row 0 is the heading, so the newest entry is at the row count less one; column 2 holds the
    // event's text.
    static QString lastEvent(CFTPUploadDlg& d)
    {
        CTableCtrl* g = d.frame().eventGrid();
        return g->GetItemText(g->GetRowCount() - 1, 2);
    }

    FtpServer server;
    CountingOwner owner{m_db};
    MessageBoxRecorder boxes;
    int galleryId = 0;
};

} // namespace

TEST_F(FtpUploadDialogTest, StartUploadsAndTheGridsShowIt)
{
    auto dlg = open();
    EXPECT_EQ(dlg->windowTitle(), "Upload Full Size Images to Velmora FTP-server");
    dlg->AddImage(image("a.jpg", 12));
    CTableCtrl& grid = *dlg->frame().uploadGrid();
    // The heading and one image make two rows.
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.GetItemText(1, 0), "G");
    EXPECT_EQ(grid.GetItemText(1, 1), "a.jpg");
    dlg->frame().startStopButton()->click();
    waitFor([&] { return dlg->IsStopped(); });
    EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.texts().join('|').toStdString();
    // 2000 bytes are 1.95 kB of 1024 and show as 1kB, cut and not rounded. The speed after it
    // varies, so only the start is compared.
    EXPECT_TRUE(grid.GetItemText(1, 3).startsWith("1kB at ")) << grid.GetItemText(1, 3).toStdString();
    EXPECT_EQ(lastEvent(*dlg), "FSU has been completed");
    EXPECT_EQ(dlg->frame().startStopButton()->text(), "Start");
    EXPECT_FALSE(dlg->frame().pauseButton()->isEnabled());
    EXPECT_EQ(server.logins(), 1) << "blank user and password: the account's";
}

// The close box, and Escape wherever the focus stands, are allowed while
// waiting: each stops the run and empties the dialog.
TEST_F(FtpUploadDialogTest, CloseWhileWaitingEmptiesAndStopsTheDialog)
{
    // The server refuses the change of directory with 550. The fault is set once and holds for all
    // five rounds.
    server.setFault("cwd");
    const struct
    {
        const char* how;
        std::function<void(CFTPUploadDlg&)> close;
    } ways[] = {
        {"the close box", [](CFTPUploadDlg& d) { d.close(); }},
        {"Escape on the dialog", [](CFTPUploadDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Escape on the upload grid",
         [](CFTPUploadDlg& d) { QTest::keyClick(d.frame().uploadGrid()->viewport(), Qt::Key_Escape); }},
        {"Escape on the event grid", [](CFTPUploadDlg& d) { QTest::keyClick(d.frame().eventGrid(), Qt::Key_Escape); }},
        {"Escape on Stop", [](CFTPUploadDlg& d) { QTest::keyClick(d.frame().startStopButton(), Qt::Key_Escape); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // The recorder outlives the round's dialog; without this the count of one box below would
        // fail from the second round on.
        boxes.clear();
        auto dlg = open();
        dlg->AddImage(image("b.jpg", 3));
        dlg->frame().startStopButton()->click();
        // No wait is needed: the refused connect, its message box and the start of the countdown
        // are all over when click() returns.
        ASSERT_EQ(boxes.calls().size(), 1);
        EXPECT_TRUE(boxes.calls()[0].text.contains("550")) << boxes.calls()[0].text.toStdString();
        EXPECT_EQ(dlg->controller().State(), WaitingTimer);
        EXPECT_FALSE(dlg->frame().countdownBar()->isHidden());
        EXPECT_EQ(dlg->frame().startStopButton()->text(), "Stop");
        // The Close button is barred during the countdown, while the close box and Escape must
        // still work.
        EXPECT_FALSE(dlg->frame().closeButton()->isEnabled());
        way.close(*dlg);
        EXPECT_TRUE(dlg->IsStopped());
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_TRUE(dlg->frame().countdownBar()->isHidden());
        // Only the heading row is left.
        EXPECT_EQ(dlg->frame().uploadGrid()->GetRowCount(), 1);
        EXPECT_FALSE(dlg->controller().IsTimerActive());
        EXPECT_EQ(boxes.calls().size(), 1) << boxes.texts().join('|').toStdString();
    }
}

TEST_F(FtpUploadDialogTest, ColumnWidthsAreKept)
{
    using zel::profile::GetProfileInt;
    {
        // The block ends this dialog before the registry is read and before the second dialog
        // opens, so the widths can only travel through the registry.
        auto dlg = open();
        // The icons keep their 32 pixels, or their heading's width where it
        // needs more.
        EXPECT_EQ(dlg->frame().uploadGrid()->GetColumnWidth(2),
                  std::max(32, dlg->frame().uploadGrid()->GetCell(0, 2)->GetCellExtent(nullptr).width()));
        EXPECT_EQ(dlg->frame().eventGrid()->GetColumnWidth(1), 100);
        // Both new widths differ from what the dialog starts with; the event column, for one, goes
        // from 100 to 77.
        dlg->frame().uploadGrid()->SetColumnWidth(0, 201);
        dlg->frame().eventGrid()->SetColumnWidth(1, 77);
        dlg->frame().closeButton()->click();
    }
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FTP_UG_column_0", 0), 201);
    EXPECT_EQ(GetProfileInt("WorkingSettings", "FTP_EG_column_1", 0), 77);
    auto again = open();
    EXPECT_EQ(again->frame().uploadGrid()->GetColumnWidth(0), 201);
    EXPECT_EQ(again->frame().eventGrid()->GetColumnWidth(1), 77);
    // The event grid's headings, the number column's included.
    const QStringList headings = {"N", "Time", "Event"};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(again->frame().eventGrid()->GetItemText(0, c), headings[c]);
}

// The FTP dialog sizes its upload grid as the HTTP one does: a long gallery
// or file name shows whole, and the fitted widths are not stored as given.
TEST_F(FtpUploadDialogTest, NamesShowWholeAndFittedWidthsAreNotStored)
{
    using zel::profile::GetProfileInt;
    {
        auto dlg = open();
        // Fills a grid row directly, so neither a file nor a catalogue entry is needed.
        dlg->AddRow("Wedding Smith and Jones, June 2026", "Elephants_3840x2160_Serengeti_at_dusk.jpg", 0, "Fresh");
        CTableCtrl& grid = *dlg->frame().uploadGrid();
        for (int col = 0; col < 2; ++col)
            EXPECT_GE(grid.GetColumnWidth(col), grid.GetCell(1, col)->GetCellExtent(nullptr).width()) << col;
        dlg->frame().closeButton()->click();
    }
    // The default of -1 tells a missing entry from a stored 0: each column must have been written,
    // and as 0, where a width set by hand is stored as its number, such as 201 in the test before.
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(GetProfileInt("WorkingSettings", QString::asprintf("FTP_UG_column_%d", col), -1), 0) << col;
}
