// The main view's launchers of the transfer dialogs, offscreen against the
// service emulator and the FTP test server: which dialog a command opens or
// which message refuses it, what the dialogs are fed, auto-fulfilment's
// close-when-done and queued Start, and the view going with a dialog busy.

#include "core/settings/Settings.h"
#include "service/client/VelmoraServer.h"
#include "service/dialogs/FTPUploadDlg.h"
#include "service/dialogs/FullUploadExDlg.h"
#include "service/dialogs/SyncExDlg.h"
#include "tests/platform/ftp/FtpServer.h"
#include "tests/service/EmulatorAccount.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/ui/view/ViewFixture.h"
#include "ui/content/UploadLaunch.h"

// Qt
#include <QApplication>
#include <QPushButton>
#include <QWindow>
#include <QThread>

using namespace zel::test;
using namespace zel::content;
using zel::transfer::WaitingTimer;

namespace {

// Both the HTTP upload and the synchronisation send their files here, so scripting a reply for
// this path can fail or hold either of them.
const QString kUpload = "/_vti_bin/upload2basket.dll";

// ---- The decision alone ----

TEST(PlanLaunch, CommandsAgainstTheDialogsInTheWay)
{
    using P = LaunchDialog::Presence;
    // The flag is true for a stopped dialog, so `busy` is one that is shown and running. A default
    // LaunchDialog stands for one that is not there.
    const LaunchDialog none, hidden{P::Hidden, true}, visible{P::Visible, true}, busy{P::Visible, false};
    using C = LaunchCommand;
    using T = LaunchTarget;
    struct Row
    {
        C command;
        // The order is sync, HTTP, FTP; `{none, none, visible}` therefore means a visible FTP
        // dialog.
        LaunchDialogs dialogs;
        bool ftp;
        T target;
        QString message;
        // Whether the target dialog is given new content. It is separate from `dialog`, because a
        // busy dialog can be the target and still take nothing, with a message for an upload and
        // without one for the synchronisation.
        bool feed;
        T blocker = T::None; // brought to the front with the message
    };
    // Empty braces mean that no dialog exists. A selected upload follows the FTP flag and is
    // refused by another visible dialog, while a stopped dialog of its own kind takes the images.
    // The two order commands go to HTTP whatever the flag says, past visible dialogs and even into
    // a busy HTTP dialog.
    const Row rows[] = {
        {C::UploadSelected, {}, false, T::Http, "", true},
        {C::UploadSelected, {}, true, T::Ftp, "", true},
        {C::UploadSelected, {hidden, none, none}, false, T::Http, "", true},
        {C::UploadSelected, {visible, none, none}, true, T::None, kSyncOpenedText, false, T::Sync},
        {C::UploadSelected, {none, none, visible}, false, T::None, kFtpOpenedText, false, T::Ftp},
        {C::UploadSelected, {none, visible, none}, true, T::None, kHttpOpenedText, false, T::Http},
        {C::UploadSelected, {none, none, visible}, true, T::Ftp, "", true},
        {C::UploadSelected, {none, busy, none}, false, T::Http, kActiveUploadText, false, T::Http},
        // A dialog that runs while hidden is still shown, then refuses.
        {C::UploadSelected,
         {none, none, LaunchDialog{P::Hidden, false}},
         true,
         T::Ftp,
         kActiveUploadText,
         false,
         T::Ftp},
        {C::UploadCheckOrder, {visible, busy, visible}, true, T::Http, "", true},
        {C::UploadOrder, {visible, none, visible}, true, T::Http, "", true},
        {C::OpenSync, {}, false, T::Sync, "", true},
        {C::OpenSync, {hidden, hidden, hidden}, false, T::Sync, "", true},
        {C::OpenSync, {busy, none, none}, false, T::Sync, "", false},
        {C::OpenSync, {none, visible, visible}, false, T::None, kHttpOpenedText, false, T::Http},
        {C::OpenSync, {visible, none, visible}, true, T::None, kFtpOpenedText, false, T::Ftp},
    };
    int i = 0;
    for (const Row& r : rows) {
        const LaunchPlan plan = PlanLaunch(r.command, r.dialogs, r.ftp);
        EXPECT_EQ(plan.dialog, r.target) << "row " << i;
        EXPECT_EQ(plan.message, r.message) << "row " << i;
        EXPECT_EQ(plan.feed, r.feed) << "row " << i;
        EXPECT_EQ(plan.blocker, r.blocker) << "row " << i;
        ++i;
    }
}

// ---- The view with real dialogs ----

class UploadLaunchers : public ViewFixture
{
protected:
    // Builds one gallery with two images, known locally as `m_gallery` and to the emulator as 100,
    // and an order holding both images. All of it must be in place before a test launches
    // anything, since the dialogs read these settings and records.
    void SetUp() override
    {
        ViewFixture::SetUp();
        TestEnvironment::freshRegistry();
        ASSERT_TRUE(m_emulator.isRunning());
        ASSERT_TRUE(m_ftp.isRunning());
        AppSettings& s = m_app.m_Settings;
        s.VelmoraURL = m_emulator.host();
        s.VelmoraUSER = "studio";
        s.VelmoraPassword = "secret";
        s.Inet.Inet_TimerPeriod = 1000;
        // The long delays keep a failed transfer in WaitingTimer while a test looks at it; with
        // short ones it could retry and leave that state between two checks.
        s.Inet.Inet_FSI_UploadDelay = 600000;
        s.Inet.Inet_ShortUserDelay = 600000;
        s.Inet.Inet_ChunkValue = 65536;
        s.Inet.ShortConnect = 2000;
        s.Inet.Inet_FTP_upload = false;
        s.Inet.Inet_FTP_host = "127.0.0.1";
        s.Inet.Inet_FTP_user = "zel";
        s.Inet.Inet_FTP_pwd = "secret";
        s.Inet.Inet_FTP_dir = "zoziroz";
        s.Inet.Inet_FTP_timeout = 5;
        s.Inet.Inet_FTP_passive_mode = false;
        // Comes after both passwords are assigned, because it works on the values already in the
        // settings.
        zel::settings::protectPasswords(s);
        // This must precede the first FTP dialog, as the port applies to dialogs made from now on.
        // It is static, so TearDown sets it back to 0 lest it carry over into the next test.
        CMainForm::setFtpPortForNewDialogs(m_ftp.port());

        m_app.m_pServer = std::make_unique<CVelmoraServer>();
        m_app.m_pServer->SetSettings(zel::test::emulatorAccount());
        m_app.m_pServer->SetBaseUrl(m_emulator.host());

        m_gallery = addGallery("Summer", 2);
        ASSERT_TRUE(db().LocalSync(m_gallery));
        // The id has to match the "100" key given to the emulator just below; the upload records
        // are later expected to carry it as ServerGalleryID.
        ASSERT_TRUE(db().SetServerGalleryID(m_gallery, 100));
        m_emulator.set({{"galleries", QJsonObject{{"100", QJsonObject{{"name", "Summer"}}}}}});
        std::vector<GalleryImageEntry> rows;
        ASSERT_TRUE(db().LoadGalleryImages(m_gallery, rows));
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& r : rows)
            m_imageIds[r.FileName] = r.ImageID;
        // The image ids come from the database, so a selected image and the same image in the
        // order are recognised as one and not listed twice.
        m_order = {{m_gallery, m_imageIds["g000.jpg"], "g000.jpg", 501, false, 1},
                   {m_gallery, m_imageIds["g001.jpg"], "g001.jpg", 502, false, 1}};
        m_app.m_OrderList = m_order;
    }

