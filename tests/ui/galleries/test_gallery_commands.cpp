// The Galleries menu's commands over the application object: what they hand
// to the panel, the view and the galleries folder setting.

#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app/ZELApp.h"
#include "platform/registry/Profile.h"
#include "platform/shell/Mounts.h"
#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/ImageSettings.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "controls/grid/TableCtrl.h"
#include "ui/dialogs/galleries/GalleryCommands.h"
#include "ui/dialogs/galleries/GalleryProfileDlg.h"
#include "ui/dialogs/galleries/RootDialogs.h"

// Qt
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// Test
#include <gtest/gtest.h>

using zel::test::DialogAnswerer;

// Runs the gallery menu commands on a CZELApp whose main frame, view and left panel are doubles
// that record calls, over a real catalogue file in a temporary folder. The fixture registers two
// roots, main as root 0 and other, and leaves root 0 current. A command's dialog is worked by the
// lambda given to DialogAnswerer and its message boxes by the replies queued in boxes, so both are
// set up before the command is called. The tests then compare the catalogue, the folders on disk,
// the folder setting and what the doubles recorded.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct ViewDouble : IMainView
{
    // CanLeaveContent gives the opposite of this flag, so true is a view that refuses to be left.
    bool busy = false;
    int reloads = 0;
    int ItemCount(int) const override { return 0; }
    int SelectedCount(int) const override { return 0; }
    bool CanLeaveContent() const override { return !busy; }
    void UpdateContent(bool) override { ++reloads; }
};

struct PanelDouble : ILeftPanel
{
    // Keeps call order and repeats, so comparing the whole list also catches a gallery announced
    // twice.
    QList<int> added;
    int CurrentGallery() const override { return -1; }
    void AddGallery(int id) override { added << id; }
};

struct FrameDouble : IMainFrame
{
    QWidget widget;
    // Not owned: both pointers lead to members of the fixture, while the frame itself is handed
    // over to the application.
    ViewDouble* view = nullptr;
    PanelDouble* panel = nullptr;
    QWidget* window() override { return &widget; }
    void UpdateTitle() override {}
    void ScheduleDelayedAF() override {}
    IMainView* MainView() const override { return view; }
    ILeftPanel* LeftPanel() const override { return panel; }
};

class Commands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        // One ext4 entry at / replaces the machine's own mount table, so results don't depend on
        // where the tests run. It holds until TearDown passes nullopt.
        zel::shell::setMountTableOverride(QByteArray("/dev/zeltest1 / ext4 rw 0 0\n"));
        main = tf.file("Galleries");
        other = tf.file("Other");
        QDir().mkpath(main);
        QDir().mkpath(other);
        const QString database = tf.file("ZEL.MDB");
        QString why;
        ASSERT_TRUE(zel::store::CreateCatalogueFile(database, &why)) << why.toStdString();
        zel::thumbs::setDatabasePath(database);
        auto frame = std::make_unique<FrameDouble>();
        frame->view = &view;
        frame->panel = &panel;
        app.SetMainFrame(std::move(frame));
        app.m_pDB = std::make_unique<CZELDB>();
        ASSERT_TRUE(app.m_pDB->Open(database));
        ASSERT_TRUE(app.m_pDB->LoadGalleryRoots(main));
        ASSERT_TRUE(app.m_pDB->LoadGalleries());
        ASSERT_TRUE(app.m_pDB->LoadDefaultSettings());
        ASSERT_TRUE(app.m_pDB->InsertGalleryRoot(other));
        // Inserting a root makes it the current one, which is how its id is learned here; the next
        // line goes back to root 0.
        otherId = app.m_pDB->GetCurrentRootID();
        app.m_pDB->SetCurrentRoot(0);
        app.m_Settings.GALLERIES = main;
    }
    void TearDown() override
    {
        zel::thumbs::setDatabasePath(QString());
        zel::shell::setMountTableOverride(std::nullopt);
    }

    zel::test::TempFolder tf;
    zel::test::MessageBoxRecorder boxes;
    CZELApp app;
    ViewDouble view;
    PanelDouble panel;
    QString main;
    QString other;
    int otherId = -1;
};

} // namespace

