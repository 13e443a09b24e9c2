/*
 * Checks that a dialog's place, size and state survive in the registry between openings. Each test
 * starts from an empty registry, either writes a placement by hand with store() or lets a dialog
 * save one, and then reads back the window or the entries. A dialog loads its placement when first
 * shown and saves it on accept, reject, close or destruction, so the scopes in these tests decide
 * when a save happens. CFlexWndEx is also attached to plain widgets, to reach hiding and failed
 * writes without a dialog.
 */
#include "controls/layout/FlexDialog.h"
#include "core/ui/TitleFit.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

// Test
#include <gtest/gtest.h>

using namespace zel::profile;

namespace {

// The name is the dialog id in eight hex digits: 200 is 0xc8, the default id of Dialog below.
const QString kSection = QStringLiteral("WindowPositions\\ID=0x000000c8");

class PositionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
    }
    static void store(const QRect& r, int valid = 1, int state = -1)
    {
        WriteProfileInt(kSection, QStringLiteral("Left"), r.x());
        // Right and Bottom are stored one past the last pixel, so width is Right - Left.
        // QRect::right() would be one too small.
        WriteProfileInt(kSection, QStringLiteral("Right"), r.x() + r.width());
        WriteProfileInt(kSection, QStringLiteral("Top"), r.y());
        WriteProfileInt(kSection, QStringLiteral("Bottom"), r.y() + r.height());
        WriteProfileInt(kSection, QStringLiteral("State"), state);
        WriteProfileInt(kSection, QStringLiteral("Visibility"), 1);
        WriteProfileInt(kSection, QStringLiteral("(valid)"), valid);
    }
};

class Dialog : public CFlexDialog
{
public:
    explicit Dialog(int id = 200) : CFlexDialog(id, nullptr) { resize(300, 200); }
};

// The position includes the window frame but the size does not, which is the same mix the saved
// entries hold: a move to 40 and a width of 420 store Left 40 and Right 460.
QRect placement(QWidget& w)
{
    return QRect(w.pos(), w.size());
}

TEST_F(PositionTest, NoValidPlacementCentresAndGrowsTenPercent)
{
    // With (valid) at 0 the stored 500 x 400 must be ignored; the designed 300 x 200 grows by a
    // tenth to 330 x 220.
    store(QRect(10, 10, 500, 400), 0);
    Dialog d;
    d.show();
    EXPECT_EQ(d.size(), QSize(330, 220));
    const QRect screen = d.screen()->availableGeometry();
    const QRect fg = d.frameGeometry();
    // Before the first show the frame is not known yet: centred within it.
    EXPECT_LE(std::abs(fg.center().x() - screen.center().x()), 2) << fg.x() << "," << fg.y() << " " << fg.width() << "x" << fg.height();
    EXPECT_LE(std::abs(fg.center().y() - screen.center().y()), 2);
}

TEST_F(PositionTest, StoredPlacementIsRestoredWithReversedEdgesSwapped)
{
    // Swapping the edges gives 50..450 and 40..300, a window of 400 x 260. State and Visibility
    // are left out, so their absence must not stop the restore.
    WriteProfileInt(kSection, QStringLiteral("Left"), 450);
    WriteProfileInt(kSection, QStringLiteral("Right"), 50);
    WriteProfileInt(kSection, QStringLiteral("Top"), 300);
    WriteProfileInt(kSection, QStringLiteral("Bottom"), 40);
    WriteProfileInt(kSection, QStringLiteral("(valid)"), 1);
    Dialog d;
    d.show();
    EXPECT_EQ(placement(d), QRect(50, 40, 400, 260));
}

// A dialog adds its controls after the base has restored the stored size
// (and, with Visibility 1, shown the window): they still follow that size.
TEST_F(PositionTest, ControlsAddedAfterTheRestoreFollowTheStoredSize)
{
    class WithButton : public CFlexDialog
    {
    public:
        WithButton() : CFlexDialog(200, nullptr) { resize(300, 200); }
        bool OnInitDialog() override
        {
            CFlexDialog::OnInitDialog();
            button = new QWidget(this);
            // This is the place in the designed 300 x 200, although the window is already 500 x
            // 400 here. The growth of 200 each way must still be applied, giving (420, 370).
            button->setGeometry(220, 170, 70, 20);
            AddControlByPercent(button, 100, 100, 100, 100);
            return true;
        }
        QWidget* button = nullptr;
    };
    store(QRect(60, 50, 500, 400));
    WithButton d;
    d.show();
    QApplication::processEvents();
    ASSERT_EQ(d.size(), QSize(500, 400));
    EXPECT_EQ(d.button->geometry(), QRect(420, 370, 70, 20));
}

TEST_F(PositionTest, SaveWritesTheSectionAndRoundTrips)
{
    {
        Dialog d;
        d.show();
        d.move(40, 30);
        d.resize(420, 260);
        d.accept();
    }
    // The default of -5 matches no expected value, so a missing entry fails the check.
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("(valid)"), -5), 1);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Left"), -5), 40);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Right"), -5), 460);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Top"), -5), 30);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Bottom"), -5), 290);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Visibility"), -5), 1);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("State"), -5), -1);

    // One dialog object opened and closed five times, and a second object
    // of the same template, all come back where the user left it.
    Dialog d;
    // Repeated cycles show up any drift, such as a frame offset or the ten percent growth being
    // added again at each opening.
    for (int i = 0; i < 5; ++i) {
        d.show();
        EXPECT_EQ(placement(d), QRect(40, 30, 420, 260)) << "cycle " << i;
        d.reject();
    }
    Dialog other;
    other.show();
    EXPECT_EQ(placement(other), QRect(40, 30, 420, 260));
}