    void TearDown() override
    {
        ViewFixture::TearDown();
        CMainForm::setFtpPortForNewDialogs(0);
        m_app.m_Settings.Inet.Inet_FTP_upload = false;
    }

    void newView()
    {
        // The old view is destroyed first. With the assignment alone the new view would be
        // constructed while the old one and its dialogs were still alive.
        m_view.reset();
        m_view = std::make_unique<CMainForm>(m_app, &m_host);
        m_view->resize(800, 600);
        m_view->show();
    }

    // Shows the gallery with only `name` selected.
    void selectInGallery(const QString& name)
    {
        // Kind 2 shows a gallery. The view settles before its items are touched, so that the
        // selection lands on the items of this gallery; assigning the flag to every item also
        // clears an earlier selection.
        m_app.SetContentKind(2);
        m_app.SetCurrentGallery(m_gallery, -1);
        settle();
        for (const auto& item : m_view->galleryItems())
            item->m_selected = item->fileName() == name;
    }

    // The order check's list; the launch checks the order again afterwards,
    // which the emulator answers with no orders.
    void showOrder()
    {
        // The list is filled again on every call because the check that follows a launch empties
        // it; a second launch would otherwise find no order to send.
        m_app.m_OrderList = m_order;
        m_app.SetContentKind(3);
    }

