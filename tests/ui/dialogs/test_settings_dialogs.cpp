// Settings, Preferences, the gallery settings and About: what each shows,
// what it refuses, and what its command does after OK.

#include "controls/picker/SwatchButton.h"
#include "controls/picker/SwatchPopup.h"
#include "core/lock/LockAF.h"
#include "core/trace/Trace.h"
#include "core/ui/SkinHost.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/sys/Version.h"
#include "tests/ui/DesktopPalettes.h"
#include "tests/ui/dialogs/DialogDoubles.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/DialogCommands.h"
#include "ui/dialogs/GallerySettingsDlg.h"
#include "ui/dialogs/OptionsDlg.h"
#include "ui/dialogs/SettingsDlg.h"

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFile>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QRadioButton>
#include <QScopeGuard>

// Test
#include <gtest/gtest.h>

using zel::profile::GetProfileInt;
using zel::profile::GetProfileString;
using zel::profile::WriteProfileString;

namespace {

// Works the settings dialogs by the object names of their controls, first alone and then through
// the commands that open them. A dialog tested alone shows what it returns or refuses; a command
// needs a DialogAnswerer in place beforehand, which operates the modal dialog while the command
// waits. The results are then read from the application, from the running parts such as the trace
// and the tile size, and from the profile. Palette, style sheet, logging mode and clock belong to
// the whole process, so whoever changes them here puts them back.
template <typename T> T* child(QWidget& dialog, const char* id)
{
    T* w = dialog.findChild<T*>(QString::fromLatin1(id));
    EXPECT_TRUE(w) << id;
    return w;
}

// Gives -7 where the profile has no such entry. None of the tests stores that number, so an
// expected -7 means the setting was never written, which a default of 0 could not tell from a
// stored 0.
int setting(const char* name)
{
    return GetProfileInt(QStringLiteral("Settings"), QString::fromLatin1(name), -7);
}

} // namespace

TEST(SettingsDialog, ShowsAndStoresTheCopy)
{
    AppSettings s;
    s.ResizeParam = 4;
    s.VelmoraDump = true;
    s.NetworkBranch = 2; // on only at exactly 1
    s.ExifStampProcessing = 1;
    // Within the 0 to 255 that OK accepts; outside it the dialog would stay open and the result
    // check below would fail.
    s.LeadQuality = 100;
    s.ClrBkGround = 0x00112233;
    CZELSettingsDlg dialog(s);
    EXPECT_EQ(zel::lock::OpenDialogCount(), 1);
    // The setting is not the row of the combo box: 4 shows as Bicubic, and choosing row 1 below
    // gives 2.
    EXPECT_EQ(child<QComboBox>(dialog, "1217")->currentText(), QStringLiteral("Bicubic"));
    EXPECT_TRUE(child<QCheckBox>(dialog, "1188")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "1261")->isChecked());
    // The two radio buttons stand for 1 and 2: 1111 is on for the stored 1, and 1112 gives 2 after
    // OK.
    EXPECT_TRUE(child<QRadioButton>(dialog, "1111")->isChecked());
    EXPECT_EQ(child<CSwatchButton>(dialog, "1065")->GetColor(), 0x00112233u);

    child<QComboBox>(dialog, "1217")->setCurrentIndex(1);
    // The box was off for a stored 2; ticking it stores exactly 1, the one value that counts as
    // on.
    child<QCheckBox>(dialog, "1261")->setChecked(true);
    child<QRadioButton>(dialog, "1112")->setChecked(true);
    child<CSwatchButton>(dialog, "1071")->SetColor(0x00445566);
    child<QAbstractButton>(dialog, "1")->click();
    // Stops here if OK was refused, as the dialog's copy takes the controls' values only when OK
    // is accepted.
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.settings().ResizeParam, 2) << "Resample";
    EXPECT_EQ(dialog.settings().NetworkBranch, 1);
    EXPECT_EQ(dialog.settings().ExifStampProcessing, 2);
    EXPECT_EQ(dialog.settings().ClrUnselTabText, 0x00445566u);
    // A colour nobody touched comes back as it went in.
    EXPECT_EQ(dialog.settings().ClrBkGround, 0x00112233u);
}

