// The auto-fulfilment settings dialog: how it writes and reads the interval,
// its hour list and picker, what OK and perform-now hand back and what OK
// refuses. Runs in a zone half an hour off UTC, so a local hour is never
// the UTC one.

#include "core/lock/LockAF.h"
#include "core/ui/SkinHost.h"
#include "service/account/AutoFDlg.h"
#include "service/account/AutoFValues.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

// System
#include <optional>

// Test
#include <gtest/gtest.h>

using namespace zel::account;

namespace {

// Controls carry their number as the object name. A missing control, or one of another class,
// fails the test with its number, and null is returned.
template <typename T> T* child(QWidget& dialog, int id)
{
    T* w = dialog.findChild<T*>(QString::number(id));
    EXPECT_TRUE(w) << id;
    return w;
}

// Takes the values as local time in the zone of the process, so the expected values follow
// whatever zone the tests run in.
std::uint32_t localTime(int year, int month, int day, int hour, int minute, int second = 0)
{
    return static_cast<std::uint32_t>(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toSecsSinceEpoch());
}

// The start time has odd seconds, so a path that drops them shows up, and 43200 seconds are 12
// hours, unlike the dialog's own default of 6. The switches are all on for the same reason.
AFSettings sample()
{
    AFSettings af;
    af.AF_zero_time = localTime(2027, 3, 5, 17, 40, 12);
    af.AF_time_interval = 43200;
    af.AF_is_on = true;
    af.AF_co_only = true;
    af.AF_on_startup = true;
    return af;
}

// Fixes "now" for the picker's default for one test.
struct FixedClock
{
    explicit FixedClock(std::time_t now)
    {
        setAutoFClock([now] { return now; });
    }
    // An empty function takes the fixed clock out again, so the next test isn't left with it.
    ~FixedClock() { setAutoFClock({}); }
};

// The arrows are found by their direction among the buttons inside control 1273.
QToolButton* arrow(QDialog& dialog, Qt::ArrowType type)
{
    for (QToolButton* b : child<QWidget>(dialog, 1273)->findChildren<QToolButton*>())
        if (b->arrowType() == type)
            return b;
    ADD_FAILURE() << "no arrow " << type;
    return nullptr;
}

} // namespace

TEST(AutoFValues, IntervalTextIsSecondsAfterSecOtherwiseHoursFromTwoToTwentyFour)
{
    // A blank before the number is skipped, but one between the number and sec makes the text
    // hours. With sec there is no upper limit of a day, so 90000 seconds pass, and a negative
    // number is kept as its unsigned 32-bit form: 4294967296 - 5 gives 4294967291.
    const struct
    {
        const char* text;
        // No value means that the text is refused.
        std::optional<std::uint32_t> interval;
    } rows[] = {
        {"12", 43200u},
        {"2", 7200u},
        {"24", 86400u},
        {" 6", 21600u},
        {"12 hours", 43200u}, // only "sec" right after the number means seconds
        {"25", std::nullopt},
        {"1", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"30sec", 30u},
        {"30 sec", std::nullopt}, // the blank makes it hours, and 30 is too many
        {"30SEC", std::nullopt},
        {"0sec", 0u},
        {"90000sec", 90000u},
        {"-5sec", 4294967291u},
        {"99999999999sec", 2147483647u}, // saturates as a 32-bit number does
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"sec", std::nullopt}, // no number at all
    };
    for (const auto& row : rows)
        EXPECT_EQ(parseInterval(QString::fromLatin1(row.text)), row.interval) << row.text;
}

