// The service dialogs the main window opens: the time-outs dialog on
// Ctrl+Alt+T and the upload report.

#include "app/ZELApp.h"
#include "controls/grid/TableCtrl.h"
#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"
#include "platform/registry/Profile.h"
#include "service/client/VelmoraServer.h"
#include "service/dialogs/FSUReportDlg.h"
#include "store/db/schema/CatalogueSchema.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "ui/frame/MainFrame.h"

// Qt
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// Test
#include <gtest/gtest.h>

using namespace zel::frame;

namespace {

// Drives the service dialogs through the main frame's own command path. A test installs a
// DialogAnswerer and then calls OnCommand; the answerer's function receives the dialog, works its
// controls by their numeric object names and returns the button the frame is to see. The effect is
// then checked in the application's settings, the server client, the registry or the count of open
// dialogs.
class FrameServiceDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry is emptied before the application loads anything, so an entry found later
        // was written by the test itself.
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        m_app = std::make_unique<CZELApp>();
        m_app->LoadInetSettings();
        m_app->m_pServer = std::make_unique<CVelmoraServer>();
        m_app->UpdateServerSettings();
        auto frame = std::make_unique<CMainFrame>();
        // The application takes the frame over in the next line, so the pointer is read before the
        // move leaves the unique_ptr null. m_frame is only borrowed and dangles once TearDown
        // resets m_app.
        m_frame = frame.get();
        m_app->SetMainFrame(std::move(frame));
    }
    void TearDown() override { m_app.reset(); }

    std::unique_ptr<CZELApp> m_app;
    CMainFrame* m_frame = nullptr;
};

// Controls carry their dialog id as object name, so 1250 is looked up as "1250". The callers use
// the result unchecked, so the id has to exist in the dialog.
QLineEdit* edit(QDialog& d, int id)
{
    return d.findChild<QLineEdit*>(QString::number(id));
}

} // namespace

TEST_F(FrameServiceDialogs, TimeoutsOkStoresTheBlockAndTheClientTakesIt)
{
    const AppSettings before = m_app->m_Settings;
    ASSERT_EQ(m_app->m_pServer->GetUploadDllPath(), QStringLiteral("/_vti_bin/upload2basket.dll"));

    // Cancel keeps everything, in the application and in the registry.
    {
        // The click has already ended the dialog when the function returns, so the answer is
        // derived from the dialog's result. One that was not accepted counts as cancelled, which
        // keeps a refused OK from passing for a successful one.
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            edit(d, 1250)->setText(QStringLiteral("9"));
            d.findChild<QCheckBox*>(QStringLiteral("1188"))->setChecked(true);
            d.findChild<QPushButton*>(QStringLiteral("2"))->click();
            return d.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_TIMEOUTS));
    }
    EXPECT_EQ(m_app->m_Settings, before);
    // The default of -1 stands for a missing entry: Cancel must not even write the old value.
    EXPECT_EQ(zel::profile::GetProfileInt(zel::settings::kSection, QStringLiteral("InetTM_SConnect"), -1),
              -1);

    // Both start at values the checks below reject, so an answerer that never runs fails the test.
    int openDuring = -1;
    bool boxShown = true;
    {
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            openDuring = zel::lock::OpenDialogCount();
            boxShown = d.findChild<QCheckBox*>(QStringLiteral("1188"))->isChecked();
            // The three texts cover the accepted spellings: a bare 5 ends as 5000, "6 s" as 6000
            // and "700 ms" as 700, all kept in milliseconds.
            edit(d, 1250)->setText(QStringLiteral("5"));
            edit(d, 1251)->setText(QStringLiteral("6 s"));
            edit(d, 1252)->setText(QStringLiteral("700 ms"));
            d.findChild<QRadioButton*>(QStringLiteral("1059"))->setChecked(true);
            d.findChild<QCheckBox*>(QStringLiteral("1188"))->setChecked(true);
            d.findChild<QPushButton*>(QStringLiteral("1"))->click();
            return d.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_TIMEOUTS));
    }
    EXPECT_EQ(openDuring, 1);
    EXPECT_FALSE(boxShown) << "the test-upload box starts unchecked";
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);

    const VelmoraSettings client = m_app->m_pServer->Settings();
    EXPECT_EQ(client.shortConnect, 5000);
    EXPECT_EQ(client.shortSend, 6000);
    EXPECT_EQ(client.shortRecv, 700);
    // The path differs from the one asserted at the start because box 1188 was ticked: the client
    // has to take the switch at once, although it is not written to the registry.
    EXPECT_EQ(m_app->m_pServer->GetUploadDllPath(), QStringLiteral("/_vti_bin/upload2b_test.dll"));
    EXPECT_TRUE(m_app->m_Settings.Velmra_Error_checking);

    const QString section = zel::settings::kSection;
    EXPECT_EQ(zel::profile::GetProfileInt(section, QStringLiteral("InetTM_SConnect"), -1), 5000);
    EXPECT_EQ(zel::profile::GetProfileInt(section, QStringLiteral("InetTM_SRecv"), -1), 700);
    EXPECT_EQ(zel::profile::GetProfileInt(section, QStringLiteral("Velmra_Error_checking"), -1), 1);
    // A fresh block filled from the registry alone shows what the next start would see.
    AppSettings reloaded;
    zel::settings::LoadInetSettings(reloaded);
    EXPECT_EQ(reloaded.Inet.ShortConnect, 5000u);
    EXPECT_FALSE(reloaded.Inet.TestUpload) << "the test-upload switch is never stored";

    // The next opening shows the box unchecked again, though the switch is on.
    {
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            boxShown = d.findChild<QCheckBox*>(QStringLiteral("1188"))->isChecked();
            return int(zel::ui::IDCANCEL);
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_TIMEOUTS));
    }
    EXPECT_FALSE(boxShown);
    // Leaving with Cancel must not copy the unticked box back, or merely opening the dialog would
    // turn the switch off.
    EXPECT_TRUE(m_app->m_Settings.Inet.TestUpload);
}