TEST(SettingsDialog, RefusesAnOutOfRangeQuality)
{
    AppSettings s;
    // The first two are the nearest numbers outside the range, the third is no number at all; they
    // share one message.
    for (const char* entry : {"256", "-1", "abc"}) {
        // A new recorder for each entry, so that the comparison below also proves there was
        // exactly one message.
        zel::test::MessageBoxRecorder boxes;
        CZELSettingsDlg dialog(s);
        child<QLineEdit>(dialog, "1209")->setText(QString::fromLatin1(entry));
        child<QAbstractButton>(dialog, "1")->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << entry;
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Please enter an integer between 0 and 255.")});
        // focusWidget() names the child that was last given the focus, even though the dialog is
        // never shown here.
        EXPECT_EQ(dialog.focusWidget(), child<QLineEdit>(dialog, "1209"));
        EXPECT_EQ(dialog.settings(), s) << "nothing taken";
    }
}

TEST(SettingsDialog, TabFontRoundTrip)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    AppSettings s;
    // Longer than the 31 characters a face name is cut to on the way back, so an overlong stored
    // name is tried as well.
    s.TabFontFace = QString(40, QLatin1Char('F'));
    // The height is a negative number of tenths of a point: -120 opens the font dialog at 12, and
    // the 14 points chosen there come back as -140.
    s.TabFontHeight = -120;
    int openedAt = 0;
    bool nonNative = false;
    zel::test::DialogAnswerer answer([&](QDialog& d) {
        auto* fonts = dynamic_cast<QFontDialog*>(&d);
        // Another kind of dialog is cancelled so that the test can't hang. openedAt then stays 0
        // and nonNative false, and the checks below report it.
        if (!fonts)
            return int(zel::ui::IDCANCEL);
        openedAt = fonts->currentFont().pointSize();
        nonNative = fonts->testOption(QFontDialog::DontUseNativeDialog);
        fonts->setCurrentFont(QFont(families.first(), 14));
        return int(zel::ui::IDOK);
    });
    CZELSettingsDlg dialog(s);
    // The click doesn't return until the font dialog is closed, so the answerer has to exist
    // before it. The second click takes the font over into the settings.
    child<QAbstractButton>(dialog, "1192")->click();
    child<QAbstractButton>(dialog, "1")->click();
    EXPECT_EQ(openedAt, 12);
    EXPECT_TRUE(nonNative);
    EXPECT_EQ(dialog.settings().TabFontHeight, -140);
    // Cut as the dialog does it, since the first family on a system may have a longer name.
    EXPECT_EQ(dialog.settings().TabFontFace, families.first().left(31));
}

// Adds nothing to AppFixture; it gives the settings tests a suite name of their own.
class SettingsCommand : public AppFixture
{
};

