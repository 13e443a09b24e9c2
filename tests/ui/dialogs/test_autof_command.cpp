// The command that configures auto-fulfilment: what it stores after OK,
// when it asks the main frame for a run, and that Cancel leaves all as it
// was.

#include "core/lock/LockAF.h"
#include "core/settings/Settings.h"
#include "service/account/AutoFDlg.h"
#include "tests/ui/dialogs/DialogDoubles.h"
#include "ui/dialogs/DialogCommands.h"

// Qt
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>

// Test
#include <gtest/gtest.h>

namespace {

// Has no fraction of a second, because the setting holds whole seconds and the test compares for
// equality.
const QDateTime kPicked(QDate(2027, 3, 5), QTime(7, 30, 0));

// Every field differs from what changeEverything enters, so a control whose value is not taken
// over shows up in the comparison. The interval is in seconds: 21600 is six hours.
AFSettings before()
{
    AFSettings af;
    af.AF_zero_time = 1700000000;
    af.AF_time_interval = 21600;
    af.AF_is_on = false;
    af.AF_co_only = true;
    af.AF_on_startup = false;
    return af;
}

// Changes every control; the dialog is counted open meanwhile.
void changeEverything(CAutoFDlg& d, int& openWhileShown)
{
    // Counted here because this runs while the dialog is up; after the command returns the count
    // is back at 0.
    openWhileShown = zel::lock::OpenDialogCount();
    d.findChild<QDateTimeEdit*>(QStringLiteral("1282"))->setDateTime(kPicked);
    d.findChild<QLineEdit*>(QStringLiteral("1249"))->setText(QStringLiteral("30sec"));
    d.findChild<QCheckBox*>(QStringLiteral("1272"))->setChecked(true);
    d.findChild<QRadioButton*>(QStringLiteral("1111"))->setChecked(true);
    d.findChild<QCheckBox*>(QStringLiteral("1188"))->setChecked(true);
}

// Loads into fresh settings, so the result shows what was saved and not what the application holds
// in memory.
AFSettings stored()
{
    AppSettings s;
    zel::settings::LoadAFSettings(s);
    return s.AF;
}

} // namespace

class AutoFCommand : public AppFixture
{
};

TEST_F(AutoFCommand, OkSavesTheValuesAndOnlyPerformNowSchedulesARun)
{
    AFSettings after;
    after.AF_zero_time = static_cast<std::uint32_t>(kPicked.toSecsSinceEpoch());
    after.AF_time_interval = 30;
    after.AF_is_on = true;
    after.AF_co_only = false;
    after.AF_on_startup = true;

    // Both buttons must store the same values; only 1275 also asks the frame for a run.
    for (const char* button : {"1", "1275"}) {
        SCOPED_TRACE(button);
        // Otherwise the values saved in the first pass would satisfy the check in the second, even
        // if nothing was written.
        zel::test::TestEnvironment::freshRegistry();
        m_frame->delayedAFRuns = 0;
        m_app->m_Settings.AF = before();
        int open = 0;
        zel::test::DialogAnswerer answer(pressing<CAutoFDlg>([&](CAutoFDlg& d) { changeEverything(d, open); },
                                                             QString::fromLatin1(button)));
        zel::dialogs::runAutoFulfilmentSettings(*m_app, &m_frame->widget);
        EXPECT_EQ(open, 1);
        EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
        EXPECT_EQ(m_app->m_Settings.AF, after);
        EXPECT_EQ(stored(), after) << "written to the registry";
        EXPECT_EQ(m_frame->delayedAFRuns, QByteArray(button) == "1275" ? 1 : 0);
    }
}

TEST_F(AutoFCommand, CancelOrARefusedIntervalChangesNothing)
{
    const struct
    {
        // Cancel comes with one interval, the two accepting buttons with intervals the dialog
        // refuses. A refused dialog is not accepted by the click, so the answerer returns IDCANCEL
        // for it.
        const char* button;
        const char* interval;
    } rows[] = {{"2", "12"}, {"1", "25"}, {"1275", "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        zel::test::MessageBoxRecorder boxes;
        m_app->m_Settings.AF = before();
        int open = 0;
        zel::test::DialogAnswerer answer(pressing<CAutoFDlg>(
            [&](CAutoFDlg& d) {
                changeEverything(d, open);
                // Has to follow changeEverything, which enters "30sec" in the same field.
                d.findChild<QLineEdit*>(QStringLiteral("1249"))->setText(QString::fromLatin1(row.interval));
            },
            QString::fromLatin1(row.button)));
        zel::dialogs::runAutoFulfilmentSettings(*m_app, &m_frame->widget);
        EXPECT_EQ(m_app->m_Settings.AF, before());
        // -7 is the default for a missing entry. A stored flag would read as 0 or 1, so getting -7
        // back means the entry was never written.
        EXPECT_EQ(zel::profile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("AF_is_on"), -7), -7)
            << "nothing written";
        EXPECT_EQ(m_frame->delayedAFRuns, 0);
    }
}

TEST_F(AutoFCommand, PerformNowWithoutAMainFrameStillSaves)
{
    m_app->SetMainFrame(nullptr);
    // The application owned the frame and has just let it go, so the fixture's pointer must not be
    // kept.
    m_frame = nullptr;
    m_app->m_Settings.AF = before();
    int open = 0;
    zel::test::DialogAnswerer answer(
        pressing<CAutoFDlg>([&](CAutoFDlg& d) { changeEverything(d, open); }, QStringLiteral("1275")));
    zel::dialogs::runAutoFulfilmentSettings(*m_app, nullptr);
    EXPECT_EQ(stored().AF_time_interval, 30u);
}
