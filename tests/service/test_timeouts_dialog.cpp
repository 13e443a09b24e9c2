// The time-outs dialog: how it shows and reads its values, whatever the
// locale, and what its OK, its refusals and Cancel hand back.

#include "core/lock/LockAF.h"
#include "service/account/TimeoutValues.h"
#include "service/account/TimeoutsDlg.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

// System
#include <clocale>
#include <cstdlib>
#include <map>
#include <optional>

// Test
#include <gtest/gtest.h>

using namespace zel::account;

namespace {

// Builds settings whose values cover the ways a time is shown: 500 stays below a second and
// appears as "500 ms", while 60000 appears as "60". RetryCount and the other fields not named here
// keep the defaults of InetSettings.
InetSettings sampleSettings()
{
    InetSettings n;
    n.InetTM_LConnect = 60000;
    n.InetTM_LSend = 600000;
    n.InetTM_LRecv = 500;
    // The short time-outs live in two places each. They start equal here, and OK has to write
    // both.
    n.ShortConnect = n.InetTM_SConnect = 1000;
    n.ShortSend = n.InetTM_SSend = 2000;
    n.ShortRecv = n.InetTM_SRecv = 3000;
    n.Inet_SilentDelay = 10000;
    n.Inet_ShortUserDelay = 60000;
    n.Inet_LongUserDelay = 600000;
    n.Inet_TimerPeriod = 1000;
    n.Inet_GenerErrGet = 1;
    n.Inet_GenerErrPost = 2;
    n.Inet_FSI_UploadDelay = 600000;
    n.Inet_ChunkValue = 10000;
    n.Inet_Image_Indent = 600000;
    return n;
}

// Finds a field by its object name, which is the control id in decimal. An unknown id gives null,
// and the callers use the result unchecked.
QLineEdit* edit(QDialog& d, int id)
{
    return d.findChild<QLineEdit*>(QString::number(id));
}

// click() runs the connected handlers before it returns, so the dialog's result and the recorded
// boxes can be checked on the next line.
void clickOk(QDialog& d)
{
    d.findChild<QPushButton*>(QStringLiteral("1"))->click();
}

// Switches LC_NUMERIC to German for its lifetime, building the locale in a
// private folder when the system has none; `active()` false when neither works.
class GermanNumbers
{
public:
    GermanNumbers()
    {
        // A null locale only asks for the current name. It is copied into a string because a later
        // setlocale may overwrite the returned buffer.
        m_old = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name)) {
                finish();
                return;
            }
        const QString folder = m_dir.path();
        // Any exit code but 0, including the negative ones for a program that can't be started,
        // leaves the object inactive.
        if (QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                               QStringLiteral("UTF-8"), folder + QStringLiteral("/de_DE.UTF-8")}) != 0)
            return;
        // The C library looks in LOCPATH when it resolves a name, so this has to be set before the
        // next setlocale.
        qputenv("LOCPATH", QFile::encodeName(folder));
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            finish();
    }
    // Also runs when the test skips itself, so later tests get their number format back. The
    // private folder is removed only after this body, as m_dir is a member.
    ~GermanNumbers()
    {
        std::setlocale(LC_NUMERIC, m_old.c_str());
        QLocale::setDefault(QLocale::c());
        qunsetenv("LOCPATH");
    }
    bool active() const { return m_active; }

private:
    void finish()
    {
        // An accepted name is not enough: the locale counts as active only if its decimal point
        // really is a comma. Qt keeps its own default locale, which setlocale doesn't touch, so it
        // is switched separately.
        m_active = std::localeconv()->decimal_point[0] == ',';
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    std::string m_old;
    zel::test::TempFolder m_dir;
    bool m_active = false;
};

} // namespace