TEST_F(SettingsCommand, OKSavesAllButTheDumpAndRecolours)
{
    m_app->m_Settings.ClrBkGround = 0x00000000;
    m_app->m_Settings.Logging = 0;
    // The command recolours dialogs for the whole process, so the palette is kept here and put
    // back in the last line.
    const QPalette before = QApplication::palette("QDialog");

    // Cancel leaves everything.
    {
        // Types a valid 9 and then leaves by button 2, so only the cancelling can explain why
        // nothing is stored. The block ends this answerer before the next one is made.
        zel::test::DialogAnswerer cancel(pressing<CZELSettingsDlg>(
            [](CZELSettingsDlg& d) { child<QLineEdit>(d, "1209")->setText(QStringLiteral("9")); },
            QStringLiteral("2")));
        zel::dialogs::runSettingsCommand(*m_app, nullptr);
    }
    EXPECT_EQ(setting("LeadQuality"), -7);
    EXPECT_EQ(m_panel.colourRuns, 0);

    // Without a button name the dialog is left by OK.
    zel::test::DialogAnswerer ok(pressing<CZELSettingsDlg>([](CZELSettingsDlg& d) {
        child<CSwatchButton>(d, "1065")->SetColor(0x00336699);
        child<CSwatchButton>(d, "1070")->SetColor(0x00010203);
        child<QLineEdit>(d, "1209")->setText(QStringLiteral("9"));
        child<QCheckBox>(d, "1188")->setChecked(true);
    }));
    zel::dialogs::runSettingsCommand(*m_app, nullptr);
    EXPECT_EQ(m_app->m_Settings.LeadQuality, 9);
    EXPECT_TRUE(m_app->m_Settings.VelmoraDump) << "for this run";
    EXPECT_EQ(setting("LeadQuality"), 9);
    EXPECT_EQ(setting("ClrBkGround"), 0x00336699);
    EXPECT_EQ(setting("VelmoraDump"), -7) << "never written";
    // Both colours the application hands to its dialogs follow the swatches, 1065 for the
    // background and 1070 for the text.
    EXPECT_EQ(m_app->m_DialogBkColor, 0x00336699u);
    EXPECT_EQ(m_app->m_DialogTextColor, 0x00010203u);
    // The stored number has red in its lowest byte: 0x00336699 is red 0x99, green 0x66 and blue
    // 0x33, the reverse of how QColor takes them.
    EXPECT_EQ(QApplication::palette("QDialog").color(QPalette::Window), QColor(0x99, 0x66, 0x33));
    // Still one after two commands, as the cancelled one recoloured nothing.
    EXPECT_EQ(m_panel.colourRuns, 1);
    QApplication::setPalette(before, "QDialog");
}

TEST(OptionsDialog, ShowsLoggingAndTheCurrentLargeSize)
{
    PreferenceValues v;
    // A value with no button of its own shows as the interactive one and comes back as 2, not as
    // 5.
    v.logging = 5;
    // A size missing from the list's five fixed ones. The dialog adds it as a sixth row, index 5,
    // and selects it, so OK without a change returns it intact.
    v.largeThumbnail = {450, 450};
    COptionsDlg dialog(v);
    EXPECT_TRUE(child<QRadioButton>(dialog, "1112")->isChecked()) << "interactive";
    auto* large = child<QComboBox>(dialog, "1284");
    ASSERT_EQ(large->count(), 6);
    EXPECT_EQ(large->itemText(0), QStringLiteral("400 x 400"));
    EXPECT_EQ(large->currentIndex(), 5);
    EXPECT_EQ(large->currentText(), QStringLiteral("450 x 450"));
    child<QAbstractButton>(dialog, "1")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.values().largeThumbnail, QSize(450, 450));
    EXPECT_EQ(dialog.values().logging, 2);

    // Nothing chosen: 500 x 500.
    COptionsDlg none(v);
    // Row -1 clears the selection, which leaves OK without a size to take.
    child<QComboBox>(none, "1284")->setCurrentIndex(-1);
    child<QAbstractButton>(none, "1")->click();
    EXPECT_EQ(none.values().largeThumbnail, QSize(500, 500));
}

TEST(OptionsDialog, RefusesWithMessageAndFocus)
{
    struct Case
    {
        const char* edit;
        const char* value;
        QString message;
        unsigned icon;
    };
    // Too small a width or height has a message of its own with the error icon. Too large a width
    // gets the general range message with the exclamation icon, and so do both ends of the field
    // 1258.
    const std::vector<Case> cases = {
        {"1249", "1", QStringLiteral("Invalid width (the minimum width is two pix)"), zel::ui::MB_ICONERROR},
        {"1250", "0", QStringLiteral("Invalid height (the minimum height is two pix)"),
         zel::ui::MB_ICONERROR},
        {"1249", "151", QStringLiteral("Please enter an integer between 2 and 150."),
         zel::ui::MB_ICONEXCLAMATION},
        {"1258", "0", QStringLiteral("Please enter an integer between 1 and 366."),
         zel::ui::MB_ICONEXCLAMATION},
        {"1258", "367", QStringLiteral("Please enter an integer between 1 and 366."),
         zel::ui::MB_ICONEXCLAMATION},
    };
    for (const Case& c : cases) {
        zel::test::MessageBoxRecorder boxes;
        const PreferenceValues v;
        COptionsDlg dialog(v);
        child<QLineEdit>(dialog, c.edit)->setText(QString::fromLatin1(c.value));
        child<QAbstractButton>(dialog, "1")->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.edit << "=" << c.value;
        EXPECT_EQ(boxes.texts(), QStringList{c.message});
        // The check above doesn't end the test, and constFirst() must not be called on an empty
        // list.
        if (!boxes.calls().isEmpty()) {
            // The mask keeps the icon bits of the message box flags and drops the others, such as
            // the choice of buttons.
            EXPECT_EQ(boxes.calls().constFirst().flags & 0xF0, c.icon);
        }
        EXPECT_EQ(dialog.focusWidget(), child<QLineEdit>(dialog, c.edit));
        // Refused input leaves the dialog's values as they were given, not partly updated.
        EXPECT_EQ(dialog.values(), v);
    }
}