TEST(AutoFValues, IntervalIsShownInSecondsBelowAMinuteElseInWholeHours)
{
    // The value is looked at as a signed 32-bit number: 4294967291 is -5, which is below a minute
    // and so shown in seconds. From 60 on the hours are cut, not rounded: 5399 / 3600 gives 1, and
    // 90 gives 0.
    const struct
    {
        std::uint32_t interval;
        const char* text;
    } rows[] = {
        {30, "30sec"},
        {0, "0sec"},
        {59, "59sec"},
        {60, "0"},
        {90, "0"},
        {21600, "6"},
        {43200, "12"},
        {5399, "1"},
        {4294967291u, "-5sec"}, // a negative kept in the registry
        {2147483648u, "-2147483648sec"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(formatInterval(row.interval), QString::fromLatin1(row.text)) << row.interval;
    // The seconds form reads back as it was written.
    EXPECT_EQ(parseInterval(formatInterval(30)), 30u);
    // Holds for a negative value too. The hours form has no such promise: 90 is shown as 0, and
    // the text 0 is refused on reading.
    EXPECT_EQ(parseInterval(formatInterval(4294967291u)), 4294967291u);
}

TEST(AutoFValues, UpDownStepsWholeHoursWithinTwoAndTwentyFour)
{
    // The text is taken as whole hours, stepped and then held between 2 and 24. 36000sec is 10
    // hours and goes to 11; 30sec is 0 hours, so either direction ends at 2; text without a number
    // acts like 0. Unlike OK, the step accepts 25 and brings it back to 24.
    const struct
    {
        const char* text;
        int delta;
        int hours;
    } rows[] = {
        {"6", 1, 7}, {"6", -1, 5},  {"24", 1, 24},   {"2", -1, 2},     {"25", -1, 24},
        {"1", 1, 2}, {"abc", 1, 2}, {"30sec", 1, 2}, {"30sec", -1, 2}, {"36000sec", 1, 11},
    };
    for (const auto& row : rows)
        EXPECT_EQ(stepIntervalHours(QString::fromLatin1(row.text), row.delta), row.hours)
            << row.text << " " << row.delta;
}

TEST(AutoFValues, HourListAndTheStartTimesLocalHour)
{
    const QStringList hours = hourTexts();
    // Fatal, since the lines below index the list and would read past its end if it were shorter.
    // The index is the hour of the day.
    ASSERT_EQ(hours.size(), 24);
    EXPECT_EQ(hours[0], QStringLiteral("midnigth"));
    EXPECT_EQ(hours[1], QStringLiteral("1 a.m."));
    EXPECT_EQ(hours[11], QStringLiteral("11 a.m."));
    EXPECT_EQ(hours[12], QStringLiteral("noon"));
    EXPECT_EQ(hours[13], QStringLiteral("1 p.m."));
    EXPECT_EQ(hours[23], QStringLiteral("11 p.m."));

    // 0 stands for no start time and gives the first entry, the same one as a real start in the
    // hour after midnight.
    EXPECT_EQ(startHour(0), 0) << "no start time";
    EXPECT_EQ(startHour(localTime(2027, 3, 5, 17, 40)), 17);
    EXPECT_EQ(startHour(localTime(2027, 3, 5, 0, 10)), 0);
    EXPECT_EQ(startHour(localTime(2027, 3, 5, 23, 59)), 23);
}

TEST(AutoFValues, PickerTimeAndBack)
{
    const std::uint32_t start = localTime(2027, 3, 5, 17, 40, 12);
    // The second argument is the present time. It plays no part once there is a start time, so
    // 1000 leaves no trace in the result.
    EXPECT_EQ(pickerTime(start, 1000), QDateTime(QDate(2027, 3, 5), QTime(17, 40, 12)));
    EXPECT_EQ(startTimeOf(pickerTime(start, 1000)), start);
    EXPECT_EQ(pickerTime(0, 1800000000).toSecsSinceEpoch(), 1800000000 + 20 * 60) << "now + 20 minutes";
    // What a 32-bit start time can't hold is kept at its ends.
    EXPECT_EQ(startTimeOf(QDateTime(QDate(1960, 1, 1), QTime(12, 0))), 0u);
    // An unsigned 32-bit time ends in 2106, so a date in 2200 is held at the largest value and
    // doesn't wrap round to an early one.
    EXPECT_EQ(startTimeOf(QDateTime(QDate(2200, 1, 1), QTime(12, 0))), 4294967295u);
}

TEST(AutoFDialog, ShowsTheValuesAndCountsItselfOpen)
{
    // Compared with the count before, not with 0, so the test doesn't depend on what else holds a
    // lock. The inner block ends the dialog's life before the last check.
    const int openBefore = zel::lock::OpenDialogCount();
    {
        CAutoFDlg dialog;
        EXPECT_EQ(zel::lock::OpenDialogCount(), openBefore + 1);
        EXPECT_EQ(dialog.objectName(), QStringLiteral("498"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Auto Fulfillment"));
        dialog.setValues(sample());

        auto* picker = child<QDateTimeEdit>(dialog, 1282);
        EXPECT_EQ(picker->dateTime(), QDateTime(QDate(2027, 3, 5), QTime(17, 40, 12)));
        EXPECT_TRUE(picker->displayedSections() & QDateTimeEdit::HourSection);
        EXPECT_FALSE(picker->displayedSections() & QDateTimeEdit::DaySection) << "time of day only";
        auto* hours = child<QComboBox>(dialog, 1274);
        EXPECT_EQ(hours->count(), 24);
        // 17:40 selects entry 17 of the hour list; the minutes are dropped.
        EXPECT_EQ(hours->currentText(), QStringLiteral("5 p.m."));
        EXPECT_TRUE(hours->isHidden());
        EXPECT_TRUE(child<QPushButton>(dialog, 1275)->isHidden());
        EXPECT_EQ(child<QLineEdit>(dialog, 1249)->text(), QStringLiteral("12"));
        EXPECT_TRUE(child<QCheckBox>(dialog, 1272)->isChecked());
        // The two radio buttons show one value: 1110 is on when AF_co_only is set, 1111 when it
        // isn't.
        EXPECT_TRUE(child<QRadioButton>(dialog, 1110)->isChecked());
        EXPECT_FALSE(child<QRadioButton>(dialog, 1111)->isChecked());
        EXPECT_TRUE(child<QCheckBox>(dialog, 1188)->isChecked());
    }
    EXPECT_EQ(zel::lock::OpenDialogCount(), openBefore);
}

TEST(AutoFDialog, WithoutAStartTimeThePickerShowsNowPlusTwentyMinutes)
{
    const std::time_t now = localTime(2027, 6, 1, 9, 50, 30);
    const FixedClock clock(now);
    // A dialog that never got values and one given a start time of 0 must show the same: 09:50:30
    // and 20 minutes make 10:10:30.
    for (const bool given : {false, true}) {
        CAutoFDlg dialog;
        if (given) {
            AFSettings af;
            af.AF_zero_time = 0;
            dialog.setValues(af);
        }
        EXPECT_EQ(child<QDateTimeEdit>(dialog, 1282)->dateTime(),
                  QDateTime(QDate(2027, 6, 1), QTime(10, 10, 30)));
        // The hour list doesn't follow the picker's default of 10 o'clock; without a start time it
        // stays on its first entry.
        EXPECT_EQ(child<QComboBox>(dialog, 1274)->currentIndex(), 0);
        if (!given) { // the dialog's own defaults
            EXPECT_EQ(child<QLineEdit>(dialog, 1249)->text(), QStringLiteral("6"));
            EXPECT_TRUE(child<QRadioButton>(dialog, 1111)->isChecked());
            EXPECT_FALSE(child<QCheckBox>(dialog, 1272)->isChecked());
            EXPECT_FALSE(child<QCheckBox>(dialog, 1188)->isChecked());
        }
    }
}

TEST(AutoFDialog, OkTakesTheIntervalOrRefusesIt)
{
    // A selection of the parsing cases, now through the dialog: 0sec is accepted although 0 hours
    // would be refused, and 30 sec with a blank counts as hours.
    const struct
    {
        const char* text;
        std::optional<std::uint32_t> interval;
    } rows[] = {
        {"12", 43200u}, {"25", std::nullopt},     {"1", std::nullopt},
        {"30sec", 30u}, {"30 sec", std::nullopt}, {"0sec", 0u},
    };
    for (const auto& row : rows) {
        for (const char* button : {"1", "1275"}) { // OK, and perform-now which acts as OK
            SCOPED_TRACE(std::string(row.text) + " through " + button);
            // Made anew for each pass, so its calls start empty, and set up before the click,
            // since a real box would block the test.
            zel::test::MessageBoxRecorder boxes;
            CAutoFDlg dialog;
            dialog.setValues(sample());
            dialog.show();
            // The refused case checks focus and visibility, and both need a window that is really
            // on screen.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            auto* edit = child<QLineEdit>(dialog, 1249);
            edit->setText(QString::fromLatin1(row.text));
            // A second change besides the interval. If OK is refused, this one must not be taken
            // either, which the comparison with sample() at the end shows.
            child<QCheckBox>(dialog, 1272)->setChecked(false);
            // Moves the focus off the edit, so finding it there after a refusal proves that the
            // dialog put it back.
            child<QPushButton>(dialog, 1)->setFocus();
            child<QPushButton>(dialog, QString::fromLatin1(button).toInt())->click();
            if (row.interval) {
                EXPECT_EQ(dialog.result(), QDialog::Accepted);
                EXPECT_TRUE(boxes.calls().isEmpty());
                EXPECT_EQ(dialog.values().AF_time_interval, *row.interval);
                EXPECT_FALSE(dialog.values().AF_is_on);
                // Both buttons close with the same result; this flag is what tells the caller
                // which one was pressed.
                EXPECT_EQ(dialog.performNow(), QByteArray(button) == "1275");
            } else {
                EXPECT_TRUE(dialog.isVisible()) << "stays open";
                EXPECT_NE(dialog.result(), QDialog::Accepted);
                // Fatal, because the next two lines read the first call.
                ASSERT_EQ(boxes.calls().size(), 1);
                EXPECT_EQ(boxes.calls()[0].text, QStringLiteral("Invalid time interval"));
                EXPECT_EQ(boxes.calls()[0].flags, unsigned(zel::ui::MB_ICONERROR));
                EXPECT_EQ(QApplication::focusWidget(), edit);
                EXPECT_FALSE(dialog.performNow());
                EXPECT_EQ(dialog.values(), sample()) << "nothing taken";
            }
        }
    }
}

TEST(AutoFDialog, OkTakesEveryControl)
{
    CAutoFDlg dialog;
    AFSettings af = sample();
    // Both switches start off and AF_co_only starts on, so each of the three clicks below changes
    // a value and a control that isn't read back would show.
    af.AF_is_on = false;
    af.AF_on_startup = false;
    dialog.setValues(af);
    child<QCheckBox>(dialog, 1272)->click();
    child<QRadioButton>(dialog, 1111)->click();
    child<QCheckBox>(dialog, 1188)->click();
    child<QPushButton>(dialog, 1)->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.values().AF_is_on);
    EXPECT_FALSE(dialog.values().AF_co_only) << "check and upload";
    EXPECT_TRUE(dialog.values().AF_on_startup);
    // Nobody touched the picker, so the start time must come back to the second.
    EXPECT_EQ(dialog.values().AF_zero_time, af.AF_zero_time);
    EXPECT_FALSE(dialog.performNow());
}

TEST(AutoFDialog, EditingTheTimeKeepsTheStartDate)
{
    CAutoFDlg dialog;
    AFSettings af = sample();
    af.AF_zero_time = localTime(2027, 3, 5, 8, 15);
    dialog.setValues(af);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* picker = child<QDateTimeEdit>(dialog, 1282);
    picker->setFocus();
    // The arrow keys step the section that is selected, so the hour has to be chosen first. Three
    // steps take 8:15 to 11:15 and leave the date alone.
    picker->setCurrentSection(QDateTimeEdit::HourSection);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(picker, Qt::Key_Up);
    child<QPushButton>(dialog, 1)->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.values().AF_zero_time, localTime(2027, 3, 5, 11, 15));

    // Up at the last hour of the day doesn't carry into the next day.
    CAutoFDlg late;
    af.AF_zero_time = localTime(2027, 3, 5, 23, 15);
    late.setValues(af);
    late.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&late));
    picker = child<QDateTimeEdit>(late, 1282);
    picker->setFocus();
    picker->setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(picker, Qt::Key_Up);
    child<QPushButton>(late, 1)->click();
    // Only the date is checked; whether the hour stays at 23 or goes round to 0 is left open.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(late.values().AF_zero_time).date(), QDate(2027, 3, 5));
}