// Positive times below 1000 ms are shown in milliseconds, others in whole seconds with the rest
// dropped: 1500 gives "1". Zero and negative values take the seconds form.
TEST(TimeoutValues, TimeTextsShowAndRead)
{
    const struct
    {
        std::int64_t ms;
        const char* shown;
    } shown[] = {{500, "500 ms"}, {1, "1 ms"},     {999, "999 ms"}, {1000, "1"},  {1500, "1"},
                 {60000, "60"},   {600000, "600"}, {0, "0"},        {-5000, "-5"}};
    for (const auto& c : shown)
        EXPECT_EQ(formatTimeValue(c.ms), QString::fromLatin1(c.shown)) << c.ms;

    // An empty optional of the parsers' value type, so that refusals and numbers fit in one table
    // column.
    const std::optional<std::uint32_t> invalid;
    // A number without a unit means seconds. Units ignore case and outer spaces, and an empty text
    // is 0. The upper limit is 2147483647 ms: "2147483.647" meets it exactly, while "2147484"
    // would be 2147484000 and is refused.
    const struct
    {
        const char* text;
        std::optional<std::uint32_t> ms;
    } read[] = {
        {"1.5", 1500},
        {"250ms", 250},
        {"250 ms", 250},
        {"250 MS", 250},
        {"2 s", 2000},
        {"2S", 2000},
        {"2", 2000},
        {" 3 ", 3000},
        {"", 0},
        {".5", 500},
        {"0.0005", 0},
        {"2 sec", invalid},
        {"2 m s", invalid},
        {"-1", invalid},
        {"-0.5 ms", invalid},
        {"abc", invalid},
        {"1e3", invalid},
        {"inf", invalid},
        {"1,5", invalid},
        {"2147483.647", 2147483647},
        {"2147484", invalid},
        {"2147483648 ms", invalid},
        {"99999999999999999999999", invalid},
    };
    for (const auto& c : read)
        EXPECT_EQ(parseTimeValue(QString::fromLatin1(c.text)), c.ms) << c.text;

    // Counters and the chunk size: whole numbers from their minimum.
    EXPECT_EQ(parseCount(QStringLiteral("0"), 0), 0u);
    EXPECT_EQ(parseCount(QStringLiteral("-1"), 0), invalid);
    EXPECT_EQ(parseCount(QStringLiteral("x"), 0), invalid);
    EXPECT_EQ(parseCount(QStringLiteral("1.5"), 0), invalid);
    // The minimum itself is allowed: 100 passes and 99 does not.
    EXPECT_EQ(parseCount(QStringLiteral("100"), 100), 100u);
    EXPECT_EQ(parseCount(QStringLiteral("99"), 100), invalid);
    // This is 2^32, one more than a 32-bit count can hold.
    EXPECT_EQ(parseCount(QStringLiteral("4294967296"), 100), invalid);
}

TEST(TimeoutValues, NumbersAreReadInTheCLocaleUnderAGermanOne)
{
    GermanNumbers german;
    if (!german.active())
        GTEST_SKIP() << "no German locale can be made here";
    EXPECT_EQ(std::strtod("1,5", nullptr), 1.5); // the trap a locale-bound reader falls into
    EXPECT_EQ(parseTimeValue(QStringLiteral("1.5")), 1500u);
    EXPECT_EQ(parseTimeValue(QStringLiteral("1,5")), std::nullopt);
    // And the dialog reads the same way.
    CTimeoutsDlg dialog;
    dialog.setSettings(sampleSettings(), false);
    edit(dialog, 1250)->setText(QStringLiteral("1.5"));
    // Only this field is wrong, so a single box is expected. Field 1250 with its point must pass
    // in spite of the German locale.
    edit(dialog, 1251)->setText(QStringLiteral("1,5"));
    zel::test::MessageBoxRecorder boxes;
    clickOk(dialog);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Invalid time value")});
    // Only the refused field is corrected. The "1.5" typed before must survive the refusal to come
    // out as 1500 below.
    edit(dialog, 1251)->setText(QStringLiteral("2.25 s"));
    clickOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.inetSettings().ShortConnect, 1500u);
    EXPECT_EQ(dialog.inetSettings().InetTM_SSend, 2250u);
}