class PreferencesCommand : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_app->m_Settings.OldestLog = 30;
        // The log opens beside the catalogue.
        m_app->m_Settings.DB = m_logs.file(QStringLiteral("ZEL.MDB"));
    }
    // These settings live outside the application object and would carry over into the next test.
    // Logging is switched off while m_logs still exists, since the fixture's members are destroyed
    // after TearDown().
    void TearDown() override
    {
        zel::trace::setLoggingMode(0);
        zel::trace::setClock(nullptr);
        zel::settings::setTileSize({60, 60});
        AppFixture::TearDown();
    }

    // Holds the log files the commands write, because the log's folder is taken from the path of
    // the catalogue.
    zel::test::TempFolder m_logs;
};

TEST_F(PreferencesCommand, LoggingFollowsAndTheViewerStartsAtTwo)
{
    m_app->m_Settings.Logging = 0;
    // A size the dialog offers itself, so OK returns it unchanged and the check below can expect
    // that no size was written.
    m_app->m_Settings.LargeTN_cx = m_app->m_Settings.LargeTN_cy = 500;
    {
        zel::test::DialogAnswerer answer(
            pressing<COptionsDlg>([](COptionsDlg& d) { child<QRadioButton>(d, "1111")->setChecked(true); }));
        zel::dialogs::runPreferencesCommand(*m_app, nullptr);
    }
    EXPECT_EQ(m_app->m_Settings.Logging, 1);
    EXPECT_EQ(setting("Logging"), 1);
    // The choice has to arrive in three places: the application's settings, the profile and the
    // trace that is already running.
    EXPECT_EQ(zel::trace::loggingMode(), 1);
    EXPECT_EQ(setting("OldestLog"), 30);
    // Mode 1 writes the log without a viewer; only the change to 2 further down sets this flag.
    EXPECT_FALSE(m_app->m_bViewerRunning);
    EXPECT_EQ(setting("TileSize_cx"), -7) << "unchanged sizes are not written";
    EXPECT_EQ(setting("LargeTN_cx"), -7);

    // A viewer listening: starting it finds it.
    QLocalServer viewer;
    // Must be listening before the second command, which looks for the viewer on this socket.
    ASSERT_TRUE(viewer.listen(zel::ipc::logViewerSocketPath())) << viewer.errorString().toStdString();
    {
        zel::test::DialogAnswerer answer(
            pressing<COptionsDlg>([](COptionsDlg& d) { child<QRadioButton>(d, "1112")->setChecked(true); }));
        zel::dialogs::runPreferencesCommand(*m_app, nullptr);
    }
    EXPECT_EQ(setting("Logging"), 2);
    EXPECT_EQ(zel::trace::loggingMode(), 2);
    EXPECT_TRUE(m_app->m_bViewerRunning);
}