    // Runs the event loop until `done` holds or the time is up. It does not report a timeout, so
    // callers check the condition again afterwards. The short sleep lets the server threads work
    // without a busy loop.
    static void waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }

    // Gives -1 when the dialog was never made, which keeps that case apart from a dialog with an
    // empty list.
    int httpRows() const
    {
        return m_view->httpDialog() ? int(m_view->httpDialog()->controller().Images().size()) : -1;
    }
    int ftpRows() const
    {
        return m_view->ftpDialog() ? int(m_view->ftpDialog()->controller().Images().size()) : -1;
    }

    ServiceEmulator m_emulator;
    FtpServer m_ftp;
    // The local id, which differs from the service's id 100 for the same gallery.
    int m_gallery = 0;
    std::map<QString, int> m_imageIds;
    // The untouched copy from which showOrder() restores the application's list.
    std::vector<OrderItem> m_order;
};

// Hidden means opened and then closed, Visible means open but stopped, and Busy means waiting for
// a retry after a scripted failure. Before the command runs, the visible and busy dialogs are
// minimised.
enum class InTheWay {
    None,
    SyncHidden,
    SyncVisible,
    SyncBusy,
    HttpHidden,
    HttpVisible,
    HttpBusy,
    FtpHidden,
    FtpVisible,
    FtpBusy
};
enum class Command { Selected, CheckOrder, Sync };