TEST_F(FrameServiceDialogs, UploadReportOpensOnTheCatalogue)
{
    zel::test::TempFolder tf;
    const QString file = tf.file(QStringLiteral("ZEL.MDB"));
    QString why;
    ASSERT_TRUE(zel::store::CreateCatalogueFile(file, &why)) << why.toStdString();
    m_app->m_pDB = std::make_unique<CZELDB>();
    ASSERT_TRUE(m_app->m_pDB->Open(file));

    int openDuring = -1;
    const CZELDB* database = nullptr;
    int rows = -1;
    zel::test::DialogAnswerer answer([&](QDialog& d) {
        // The cast is to a reference, so another dialog opening here throws instead of handing on
        // a null pointer.
        auto& report = dynamic_cast<CFSUReportDlg&>(d);
        report.ensureInitialised();
        openDuring = zel::lock::OpenDialogCount();
        database = report.m_pDB;
        d.findChild<QPushButton*>(QStringLiteral("1281"))->click();
        rows = report.grid()->GetRowCount();
        return int(zel::ui::IDOK);
    });
    EXPECT_TRUE(m_frame->OnCommand(ID_UPLOAD_REPORT));
    EXPECT_EQ(openDuring, 1);
    // Pointers are compared, not contents: the report has to work on the application's open
    // database and not on a second connection to the same file.
    EXPECT_EQ(database, m_app->m_pDB.get());
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
}