TEST_F(Commands, CreateGalleryInAnotherRootListsSelectsAndRewritesTheFolderSetting)
{
    view.busy = true;
    int dialogs = 0;
    DialogAnswerer answer([&](QDialog& d) {
        ++dialogs;
        // Controls are found by object name, which is the control id in decimal; the "1" below is
        // the OK button.
        d.findChild<QLineEdit*>(QString::number(CGalleryProfileDlg::IDC_NAME))->setText("Trip");
        auto* root = d.findChild<QComboBox*>(QString::number(CGalleryProfileDlg::IDC_ROOT));
        root->setCurrentIndex(root->findText(other));
        d.findChild<QPushButton*>("1")->click();
        return d.result();
    });
    // The answerer is already in place, so a count of 0 shows that a busy view stops the command
    // before the dialog opens.
    EXPECT_FALSE(zel::galleries::OnCreateGallery(app, nullptr));
    EXPECT_EQ(dialogs, 0);
    view.busy = false;
    ASSERT_TRUE(zel::galleries::OnCreateGallery(app, nullptr));
    const GalleryRecord* trip = app.m_pDB->GetGalleryByName("Trip");
    ASSERT_TRUE(trip);
    EXPECT_TRUE(QDir(other + "/Trip").exists());
    EXPECT_EQ(panel.added, QList<int>{trip->GalleryID});
    EXPECT_EQ(app.m_CurrentGalleryID, trip->GalleryID);
    EXPECT_EQ(app.m_Settings.GALLERIES, other);
    EXPECT_EQ(zel::profile::GetProfileString("Settings", "GALLERIES"), other);
}

TEST_F(Commands, MovingTheCurrentGalleryReloadsTheView)
{
    int id = 0, seq = 0;
    ASSERT_TRUE(app.m_pDB->GetNextGalleryIDs(id, seq));
    GalleryRecord g;
    g.GalleryID = id;
    g.SeqNumber = seq;
    g.RootID = 0;
    g.Name = "A";
    ASSERT_TRUE(app.m_pDB->InsertGallery(g));
    // The record went straight into the catalogue, so the folder it stands for has to be made by
    // hand.
    QDir().mkpath(main + "/A");
    app.m_CurrentGalleryID = id;
    boxes.answer(zel::ui::IDYES);
    DialogAnswerer answer([&](QDialog& d) {
        auto& dlg = static_cast<CMoveGalleryDlg&>(d);
        // Row 0 is the heading. Row 1 is the only gallery, and row 2 of the roots is other, after
        // main.
        dlg.galleriesGrid()->SetSelectedRange(1, 0, 1, 1);
        dlg.rootsGrid()->SetSelectedRange(2, 0, 2, 0);
        dlg.OnMove();
        return int(zel::ui::IDOK);
    });
    zel::galleries::OnMoveGalleries(app, nullptr);
    EXPECT_EQ(app.m_pDB->GetGallery(id)->RootID, otherId);
    EXPECT_EQ(view.reloads, 1);
}

TEST_F(Commands, DeletingTheCurrentRootMovesTheFolderSettingToTheNextRoot)
{
    app.m_pDB->SetCurrentRoot(otherId);
    app.m_Settings.GALLERIES = other;
    boxes.answer(zel::ui::IDYES);
    DialogAnswerer answer([&](QDialog& d) {
        auto& dlg = static_cast<CDelRootDlg&>(d);
        dlg.grid()->SetSelectedRange(2, 0, 2, 1);
        dlg.OnDelete();
        // OnDelete has already removed the root, so the setting has to follow even though the
        // dialog ends with cancel.
        return int(zel::ui::IDCANCEL);
    });
    zel::galleries::OnDeleteRoot(app, nullptr);
    EXPECT_FALSE(QDir(other).exists());
    EXPECT_EQ(app.m_Settings.GALLERIES, main);
    EXPECT_EQ(zel::profile::GetProfileString("Settings", "GALLERIES"), main);
}