// Each row gets a fresh view, brings one dialog into the wanted state, runs the command and
// compares the message, the windows and the row counts. If a dialog was the target of an upload,
// the command is then run a second time to look for duplicates.
TEST_F(UploadLaunchers, EachCommandAgainstEachDialogInTheWay)
{
    struct Row
    {
        InTheWay setup;
        Command command;
        bool ftp;
        QString message;
        LaunchTarget fed;
        int rows; // of the fed dialog, or of the refusing busy one
    };
    using T = LaunchTarget;
    // The counts follow from what the dialog already holds. A visible HTTP dialog has g001 and is
    // given g000, which makes 2. A busy one has g001 and is given the order's g000 and g001, which
    // again makes 2 because g001 is not repeated. A refusing busy dialog stays at 1.
    const Row table[] = {
        {InTheWay::None, Command::Selected, false, "", T::Http, 1},
        {InTheWay::None, Command::Selected, true, "", T::Ftp, 1},
        {InTheWay::None, Command::CheckOrder, true, "", T::Http, 2},
        {InTheWay::None, Command::Sync, false, "", T::Sync, 0},
        {InTheWay::SyncHidden, Command::Selected, false, "", T::Http, 1},
        {InTheWay::SyncVisible, Command::Selected, true, kSyncOpenedText, T::None, 0},
        {InTheWay::SyncBusy, Command::Selected, false, kSyncOpenedText, T::None, 0},
        {InTheWay::SyncBusy, Command::CheckOrder, false, "", T::Http, 2},
        {InTheWay::HttpHidden, Command::Selected, true, "", T::Ftp, 1},
        {InTheWay::HttpHidden, Command::Sync, false, "", T::Sync, 0},
        {InTheWay::HttpVisible, Command::Selected, true, kHttpOpenedText, T::None, 0},
        {InTheWay::HttpVisible, Command::Selected, false, "", T::Http, 2},
        {InTheWay::HttpVisible, Command::Sync, false, kHttpOpenedText, T::None, 0},
        {InTheWay::HttpBusy, Command::Selected, false, kActiveUploadText, T::Http, 1},
        {InTheWay::HttpBusy, Command::Selected, true, kHttpOpenedText, T::None, 0},
        {InTheWay::HttpBusy, Command::CheckOrder, true, "", T::Http, 2},
        {InTheWay::FtpHidden, Command::Selected, false, "", T::Http, 1},
        {InTheWay::FtpVisible, Command::Selected, false, kFtpOpenedText, T::None, 0},
        {InTheWay::FtpVisible, Command::Sync, false, kFtpOpenedText, T::None, 0},
        {InTheWay::FtpVisible, Command::Selected, true, "", T::Ftp, 2},
        {InTheWay::FtpBusy, Command::Selected, true, kActiveUploadText, T::Ftp, 1},
        {InTheWay::FtpBusy, Command::CheckOrder, true, "", T::Http, 2},
    };
    // The image the setup's dialog holds is "g001.jpg", the command's
    // selection "g000.jpg".
    AppSettings& s = m_app.m_Settings;
    int i = 0;
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message() << "row " << i++);
        newView();
        // The requests are counted per row, so those of earlier rows must not remain; the order
        // check further down expects exactly one.
        m_emulator.clear();
        // Lifts the fault that a busy FTP row may have left behind.
        m_ftp.setFault("none");
        selectInGallery("g001.jpg");

        const InTheWay setup = row.setup;
        const bool sync =
            setup == InTheWay::SyncHidden || setup == InTheWay::SyncVisible || setup == InTheWay::SyncBusy;
        const bool http =
            setup == InTheWay::HttpHidden || setup == InTheWay::HttpVisible || setup == InTheWay::HttpBusy;
        const bool ftp =
            setup == InTheWay::FtpHidden || setup == InTheWay::FtpVisible || setup == InTheWay::FtpBusy;
        const bool busy =
            setup == InTheWay::SyncBusy || setup == InTheWay::HttpBusy || setup == InTheWay::FtpBusy;
        const bool hidden =
            setup == InTheWay::SyncHidden || setup == InTheWay::HttpHidden || setup == InTheWay::FtpHidden;
        QWidget* made = nullptr;
        if (sync) {
            m_view->OpenSyncDialog();
            made = m_view->syncDialog();
            if (busy) {
                // The failure is scripted before the start, so that the first upload already meets
                // it. The controller then goes into WaitingTimer, which counts as active although
                // nothing is being sent.
                m_emulator.script(kUpload, {QJsonObject{{"status", 500}}});
                m_view->syncDialog()->controller().OnStartStop();
                waitFor([&] { return m_view->syncDialog()->controller().State() == WaitingTimer; });
                ASSERT_EQ(m_view->syncDialog()->controller().State(), WaitingTimer);
            }
        } else if (http) {
            // The setup chooses its dialog through the same setting that the command reads, so the
            // row's own value is assigned only after the setup.
            s.Inet.Inet_FTP_upload = false;
            m_view->UploadSelectedImages();
            made = m_view->httpDialog();
            if (busy) {
                m_emulator.script(kUpload, {QJsonObject{{"status", 500}}});
                m_view->httpDialog()->frame().startStopButton()->click();
                waitFor([&] { return m_view->httpDialog()->controller().State() == WaitingTimer; });
                ASSERT_EQ(m_view->httpDialog()->controller().State(), WaitingTimer);
            }
        } else if (ftp) {
            s.Inet.Inet_FTP_upload = true;
            m_view->UploadSelectedImages();
            made = m_view->ftpDialog();
            if (busy) {
                // With this fault the FTP run fails after the start and waits for its retry, the
                // counterpart of the HTTP status 500.
                m_ftp.setFault("cwd");
                m_view->ftpDialog()->frame().startStopButton()->click();
                waitFor([&] { return m_view->ftpDialog()->controller().State() == WaitingTimer; });
                ASSERT_EQ(m_view->ftpDialog()->controller().State(), WaitingTimer);
            }
        }
        if (setup != InTheWay::None) {
            ASSERT_TRUE(made);
        }
        // Closing only hides the dialog; the view keeps the object, and a hidden dialog is not in
        // the way. A minimised window still counts as visible in Qt, so it does block other
        // commands and has to be restored when a message refers to it.
        if (hidden)
            made->close();
        else if (made)
            made->showMinimized(); // put away by the user
        // A waiting transfer of any of the three kinds makes the view active, whereas the second
        // query answers for the HTTP dialog alone.
        EXPECT_EQ(m_view->IsTransferActive(), busy);
        EXPECT_EQ(m_view->IsFullSizeHttpDialogRunning(), setup == InTheWay::HttpBusy);
        // Drops boxes shown by the setup, so that the checks below see those of the command only.
        m_boxes.clear();

        s.Inet.Inet_FTP_upload = row.ftp;
        // Kept as a lambda because it runs twice. It prepares its selection or order each time,
        // since the first launch may have changed what the view shows.
        auto run = [&] {
            if (row.command == Command::Selected) {
                selectInGallery("g000.jpg");
                m_view->UploadFullImages();
            } else if (row.command == Command::CheckOrder) {
                showOrder();
                m_view->UploadFullImages();
            } else {
                selectInGallery("g000.jpg");
                m_view->OpenSyncDialog();
            }
        };
        run();
        if (row.command == Command::CheckOrder) {
            // The order is checked again: the service has none left, so the
            // gallery comes back.
            EXPECT_EQ(m_emulator.requestsTo("/c_GetOrderMissingImages.asp").size(), 1);
            EXPECT_EQ(m_app.m_ContentKind, 2);
        }
        if (row.message.isEmpty()) {
            EXPECT_TRUE(m_boxes.calls().isEmpty()) << m_boxes.texts().join('|').toStdString();
        } else {
            // An assertion rather than an expectation, as the lines below index the first call.
            ASSERT_EQ(m_boxes.calls().size(), 1);
            EXPECT_EQ(m_boxes.calls()[0].text, row.message);
            EXPECT_EQ(m_boxes.calls()[0].caption, "Stop");
            EXPECT_EQ(m_boxes.calls()[0].flags, unsigned(zel::ui::MB_ICONSTOP));
            // The dialog the message speaks of comes back to the front.
            ASSERT_TRUE(made);
            EXPECT_TRUE(made->isVisible());
            EXPECT_FALSE(made->isMinimized());
            // Window activation arrives through the event loop, so it cannot be checked straight
            // after the command.
            waitFor([&] { return QApplication::activeWindow() == made; }, 5000);
            EXPECT_EQ(QApplication::activeWindow(), made);
        }
        // The Http and Ftp cases also cover a refusal by the busy dialog itself: it is brought up,
        // but its row count must be the one from the setup.
        switch (row.fed) {
        case T::Http:
            ASSERT_TRUE(m_view->httpDialog());
            EXPECT_TRUE(m_view->httpDialog()->isVisible());
            EXPECT_EQ(httpRows(), row.rows);
            break;
        case T::Ftp:
            ASSERT_TRUE(m_view->ftpDialog());
            EXPECT_TRUE(m_view->ftpDialog()->isVisible());
            EXPECT_EQ(ftpRows(), row.rows);
            break;
        case T::Sync:
            ASSERT_TRUE(m_view->syncDialog());
            EXPECT_TRUE(m_view->syncDialog()->isVisible());
            // The synchronisation lists one entry per gallery in the database, so `rows` is not
            // used for it.
            EXPECT_EQ(m_view->syncDialog()->controller().Entries().size(), db().Galleries().size());
            break;
        case T::None:
            // Refused before anything was made or shown.
            EXPECT_EQ(m_view->httpDialog() != nullptr, http);
            EXPECT_EQ(m_view->ftpDialog() != nullptr, ftp);
            EXPECT_EQ(m_view->syncDialog() != nullptr, sync);
            break;
        }
        if (row.fed == T::Http || row.fed == T::Ftp) {
            // The same images launched again are not added twice.
            m_boxes.clear();
            run();
            EXPECT_EQ(row.fed == T::Http ? httpRows() : ftpRows(), row.rows);
        }
    }
}

