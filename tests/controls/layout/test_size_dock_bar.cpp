/*
 * Checks resizable dock bars: their separate sizes for horizontal, vertical and floating use, how
 * these are stored, and the dialog one of them hosts. Frame builds a main window with a panel bar
 * above a preview bar in the left area. Sizes set on a bar reach the window through applyAllSizes
 * or a change of docking, and SaveAllSizes and LoadAllSizes carry them to and from the registry,
 * one section for each bar id. Tests run pending events before they read the real geometry.
 */
#include "controls/layout/FlexBar.h"
#include "platform/registry/Profile.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>

// Test
#include <gtest/gtest.h>

using namespace zel::profile;

namespace {

// Each bar adds "-DockBar-" and its id to this, so bars of one window do not share entries.
const QString kPrefix = QStringLiteral("BarState\\Barstate");

class Panel : public CFlexBarDlg
{
public:
    explicit Panel(QWidget* parent) : CFlexBarDlg(304, parent, CFlexWnd::FreedomBoth, CFlexWnd::FlagReduceFlicker)
    {
        resize(120, 90);
        button = new QPushButton(QStringLiteral("Go"), this);
        button->setObjectName(QStringLiteral("1187"));
        button->setGeometry(4, 4, 50, 20);
    }
    QPushButton* button;
};

class Preview : public CSizeDockBarG
{
public:
    using CSizeDockBarG::CSizeDockBarG;
};

struct Frame
{
    Frame()
    {
        window.resize(800, 600);
        window.setCentralWidget(new QWidget);
        left = new CFlexBarT<Panel>(&window);
        EXPECT_TRUE(left->Create(QStringLiteral("ZEL Conrol Bar 2"), &window, QSize(140, 100), 59425));
        preview = new Preview(&window);
        EXPECT_TRUE(preview->CreateWithSize(QStringLiteral("Preview"), &window, QSize(140, 100), 59426));
        preview->setWidget(new QWidget);
        window.addDockWidget(Qt::LeftDockWidgetArea, left);
        // Splitting vertically puts the preview below the panel in one column, so the two share
        // its height.
        window.splitDockWidget(left, preview, Qt::Vertical);
    }
    void show()
    {
        window.show();
        // Dock layouts are settled through queued events, so sizes read without this could still
        // be the old ones.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    QMainWindow window;
    CFlexBarT<Panel>* left;
    Preview* preview;
};

class DockBarTest : public ::testing::Test
{
protected:
    void SetUp() override { zel::test::TestEnvironment::freshRegistry(); }
};

TEST_F(DockBarTest, StoredSizesBelowTheMinimumComeBackAsTheMinimum)
{
    const QString section = kPrefix + QStringLiteral("-DockBar-59426");
    WriteProfileInt(section, QStringLiteral("VertWidth"), 10);
    WriteProfileInt(section, QStringLiteral("VertHeight"), 250);
    WriteProfileInt(section, QStringLiteral("FloatHeight"), 5);
    QMainWindow frame;
    CSizeDockBarG bar(&frame);
    bar.CreateWithSize(QStringLiteral("Preview"), &frame, QSize(140, 100), 59426);
    bar.LoadSizes(kPrefix);
    // The width of 10 is raised to 33 and the floating height of 5 to 32, while the stored 250 is
    // large enough to stay. FloatWidth is absent, so 140 from creation remains beside the
    // corrected height.
    EXPECT_EQ(bar.vertSize(), QSize(33, 250));
    EXPECT_EQ(bar.floatSize(), QSize(140, 32));
    EXPECT_EQ(bar.horzSize(), QSize(140, 100)); // absent: kept
    EXPECT_EQ(bar.objectName(), QStringLiteral("59426"));
}

TEST_F(DockBarTest, SizesAreWrittenInOrderUnderTheBarsSection)
{
    QMainWindow frame;
    CSizeDockBarG bar(&frame);
    bar.CreateWithSize(QStringLiteral("Preview"), &frame, QSize(140, 100), 59426);
    // The vertical size is left alone, so its entries must show the 140 x 100 from creation:
    // unchanged sizes are written as well.
    bar.setHorzSize({300, 60});
    bar.setFloatSize({250, 180});
    ASSERT_TRUE(CSizeDockBar::SaveAllSizes(&frame, kPrefix));
    const QString section = kPrefix + QStringLiteral("-DockBar-59426");
    const std::pair<const char*, int> expected[] = {{"HorzWidth", 300},  {"HorzHeight", 60},  {"VertWidth", 140},
                                                    {"VertHeight", 100}, {"FloatWidth", 250}, {"FloatHeight", 180}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(GetProfileInt(section, QLatin1String(name), -1), value) << name;
}

TEST_F(DockBarTest, DockIdsFollowTheDockArea)
{
    Frame f;
    f.show();
    EXPECT_EQ(f.left->dockBarId(), CSizeDockBar::AFX_IDW_DOCKBAR_LEFT);
    EXPECT_TRUE(f.left->IsVertDocked());
    EXPECT_TRUE(f.left->HasGripper());
    // Adding a bar that is already docked moves it to the new area, and its id follows.
    f.window.addDockWidget(Qt::TopDockWidgetArea, f.preview);
    EXPECT_EQ(f.preview->dockBarId(), CSizeDockBar::AFX_IDW_DOCKBAR_TOP);
    EXPECT_TRUE(f.preview->IsHorzDocked());
    f.preview->setFloating(true);
    EXPECT_EQ(f.preview->dockBarId(), CSizeDockBar::AFX_IDW_DOCKBAR_FLOAT);
    EXPECT_FALSE(f.preview->HasGripper());
}

TEST_F(DockBarTest, SaveRebuildLoadRestoresBothBarsOfTheLeftColumn)
{
    int column = 0;
    {
        Frame f;
        f.show();
        column = f.left->height() + f.preview->height();
        f.left->setVertSize({230, column * 3 / 5});
        // Taking the rest instead of column * 2 / 5 makes the two heights add up exactly. A column
        // of 501 gives 300 and 201, where two rounded shares would lose a pixel.
        f.preview->setVertSize({230, column - column * 3 / 5});
        CSizeDockBar::applyAllSizes(&f.window);
        QApplication::processEvents();
        EXPECT_NEAR(f.left->height(), column * 3 / 5, 2);
        ASSERT_TRUE(CSizeDockBar::SaveAllSizes(&f.window, kPrefix));
    }
    Frame f;
    // Loading comes before the first show, so the window has to apply the stored sizes when it
    // appears. The heights allow 2 pixels of difference for the layout's own rounding.
    CSizeDockBar::LoadAllSizes(&f.window, kPrefix);
    EXPECT_NEAR(f.left->vertSize().height(), column * 3 / 5, 2);
    EXPECT_NEAR(f.preview->vertSize().height(), column - column * 3 / 5, 2);
    f.show();
    EXPECT_EQ(f.left->width(), 230);
    EXPECT_EQ(f.preview->width(), 230);
    EXPECT_EQ(f.window.dockWidgetArea(f.preview), Qt::LeftDockWidgetArea);
    EXPECT_LT(f.left->y(), f.preview->y()); // one column, panel above preview
    EXPECT_NEAR(f.left->height(), column * 3 / 5, 2);
    EXPECT_NEAR(f.preview->height(), column - column * 3 / 5, 2);
}

TEST_F(DockBarTest, FloatingBarKeepsItsOwnSize)
{
    Frame f;
    f.show();
    f.preview->setFloatSize({310, 220});
    f.preview->setFloating(true);
    QApplication::processEvents();
    EXPECT_EQ(f.preview->size(), QSize(310, 220));
    // This stands for the user dragging the edge. The new size must be remembered as the floating
    // one, survive docking, and replace 310 x 220 the next time the bar floats.
    f.preview->resize(330, 240);
    QApplication::processEvents();
    f.preview->setFloating(false);
    QApplication::processEvents();
    EXPECT_EQ(f.preview->floatSize(), QSize(330, 240));
    f.preview->setFloating(true);
    QApplication::processEvents();
    EXPECT_EQ(f.preview->size(), QSize(330, 240));
}

TEST_F(DockBarTest, HostedDialogGivesTheMinimumAndCloseHides)
{
    Frame f;
    f.show();
    Panel* panel = f.left->form();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), f.left);
    EXPECT_FALSE(panel->isWindow());
    EXPECT_TRUE(panel->isVisible());
    // The panel is 120 x 90, and the bar may not become narrower than the dialog it holds.
    EXPECT_GE(f.left->minVertSize().width(), 120);
    EXPECT_GT(f.left->minVertSize().height(), 90); // the title bar comes on top
    EXPECT_GE(f.left->width(), 120);

    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Qt passes a key that a widget ignores on to its parent, so a press on the button can
        // reach the panel and the bar.
        QApplication::sendEvent(panel->button, &press);
        EXPECT_TRUE(panel->isVisible()) << key;
        EXPECT_TRUE(f.left->isVisible()) << key;
    }

    f.left->close();
    EXPECT_TRUE(f.left->isHidden());
    // Closing hides the bar without deleting it; it is still found by its id.
    EXPECT_TRUE(f.window.findChild<CFlexBar*>(QStringLiteral("59425")));
}

} // namespace