TEST_F(FrameServiceDialogs, FtpSettingsOkStoresTheBlockUnderTheSaveRules)
{
    m_app->m_Settings.VelmoraUSER = QStringLiteral("Studio");
    m_app->m_Settings.VelmoraPassword = QStringLiteral("Pw");
    const AppSettings before = m_app->m_Settings;
    const QString section = zel::settings::kSection;

    // Cancel keeps everything, in the application and in the registry.
    {
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            edit(d, 1270)->setText(QStringLiteral("other.host"));
            d.findChild<QPushButton*>(QStringLiteral("2"))->click();
            return d.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_FTP_SETTINGS));
    }
    EXPECT_EQ(m_app->m_Settings, before);
    // The default "x" tells a missing entry from one stored as an empty string, which the cases
    // below produce on purpose.
    EXPECT_EQ(zel::profile::GetProfileString(section, QStringLiteral("Inet_FTP_host"), QStringLiteral("x")),
              QStringLiteral("x"));

    struct Case
    {
        const char* user;
        const char* password;
        const char* storedUser;
        const char* storedPassword;
    };
    // The account is "Studio" with "Pw". A user equal to it in any letter case is stored empty, so
    // "studio" gives "", while the password is compared exactly: "Pw" gives "" but "PW" is stored
    // as typed.
    for (const Case& k : {Case{"studio", "Pw", "", ""}, Case{"other", "pw", "other", "pw"},
                          Case{"Studio", "PW", "", "PW"}}) {
        SCOPED_TRACE(k.password);
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            d.findChild<QCheckBox*>(QStringLiteral("1188"))->setChecked(true);
            edit(d, 1270)->setText(QStringLiteral("ftp.host.test"));
            edit(d, 1271)->setText(QString::fromLatin1(k.user));
            edit(d, 1272)->setText(QString::fromLatin1(k.password));
            edit(d, 1274)->setText(QStringLiteral("-3"));
            d.findChild<QPushButton*>(QStringLiteral("1"))->click();
            return d.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
        });
        EXPECT_TRUE(m_frame->OnCommand(ID_FTP_SETTINGS));
        EXPECT_TRUE(m_app->m_Settings.Inet.Inet_FTP_upload);
        // The running application keeps the typed password even in the case where the registry
        // gets an empty one.
        EXPECT_EQ(m_app->m_Settings.Inet.Inet_FTP_pwd, QString::fromLatin1(k.password));
        EXPECT_EQ(zel::profile::GetProfileString(section, QStringLiteral("Inet_FTP_user"), QStringLiteral("x")),
                  QString::fromLatin1(k.storedUser));
        EXPECT_EQ(zel::profile::GetProfileString(section, QStringLiteral("Inet_FTP_pwd"), QStringLiteral("x")),
                  QString::fromLatin1(k.storedPassword));
        AppSettings reloaded;
        // The account is filled in before the load so that the block is read under the same
        // account it was saved under.
        reloaded.VelmoraUSER = QStringLiteral("Studio");
        reloaded.VelmoraPassword = QStringLiteral("Pw");
        zel::settings::LoadInetSettings(reloaded);
        EXPECT_EQ(reloaded.Inet.Inet_FTP_timeout, 60u) << "a negative time-out reads back as 60";
        EXPECT_EQ(reloaded.Inet.Inet_FTP_host, QStringLiteral("ftp.host.test"));
        EXPECT_TRUE(reloaded.Inet.Inet_FTP_upload);
    }
}

// Options > Configure Autofulfillment: enabled, and its perform-now choice
// schedules the frame's run one second later.
TEST_F(FrameServiceDialogs, ConfigureAutofulfillmentSchedulesThePerformNowRun)
{
    QAction* action = m_frame->commandAction(33089);
    ASSERT_NE(action, nullptr);
    m_frame->updateCommandUI();
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(m_frame->DelayedAFStart(), 0);
    zel::test::DialogAnswerer answer([&](QDialog& d) {
        // "30sec", with no space before the unit, has to be read as 30 seconds.
        edit(d, 1249)->setText(QStringLiteral("30sec"));
        d.findChild<QPushButton*>(QStringLiteral("1275"))->click();
        return d.result() == QDialog::Accepted ? zel::ui::IDOK : zel::ui::IDCANCEL;
    });
    EXPECT_TRUE(m_frame->OnCommand(33089));
    EXPECT_EQ(m_app->m_Settings.AF.AF_time_interval, 30u);
    // Only "later than zero" can be asked, since this fixture sets no clock of its own and the
    // frame uses the real time.
    EXPECT_GT(m_frame->DelayedAFStart(), 0);
}