// Each transfer dialog stays above the main window (it is transient for
// it) without being modal, and stays usable while the main window is
// disabled by a modal progress.
TEST_F(UploadLaunchers, TransferDialogsStayAboveTheMainWindowAndUsable)
{
    // Asking for the id forces the native window into being. Without it windowHandle() could be
    // null, and the comparison with the transient parent would mean nothing.
    m_view->window()->winId();
    AppSettings& s = m_app.m_Settings;
    selectInGallery("g000.jpg");
    s.Inet.Inet_FTP_upload = false;
    m_view->UploadSelectedImages();
    // Each upload dialog is closed before the next command, because a visible one would refuse it.
    // Calling show() directly afterwards passes by that rule and puts all three on screen
    // together.
    m_view->httpDialog()->close();
    s.Inet.Inet_FTP_upload = true;
    m_view->UploadSelectedImages();
    m_view->ftpDialog()->close();
    m_view->OpenSyncDialog();
    ASSERT_TRUE(m_boxes.calls().isEmpty()) << m_boxes.texts().join('|').toStdString();
    m_view->ftpDialog()->show();
    m_view->httpDialog()->show();
    for (QDialog* dialog :
         std::initializer_list<QDialog*>{m_view->syncDialog(), m_view->httpDialog(), m_view->ftpDialog()}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isWindow());
        EXPECT_FALSE(dialog->isModal());
        ASSERT_TRUE(dialog->windowHandle());
        EXPECT_EQ(dialog->windowHandle()->transientParent(), m_view->window()->windowHandle());
        // Disabling a widget in Qt also reaches its children, so a dialog that belongs to the main
        // window could go dead with it. The window is enabled again for the next dialog.
        m_view->window()->setEnabled(false);
        EXPECT_TRUE(dialog->isEnabled());
        m_view->window()->setEnabled(true);
        // Shown again after a close, it is still above the main window.
        dialog->close();
        dialog->show();
        EXPECT_EQ(dialog->windowHandle()->transientParent(), m_view->window()->windowHandle());
    }
}