TEST_F(PositionTest, ClosingAndDestroyingStoreToo)
{
    {
        Dialog d;
        d.show();
        d.move(60, 70);
        d.close();
    }
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Left"), -5), 60);
    {
        // No close call here: leaving the scope destroys the dialog, and that alone has to store
        // the new position.
        Dialog d;
        d.show();
        d.move(80, 90);
    }
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Left"), -5), 80);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("Top"), -5), 90);
}

TEST_F(PositionTest, MaximisedStateComesBack)
{
    store(QRect(20, 20, 350, 250), 1, 1);
    Dialog d;
    d.show();
    QApplication::processEvents();
    EXPECT_TRUE(d.isMaximized());
    d.accept();
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("State"), -5), 1);
}

TEST_F(PositionTest, RectangleOnNoScreenIsBroughtBack)
{
    store(QRect(9000, 7000, 300, 200));
    Dialog d;
    d.show();
    bool onScreen = false;
    for (QScreen* s : QGuiApplication::screens())
        onScreen |= s->availableGeometry().contains(placement(d));
    const QRect fg = d.frameGeometry();
    EXPECT_TRUE(onScreen) << fg.x() << "," << fg.y() << " " << fg.width() << "x" << fg.height();
}

TEST_F(PositionTest, VisibilityZeroHidesAShownWindow)
{
    store(QRect(20, 20, 300, 200));
    // store() has just written Visibility 1, so this line must come after it.
    WriteProfileInt(kSection, QStringLiteral("Visibility"), 0);
    QWidget w;
    w.resize(300, 200);
    w.show();
    CFlexWndEx flex(CFlexWnd::FreedomBoth, 0, QStringLiteral("ID=0x000000c8"));
    // Attaching loads the placement at once, which is what hides the window shown above.
    flex.AttachLayout(&w);
    EXPECT_TRUE(w.isHidden());
}

class FailingWrites : public CFlexWndEx
{
public:
    FailingWrites() : CFlexWndEx(CFlexWnd::FreedomBoth, 0, QStringLiteral("ID=0x000000c8")) {}
    int failAt = 4;
    int calls = 0;

protected:
    bool writeProfileInt(const QString& section, const QString& entry, int value) override
    {
        // The failing call is counted too, so calls stays at failAt when the caller gives up at
        // the first error.
        if (++calls == failAt)
            return false;
        return CFlexWndEx::writeProfileInt(section, entry, value);
    }
};

TEST_F(PositionTest, SaveStoppedHalfWayLeavesThePlacementInvalid)
{
    store(QRect(20, 20, 300, 200));
    QWidget w;
    w.resize(300, 200);
    w.show();
    FailingWrites flex;
    flex.AttachLayout(&w);
    // The placement was valid before. After three good writes and a failed one the mark must read
    // 0, so that a mix of old and new edges is not loaded later.
    EXPECT_FALSE(flex.SaveWindowPlacement(flex.sectionName()));
    EXPECT_EQ(flex.calls, 4);
    EXPECT_EQ(GetProfileInt(kSection, QStringLiteral("(valid)"), -5), 0);
    EXPECT_FALSE(flex.LoadWindowPlacement(flex.sectionName(), 3));
}

TEST_F(PositionTest, EachProgramWritesUnderItsOwnKey)
{
    setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL Log Viewer 1.0"));
    {
        // Id 102 is 0x66. The key path is built from the company and program names given to
        // setApplication.
        Dialog d(102);
        d.show();
        d.accept();
    }
    using zel::reg::Registry;
    using zel::reg::Root;
    EXPECT_TRUE(Registry::value(Root::CurrentUser,
                                QStringLiteral("Software\\VelmoraNet\\ZEL Log Viewer 1.0\\WindowPositions\\ID=0x00000066"),
                                QStringLiteral("(valid)")));
    EXPECT_FALSE(Registry::keyExists(Root::CurrentUser, QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\WindowPositions")));

    // No name: nothing kept.
    {
        // Id 0 stands for a dialog without a name, so closing it must create no section.
        Dialog d(0);
        d.show();
        d.accept();
    }
    EXPECT_FALSE(Registry::keyExists(Root::CurrentUser,
                                     QStringLiteral("Software\\VelmoraNet\\ZEL Log Viewer 1.0\\WindowPositions\\ID=0x00000000")));
}

} // namespace

// A dialog narrower than its title opens wide enough for it; a size the
// user saved is kept as it was.
TEST_F(PositionTest, TitleWidensTheDialogUnlessItsSizeWasSaved)
{
    zel::ui::TitleFitFilter filter;
    qApp->installEventFilter(&filter);
    const QString title = QStringLiteral("Upload Full Size Images to Velmora FTP-server");
    {
        Dialog d;
        d.setWindowTitle(title);
        d.show();
        EXPECT_GE(d.width(), zel::ui::TitleFitWidth(&d));
        EXPECT_GT(d.width(), 330);
    }
    store(QRect(60, 50, 340, 250));
    Dialog d;
    d.setWindowTitle(title);
    d.show();
    // Without this check the next one could pass simply because the title fits in 340 pixels.
    ASSERT_LT(340, zel::ui::TitleFitWidth(&d));
    EXPECT_EQ(d.size(), QSize(340, 250));
}