// Logging turned on in a run that began with it off: the day's log file
// beside the catalogue is written at once, at 1 and at 2.
TEST_F(PreferencesCommand, LoggingTurnedOnWritesTheDaysFileAtOnce)
{
    // A fixed clock makes the expected text predictable: the file name holds month, day and year
    // without separators, and the first line holds the same day with slashes, then the time with
    // milliseconds.
    zel::trace::setClock([] { return QDateTime(QDate(2026, 3, 19), QTime(10, 0)); });
    QLocalServer viewer;
    // Only the round with button 1112 needs it, but it has to stand before that round starts.
    ASSERT_TRUE(viewer.listen(zel::ipc::logViewerSocketPath())) << viewer.errorString().toStdString();
    for (const char* button : {"1111", "1112"}) {
        SCOPED_TRACE(button);
        // Folder and logging mode are new in each round, so the second can't pass on the file of
        // the first, and each really goes from off to on.
        zel::test::TempFolder folder;
        m_app->m_Settings.DB = folder.file(QStringLiteral("ZEL.MDB"));
        m_app->m_Settings.Logging = 0;
        zel::trace::setLoggingMode(0);
        {
            zel::test::DialogAnswerer answer(pressing<COptionsDlg>(
                [button](COptionsDlg& d) { child<QRadioButton>(d, button)->setChecked(true); }));
            zel::dialogs::runPreferencesCommand(*m_app, nullptr);
        }
        // If logging never started there is no file to look for, so the test ends here.
        ASSERT_NE(zel::trace::loggingMode(), 0);
        const QString name = folder.file(QStringLiteral("ZELLOG.03192026.log"));
        EXPECT_EQ(zel::trace::logFileName(), name);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "written before the next start";
        // Only the start is compared, as more lines may follow. It names the folder of the log in
        // the file system's encoding with a slash at the end.
        EXPECT_TRUE(file.readAll().startsWith("0 03/19/2026 10:00:00.000 0 [start log] " +
                                              QFile::encodeName(folder.path()) + "/\r\n"));
        // The name is also kept in the profile, where it can be found without the running trace.
        EXPECT_EQ(GetProfileString(QStringLiteral("Settings"), QStringLiteral("LastLogFile")), name);
    }
}

TEST_F(PreferencesCommand, SizesAreWrittenAndTheTileViewReloads)
{
    m_app->m_Settings.LargeTN_cx = m_app->m_Settings.LargeTN_cy = 500;
    // The view starts as a tile view, which is what makes the command reload it when the tile size
    // changes.
    m_app->m_ViewMode = 1;
    m_app->m_bTileView = true;
    zel::settings::setTileSize({60, 60});
    zel::test::DialogAnswerer answer(pressing<COptionsDlg>([](COptionsDlg& d) {
        child<QLineEdit>(d, "1249")->setText(QStringLiteral("80"));
        child<QLineEdit>(d, "1250")->setText(QStringLiteral("90"));
        // Row 0 is 400 by 400 and the rows rise by 100, so row 3 gives the 700 expected below.
        child<QComboBox>(d, "1284")->setCurrentIndex(3);
    }));
    zel::dialogs::runPreferencesCommand(*m_app, nullptr);
    EXPECT_EQ(setting("TileSize_cx"), 80);
    EXPECT_EQ(setting("TileSize_cy"), 90);
    // The new size has to reach the running tile settings as well as the profile.
    EXPECT_EQ(zel::settings::tileSize().cx, 80);
    EXPECT_EQ(zel::settings::tileSize().cy, 90);
    EXPECT_EQ(m_view.reloads, 1);
    EXPECT_EQ(m_app->m_Settings.LargeTN_cx, 700);
    EXPECT_EQ(setting("LargeTN_cx"), 700);
    EXPECT_EQ(setting("LargeTN_cy"), 700);

    // Outside the tile view the new size waits for the next layout.
    m_app->m_bTileView = false;
    zel::test::DialogAnswerer again(pressing<COptionsDlg>(
        [](COptionsDlg& d) { child<QLineEdit>(d, "1249")->setText(QStringLiteral("70")); }));
    zel::dialogs::runPreferencesCommand(*m_app, nullptr);
    EXPECT_EQ(setting("TileSize_cx"), 70);
    // Still the one reload from before, although the new width of 70 was stored.
    EXPECT_EQ(m_view.reloads, 1);
}