// ---- Auto-fulfilment ----

TEST_F(UploadLaunchers, AutoFulfilmentClosesOnlyTheDialogItOpenedAndPressesStart)
{
    // A new dialog: minimised, closed when done, started by the posted click.
    m_view->UploadOrderImages();
    CFullUploadExDlg* dlg = m_view->httpDialog();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isMinimized());
    EXPECT_TRUE(dlg->controller().CloseWhenDone());
    ASSERT_EQ(httpRows(), 2);
    const auto& images = dlg->controller().Images();
    EXPECT_EQ(images[0].FullPath, db().GetGalleryPath(m_gallery) + "/g000.jpg");
    EXPECT_EQ(images[0].ServerGalleryID, 100);
    EXPECT_EQ(images[0].FileSize, QFileInfo(images[0].FullPath).size());
    EXPECT_TRUE(dlg->IsStopped()) << "the click waits for the event loop";
    // Both conditions are needed. The dialog is stopped before the posted click arrives, so that
    // alone would end the wait at once, and two requests alone could leave the second upload still
    // running.
    waitFor([&] { return m_emulator.requestsTo(kUpload).size() >= 2 && dlg->IsStopped(); });
    EXPECT_EQ(m_emulator.requestsTo(kUpload).size(), 2);
    // The view goes before the registry is cleared, so anything stored while closing cannot end up
    // in the fresh profile.
    m_view.reset();

    // The user holds the dialog open: it stays open after the run. (A fresh
    // profile: the dialog would come back minimised as it was left.)
    TestEnvironment::freshRegistry();
    newView();
    selectInGallery("g000.jpg");
    m_view->UploadSelectedImages();
    ASSERT_TRUE(m_view->httpDialog() && m_view->httpDialog()->isVisible());
    m_view->UploadOrderImages();
    EXPECT_FALSE(m_view->httpDialog()->controller().CloseWhenDone());
    EXPECT_FALSE(m_view->httpDialog()->isMinimized());
    // The dialog already held g000 and the order brings g000 and g001, so one row is added.
    EXPECT_EQ(httpRows(), 2);
}