TEST(TimeoutsDlg, ShowsTheValuesAndHandsBackOnlyASuccessfulOk)
{
    zel::test::MessageBoxRecorder boxes;
    CTimeoutsDlg dialog;
    // The dialog counts as open from its construction, before it is shown.
    EXPECT_EQ(zel::lock::OpenDialogCount(), 1);
    const InetSettings before = sampleSettings();
    dialog.setSettings(before, true);
    EXPECT_EQ(edit(dialog, 1250)->text(), QStringLiteral("1"));
    EXPECT_EQ(edit(dialog, 1256)->text(), QStringLiteral("60"));
    EXPECT_EQ(edit(dialog, 1257)->text(), QStringLiteral("600"));
    EXPECT_EQ(edit(dialog, 1258)->text(), QStringLiteral("500 ms"));
    EXPECT_EQ(edit(dialog, 1264)->text(), QStringLiteral("1"));
    // The chunk size is a plain count, so 10000 is not turned into "10" as a time would be.
    EXPECT_EQ(edit(dialog, 1249)->text(), QStringLiteral("10000"));
    EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("1059"))->isChecked());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("1188"))->isChecked());
    // Needed for the isVisible() checks below, which would fail on a dialog never shown.
    dialog.show();

    // Each refusal names the first wrong field, keeps the dialog open and
    // hands nothing back.
    const struct
    {
        // The texts go in together before OK, so their order in the map doesn't matter. With 1265
        // and 1249 both wrong, 1265 is the one reported: the fields are not checked in the order
        // of their ids.
        std::map<int, const char*> texts;
        const char* message;
        unsigned icon;
        int focus;
    } refusals[] = {
        {{{1256, "2 sec"}}, "Invalid time value", zel::ui::MB_ICONERROR, 1256},
        {{{1251, "x"}, {1265, "-1"}}, "Invalid time value", zel::ui::MB_ICONERROR, 1251},
        {{{1263, "99999999"}}, "Invalid time value", zel::ui::MB_ICONERROR, 1263},
        {{{1265, "-1"}, {1249, "5"}}, "Invalid value", zel::ui::MB_OK, 1265},
        {{{1267, "many"}}, "Invalid value", zel::ui::MB_OK, 1267},
        {{{1249, "99"}}, "Invalid value", zel::ui::MB_OK, 1249},
        {{{1249, "lots"}}, "Invalid value", zel::ui::MB_OK, 1249},
    };
    for (const auto& r : refusals) {
        // Puts valid texts back, or the wrong one from the previous row would be reported again.
        dialog.setSettings(before, true);
        for (const auto& [id, text] : r.texts)
            edit(dialog, id)->setText(QString::fromLatin1(text));
        boxes.clear();
        clickOk(dialog);
        // Stops the test here, since the next lines index the first call.
        ASSERT_EQ(boxes.calls().size(), 1) << r.focus;
        EXPECT_EQ(boxes.calls()[0].text, QString::fromLatin1(r.message)) << r.focus;
        // The mask keeps the icon bits of the flags. MB_OK in the table therefore stands for a box
        // without an icon.
        EXPECT_EQ(boxes.calls()[0].flags & 0xF0u, r.icon) << r.focus;
        EXPECT_TRUE(dialog.isVisible()) << r.focus;
        EXPECT_EQ(dialog.focusWidget(), edit(dialog, r.focus)) << r.focus;
        EXPECT_EQ(dialog.inetSettings(), before) << r.focus;
    }

    // All valid: the short time-outs in both places, the retry count 3, the
    // switches as set.
    dialog.setSettings(before, true);
    InetSettings changed = before;
    // A 7 going in shows that the 3 checked below is written by OK and not just left over.
    changed.RetryCount = 7;
    dialog.setSettings(changed, true);
    edit(dialog, 1250)->setText(QStringLiteral("250 ms"));
    edit(dialog, 1251)->setText(QStringLiteral("4 s"));
    // Clearing a time is valid and gives 0 in both places.
    edit(dialog, 1252)->setText(QString());
    edit(dialog, 1263)->setText(QStringLiteral("0.5"));
    edit(dialog, 1266)->setText(QStringLiteral("3"));
    // The smallest chunk size accepted; 99 was refused above.
    edit(dialog, 1249)->setText(QStringLiteral("100"));
    dialog.findChild<QRadioButton*>(QStringLiteral("1060"))->setChecked(true);
    dialog.findChild<QCheckBox*>(QStringLiteral("1188"))->setChecked(true);
    boxes.clear();
    clickOk(dialog);
    EXPECT_TRUE(boxes.calls().isEmpty());
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const InetSettings& out = dialog.inetSettings();
    EXPECT_EQ(out.ShortConnect, 250u);
    EXPECT_EQ(out.InetTM_SConnect, 250u);
    EXPECT_EQ(out.ShortSend, 4000u);
    EXPECT_EQ(out.InetTM_SSend, 4000u);
    EXPECT_EQ(out.ShortRecv, 0u);
    EXPECT_EQ(out.InetTM_SRecv, 0u);
    EXPECT_EQ(out.Inet_TimerPeriod, 500u);
    EXPECT_EQ(out.Inet_GenerErrSync, 3u);
    EXPECT_EQ(out.Inet_ChunkValue, 100u);
    EXPECT_EQ(out.RetryCount, 3u);
    EXPECT_EQ(out.InetTM_LRecv, 500u) << "500 ms read back as it was shown";
    // A field left alone makes the round trip too: 600000 is shown as "600" and read back as 600
    // seconds.
    EXPECT_EQ(out.Inet_LongUserDelay, 600000u);
    EXPECT_FALSE(dialog.errorChecking());
    EXPECT_TRUE(dialog.testUpload());
}