TEST(GallerySettingsDialog, ShowsBothPathsOnly)
{
    CGallerySettingsDlg dialog(QStringLiteral("/data/Galleries"), QStringLiteral("/data/ZEL.MDB"));
    EXPECT_EQ(zel::lock::OpenDialogCount(), 1);
    // Each path must stand in its own field; two fields swapped would fail here.
    for (const auto& [id, path] :
         {std::pair{"1126", "/data/Galleries"}, std::pair{"1127", "/data/ZEL.MDB"}}) {
        auto* edit = child<QLineEdit>(dialog, id);
        EXPECT_EQ(edit->text(), QString::fromLatin1(path));
        EXPECT_TRUE(edit->isReadOnly());
    }
    EXPECT_TRUE(dialog.findChild<QAbstractButton*>(QStringLiteral("1")));
    // Uses findChild() directly, because child() would report the missing button as a failure.
    EXPECT_FALSE(dialog.findChild<QAbstractButton*>(QStringLiteral("2"))) << "OK only";
}

// Adds nothing to AppFixture; it gives the About test its suite name.
class AboutCommand : public AppFixture
{
};

TEST_F(AboutCommand, BuildTextAndPaths)
{
    m_app->m_Settings.DB = QStringLiteral("/data/ZEL.MDB");
    struct Case
    {
        QString registry, expected;
    };
    // A text in the registry is shown as it stands. An empty one counts as none, and the text is
    // built from the file version instead.
    const std::vector<Case> cases = {
        {QStringLiteral("2.3.0.7 test build"), QStringLiteral("2.3.0.7 test build")},
        {QString(), zel::app::buildTextFromVersion(zel::sys::fileVersionText())},
    };
    for (const Case& c : cases) {
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("ZELbuild"), c.registry);
        // Copied out while the dialog is open, since its label and list are gone once the command
        // returns.
        QString shown, database;
        zel::test::DialogAnswerer answer([&](QDialog& d) {
            shown = child<QLabel>(d, "1122")->text();
            database = child<QListWidget>(d, "1235")->item(0)->text();
            return int(zel::ui::IDOK);
        });
        zel::dialogs::runAboutCommand(*m_app, nullptr);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(database, QStringLiteral("/data/ZEL.MDB"));
    }
    // The second expected text comes from the application's own function, so the comparison alone
    // could not notice a wrong ending. This checks it against a fixed one.
    EXPECT_TRUE(cases[1].expected.endsWith(QStringLiteral(". March 19,2004")));
}

// On the default background the texts read on a light and on a dark desktop.
TEST(MyListBox, TextReadsOnALightAndADarkDesktop)
{
    const QPalette desktop = QApplication::palette();
    // Runs on every way out of the test, also when the ASSERT in the loop ends it early.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the list box is built, so that it starts from this desktop's colours.
        QApplication::setPalette(dark ? zel::test::darkDesktopPalette() : zel::test::lightDesktopPalette());
        CMyListBox box(0x9C958D);
        // Without a frame the viewport begins at the corner of the grabbed picture, so
        // visualItemRect() can be used on the picture unchanged.
        box.setFrameShape(QFrame::NoFrame);
        box.addItem(QStringLiteral("/srv/galleries"));
        box.resize(240, 60);
        const QImage image = box.grab().toImage();
        const QColor background(0x8D, 0x95, 0x9C);
        // The contrast below is measured against this colour, so it must really be the one
        // painted. 0x9C958D has its red in the lowest byte, which gives 8D, 95, 9C.
        ASSERT_EQ(image.pixelColor(image.width() - 5, image.height() - 5), background);
        EXPECT_GE(zel::test::mostContrast(image, box.visualItemRect(box.item(0)), background), 3.0);
    }
}