TEST(AutoFDialog, UpDownWritesTheHoursIntoTheEdit)
{
    CAutoFDlg dialog;
    auto* edit = child<QLineEdit>(dialog, 1249);
    QToolButton* up = arrow(dialog, Qt::UpArrow);
    QToolButton* down = arrow(dialog, Qt::DownArrow);
    ASSERT_TRUE(up && down);
    // A new dialog shows 6, so one step gives 7.
    up->click();
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
    edit->setText(QStringLiteral("24"));
    up->click();
    EXPECT_EQ(edit->text(), QStringLiteral("24"));
    edit->setText(QStringLiteral("30sec"));
    // 30sec is less than an hour, so stepping down ends at the lower limit of 2.
    down->click();
    EXPECT_EQ(edit->text(), QStringLiteral("2"));
    // The keys step the edit as the arrows do.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("3"));
    QTest::keyClick(edit, Qt::Key_Down);
    // The first press goes from 3 to 2; the second finds the limit and changes nothing.
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("2"));
    child<QPushButton>(dialog, 1)->click();
    // The stepped text is read like typed text: 2 hours are 7200 seconds.
    EXPECT_EQ(dialog.values().AF_time_interval, 7200u);
}

TEST(AutoFDialog, SkinStylesOnlyWithASkin)
{
    // Reads the property by which the style sheet picks its rules; a widget without it gives an
    // empty string.
    auto form = [](const QWidget* w) { return w->property(CSkinObject::kTypeProperty).toString(); };
    zel::test::TempFolder folder;
    QFile file(folder.file(QString::fromLatin1(zel::ui::kSkinFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QDialog[skin=\"FormStandart\"] { background-color: #203040; }\n");
    file.close();
    // The style sheet belongs to the whole application. The guard resets it on every way out, also
    // when a fatal assertion leaves the test early.
    const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    for (const bool skinned : {false, true}) {
        SCOPED_TRACE(skinned ? "skin" : "no skin");
        CSkinDlg host;
        zel::test::TempFolder noSkin;
        // The result tells whether a skin was found in the folder. This has to come before the
        // dialog is built, as the dialog sets its properties according to the skin.
        ASSERT_EQ(zel::ui::initSkinHost(host, skinned ? folder.path() : noSkin.path()), skinned);
        auto expect = [skinned](const char* type) { return skinned ? QString::fromLatin1(type) : QString(); };

        CAutoFDlg dialog;
        EXPECT_EQ(form(&dialog), expect("FormStandart"));
        for (int box : {1272, 1188})
            EXPECT_EQ(form(child<QWidget>(dialog, box)), expect("Check Box")) << box;
        for (int radio : {1110, 1111})
            EXPECT_EQ(form(child<QWidget>(dialog, radio)), expect("Radio Button")) << radio;
        for (int button : {1, 2, 1275})
            EXPECT_EQ(form(child<QWidget>(dialog, button)), expect("Button")) << button;
        // The labels are gone through by class, so a label added later is checked as well.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            EXPECT_EQ(form(label), expect("Label")) << label->text().toStdString();
    }
}