// The order line names a gallery the database does not have. It is dropped without a message, and
// the remaining two lines are still loaded. It stands first in the list so that checking row 0
// shows that the valid lines moved up.
TEST_F(UploadLaunchers, AutoFulfilmentLeavesOutAnItemOfAnUnknownGallery)
{
    m_app.m_OrderList.insert(m_app.m_OrderList.begin(), OrderItem{4711, 9, "lost.jpg", 503, false, 1});
    // The emulator keeps back its answer to the upload until "first" is released, which holds the
    // job in flight for as long as the test needs.
    m_emulator.script(kUpload, {QJsonObject{{"hold", "first"}}});
    m_view->UploadOrderImages();
    ASSERT_EQ(httpRows(), 2);
    EXPECT_EQ(m_view->httpDialog()->controller().Images()[0].GalleryID, m_gallery);
    EXPECT_TRUE(m_boxes.calls().isEmpty()) << m_boxes.texts().join('|').toStdString();
    // Going with the upload held runs the view's order of destruction.
    waitFor([&] { return m_view->httpDialog()->controller().ActiveJobs() > 0; });
    ASSERT_TRUE(m_emulator.waitHeld("first"));
    EXPECT_TRUE(m_view->IsTransferActive());
    // Destroyed while the job is still unanswered. The release comes afterwards, so the reply
    // cannot end the job beforehand and the destructors have to cope with it running.
    m_view.reset();
    m_emulator.release("first");
}

TEST_F(UploadLaunchers, RecordsCarryTheFullSizeOfLargeFiles)
{
    // A sparse file above 4 GiB: its size does not fit in 32 bits.
    const QString path = db().GetGalleryPath(m_gallery) + "/big.jpg";
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 5 * 2^30 + 7 is 5368709127. Cut to 32 bits it would read 1073741831, so a narrowed size
    // anywhere on the way shows up as a wrong number.
    const qint64 size = (qint64(5) << 30) + 7;
    // Resizing sets the length without writing the contents, which keeps the test quick.
    ASSERT_TRUE(big.resize(size));
    big.close();
    ASSERT_TRUE(db().AddOrUpdateImage(m_gallery, "big.jpg", 1700000000, 0));

    // The order item pairs the image id of g000.jpg with the name big.jpg. The path and size must
    // therefore come from the file name, not from a lookup by id.
    ImageStatusRecord record;
    ASSERT_TRUE(AutoFulfilmentRecord(
        db(), OrderItem{m_gallery, m_imageIds["g000.jpg"], "big.jpg", 1, false, 1}, record));
    EXPECT_EQ(record.FullPath, path);
    EXPECT_EQ(record.FileSize, size);
    EXPECT_EQ(SelectedImageRecord(db(), m_gallery, 100, m_imageIds["g000.jpg"], path).FileSize, size);
    // A missing file gives 0, not an error or a negative size.
    EXPECT_EQ(LaunchFileSize(path + ".missing"), 0);
}

// ---- Synchronisation ----

TEST_F(UploadLaunchers, VisibleSyncDialogIsRaisedNotRefilled)
{
    m_app.SetContentKind(4);
    m_view->OpenSyncDialog();
    CSyncExDlg* dlg = m_view->syncDialog();
    ASSERT_TRUE(dlg && dlg->isVisible());
    ASSERT_EQ(dlg->controller().Entries().size(), 1u);

    // A second gallery is loaded while the dialog is open. If the next command refilled it, the
    // list would show two entries instead of one; only after a close does opening read the
    // galleries again.
    addGallery("Winter");
    ASSERT_TRUE(db().LoadGalleries());
    m_view->OpenSyncDialog();
    EXPECT_EQ(m_view->syncDialog(), dlg);
    EXPECT_EQ(dlg->controller().Entries().size(), 1u);

    dlg->close();
    ASSERT_FALSE(dlg->isVisible());
    m_view->OpenSyncDialog();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->controller().Entries().size(), 2u);
    EXPECT_TRUE(m_boxes.calls().isEmpty()) << m_boxes.texts().join('|').toStdString();
}