TEST(MyListBox, DrawsTextTopLeftOnTheBackground)
{
    const QColor background(0x99, 0x66, 0x33);
    CMyListBox box(0x00336699);
    box.setFrameShape(QFrame::NoFrame);
    QPalette p = box.palette();
    // Black text keeps the search for ink simple: the background has a grey value of 111, well
    // above the limit of 60 used below.
    p.setColor(QPalette::Text, Qt::black);
    box.setPalette(p);
    box.addItem(QStringLiteral("WWWW"));
    box.addItem(QStringLiteral("MMMM"));
    box.resize(240, 120);
    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect first = box.visualItemRect(box.item(0));
    const QRect second = box.visualItemRect(box.item(1));
    // With an empty rectangle the search below would look at no pixel at all.
    ASSERT_FALSE(first.isEmpty());

    // Below the items and to the right of the texts: the background only.
    EXPECT_EQ(QColor(image.pixel(image.width() - 5, image.height() - 5)), background);
    EXPECT_EQ(QColor(image.pixel(image.width() - 5, first.center().y())), background);

    // The text's ink starts at the item's top-left corner.
    QRect ink;
    // Collects the dark pixels of the first item; the union with a still empty rectangle is just
    // the new pixel, so ink needs no special start.
    for (int y = first.top(); y <= first.bottom(); ++y)
        for (int x = first.left(); x <= first.right(); ++x)
            if (qGray(image.pixel(x, y)) < 60)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << "the first text is drawn";
    // A few pixels are allowed for the gap that a font leaves before its first letter.
    EXPECT_LE(ink.left() - first.left(), 3);
    // Capitals don't reach the top of the line: they begin lower by the ascent less the capital
    // height. With an ascent of 12 and capitals of 9 that is 3, and 2 more are allowed for
    // rounding.
    EXPECT_LE(ink.top() - first.top(), box.fontMetrics().ascent() - box.fontMetrics().capHeight() + 2);
    // Ink further right than the text is wide would mean that it was shifted or drawn with other
    // metrics.
    EXPECT_LT(ink.right(), first.left() + box.fontMetrics().horizontalAdvance(QStringLiteral("WWWW")) + 2);
    EXPECT_GE(second.top(), first.bottom()) << "items one under the other";
}

TEST(SettingsDialogs, SkinFormsOnlyWithASkin)
{
    // A widget without the property gives an empty string, which is what the round without a skin
    // expects.
    auto form = [](const QWidget* w) { return w->property(CSkinObject::kTypeProperty).toString(); };
    zel::test::TempFolder folder;
    QFile file(folder.file(QString::fromLatin1(zel::ui::kSkinFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QDialog[skin=\"FormStandart\"] { background-color: #203040; }\n");
    file.close();
    // The skin acts through the application's style sheet, which would otherwise stay on for later
    // tests.
    const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    // The plain round comes first, so that no style sheet from the skinned one can reach it.
    for (const bool skinned : {false, true}) {
        CSkinDlg host;
        zel::test::TempFolder noSkin;
        // The result tells whether a skin was found: the empty folder must give false, the one
        // with the file true.
        ASSERT_EQ(zel::ui::initSkinHost(host, skinned ? folder.path() : noSkin.path()), skinned);
        const QString standard = skinned ? QStringLiteral("FormStandart") : QString();

        const AppSettings s;
        // The dialogs are built after the host is set up, as they are never shown here and must
        // have their forms from construction. Declared after the host, they are also destroyed
        // before it.
        CZELSettingsDlg settings(s);
        CAboutDlg about(QString(), {}, 0);
        CGallerySettingsDlg gallery{QString(), QString()};
        COptionsDlg options{PreferenceValues{}};
        for (QWidget* dialog : std::initializer_list<QWidget*>{&settings, &about, &gallery, &options})
            EXPECT_EQ(form(dialog), standard) << dialog->objectName().toStdString();
        const auto radios = options.findChildren<QRadioButton*>();
        const auto groups = options.findChildren<QGroupBox*>();
        // The counts make sure the two loops below have something to check; with empty lists they
        // would pass unseen.
        ASSERT_EQ(radios.size(), 3);
        ASSERT_EQ(groups.size(), 3);
        for (const QRadioButton* radio : radios)
            EXPECT_EQ(form(radio), skinned ? QStringLiteral("Radio Button") : QString());
        for (const QGroupBox* group : groups)
            EXPECT_EQ(form(group), skinned ? QStringLiteral("Frame") : QString());
    }
}