// A message box of a transfer's starting phase runs a nested event loop;
// meanwhile the dialog still reads as stopped, yet the transfer must count as
// busy so that auto-fulfilment does not start a run inside the phase.
TEST_F(UploadLaunchers, ATransferIsBusyWhileItsPhaseShowsAMessageBox)
{
    // The same sequence for the three dialogs; each round makes its own view and breaks its own
    // connection, so the start fails while still in the phase before the run.
    for (const Command which : {Command::Sync, Command::Selected, Command::CheckOrder}) {
        const bool ftp = which == Command::CheckOrder; // here: the FTP upload
        SCOPED_TRACE(which == Command::Sync ? "sync" : ftp ? "ftp" : "http");
        newView();
        // No service and no FTP login: each start fails in its first phase.
        m_app.m_Settings.VelmoraURL = "127.0.0.1:1";
        m_app.m_Settings.Inet.Inet_FTP_upload = ftp;
        m_ftp.setFault("login");
        // One entry per box, because a failing start may show more than one and the transfer has
        // to count as busy during each of them.
        std::vector<bool> busyInBox;
        bool stoppedInBox = false;
        // The handler is called from inside the start, at the moment a real box would be open, so
        // it sees the state that other code would meet in the nested loop. It returns the default
        // answer to let the start continue.
        zel::ui::setMessageBoxHandler([&](const zel::ui::MessageBoxCall& call) {
            busyInBox.push_back(m_view->IsTransferActive());
            // A dialog that was not made counts as stopped, so the dialog under test decides the
            // result.
            stoppedInBox = (!m_view->syncDialog() || m_view->syncDialog()->IsStopped()) &&
                           (!m_view->httpDialog() || m_view->httpDialog()->IsStopped()) &&
                           (!m_view->ftpDialog() || m_view->ftpDialog()->IsStopped());
            return zel::ui::defaultAnswer(call.flags);
        });
        if (which == Command::Sync) {
            m_app.SetContentKind(4);
            m_view->OpenSyncDialog();
            ASSERT_TRUE(m_view->syncDialog());
            m_view->syncDialog()->controller().OnStartStop();
        } else {
            selectInGallery("g000.jpg");
            m_view->UploadFullImages();
            QPushButton* start = ftp ? m_view->ftpDialog()->frame().startStopButton()
                                     : m_view->httpDialog()->frame().startStopButton();
            start->click();
        }
        // Without this the comparison with an all-true list would hold for an empty one, and the
        // test would pass although no box was shown.
        ASSERT_FALSE(busyInBox.empty());
        EXPECT_TRUE(stoppedInBox) << "the box comes before the dialog leaves Stopped";
        EXPECT_EQ(busyInBox, std::vector<bool>(busyInBox.size(), true));
        // The handler refers to variables of this round, so the view is destroyed while they still
        // exist, in case closing shows another box.
        m_view.reset();
        m_ftp.setFault("none");
    }
    // Replaces the handler whose captured variables are gone after the loop with one that captures
    // nothing.
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall& call) { return zel::ui::defaultAnswer(call.flags); });
    m_app.m_Settings.VelmoraURL = m_emulator.host();
}

// The FTP counterpart of leaving with an upload held: here the transfer sits in WaitingTimer, so
// the view is destroyed with a retry still pending.
TEST_F(UploadLaunchers, ViewGoesWhileTheFtpDialogWaits)
{
    m_app.m_Settings.Inet.Inet_FTP_upload = true;
    m_ftp.setFault("cwd");
    selectInGallery("g000.jpg");
    m_view->UploadFullImages();
    ASSERT_TRUE(m_view->ftpDialog());
    m_view->ftpDialog()->frame().startStopButton()->click();
    waitFor([&] { return m_view->ftpDialog()->controller().State() == WaitingTimer; });
    ASSERT_TRUE(m_view->IsTransferActive());
    m_view.reset();
}

} // namespace
