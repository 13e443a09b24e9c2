/*
 * Checks how CRecentCombo carries a list of recent texts between the profile store and its items.
 * Numbered values such as Find0 and Find1 hold the list, and the bare prefix holds the current
 * text. Each table row starts from a fresh registry, stores values, loads them, may type a text,
 * saves, and then reads the store again. A second test covers calls that lack a section or prefix.
 */
#include "controls/combo/RecentCombo.h"
#include "platform/registry/Profile.h"
#include "tests/support/TestEnvironment.h"

// Test
#include <gtest/gtest.h>

// System
#include <map>

using namespace zel::profile;

namespace {

const QString kSection = QStringLiteral("Settings");

QStringList items(const QComboBox& c)
{
    QStringList out;
    for (int i = 0; i < c.count(); ++i)
        out << c.itemText(i);
    return out;
}

void store(const std::map<QString, QString>& values)
{
    for (const auto& [name, value] : values)
        WriteProfileString(kSection, name, value);
}

// One row of the table: what is stored, what loading must show, and what the store must hold after
// saving.
struct Case
{
    const char* name;
    std::map<QString, QString> stored;
    bool editable;
    QString typed;           // empty: nothing typed before saving
    QStringList loaded;      // list after loading
    QString current;         // text shown after loading
    std::map<QString, QString> saved; // values expected after saving (absent: "")
};

TEST(RecentCombo, LoadAndSaveFollowTheStoredValues)
{
    QStringList eleven;
    std::map<QString, QString> twelveStored;
    // Twelve values, t0 to t11, go one beyond what saving writes. With "new" typed, Find0 to
    // Find10 become new, t0 to t9; t10 drops out, and Find11 keeps its old t11.
    for (int i = 0; i < 12; ++i)
        twelveStored[QStringLiteral("Find%1").arg(i)] = QStringLiteral("t%1").arg(i);
    const Case cases[] = {
        {"a gap ends loading",
         {{"Find0", "a"}, {"Find1", "b"}, {"Find3", "d"}, {"Find", "b"}},
         true, {}, {"a", "b"}, "b",
         {{"Find0", "b"}, {"Find1", "a"}, {"Find2", ""}, {"Find3", "d"}, {"Find", "b"}}},
        {"typed text in other case moves to the top",
         {{"Find0", "alpha"}, {"Find1", "Beta"}},
         true, " beta ", {"alpha", "Beta"}, "",
         {{"Find0", "beta"}, {"Find1", "alpha"}, {"Find2", ""}, {"Find", " beta "}}},
        {"blanks are trimmed, the current text is kept as typed",
         {},
         true, "  x y  ", {}, "",
         {{"Find0", "x y"}, {"Find1", ""}, {"Find", "  x y  "}}},
        {"eleven values are written, higher indices kept",
         twelveStored,
         true, "new", {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11"}, "",
         {{"Find0", "new"}, {"Find1", "t0"}, {"Find10", "t9"}, {"Find11", "t11"}, {"Find", "new"}}},
        {"drop-down list shows the current text only when listed",
         {{"Find0", "a"}, {"Find1", "b"}, {"Find", "zzz"}},
         false, {}, {"a", "b"}, "a",
         {{"Find0", "a"}, {"Find1", "b"}, {"Find", "a"}}},
        {"drop-down list selects a listed current text ignoring case",
         {{"Find0", "a"}, {"Find1", "b"}, {"Find", "B"}},
         false, {}, {"a", "b"}, "b", {{"Find", "b"}}},
    };
    // In the first row loading stops at the missing Find2, so d is not listed. Saving puts the
    // current b in front of a, and Find3 still holds d because it was not touched.
    for (const auto& c : cases) {
        // Without this, values saved by one row would be loaded by the next.
        zel::test::TestEnvironment::freshRegistry();
        store(c.stored);
        CRecentCombo combo;
        // Has to come before loading, because the mode decides what a stored current text does:
        // the drop-down row with "zzz" shows the first item instead.
        combo.setEditable(c.editable);
        combo.LoadEntries(kSection, QStringLiteral("Find"), true, QString());
        EXPECT_EQ(items(combo), c.loaded) << c.name;
        // With no current text stored, an editable combo may show either nothing or its first
        // item, and both are accepted.
        if (c.editable && c.current.isEmpty() && !c.stored.count(QStringLiteral("Find")))
            EXPECT_TRUE(combo.currentText().isEmpty() || combo.currentIndex() == 0) << c.name;
        else
            EXPECT_EQ(combo.currentText(), c.current) << c.name;
        if (!c.typed.isEmpty())
            combo.setEditText(c.typed);
        combo.SaveEntries(true);
        // A missing value reads back as the null default, which compares equal to "", so an
        // expected "" also covers values that were not written.
        for (const auto& [name, value] : c.saved)
            EXPECT_EQ(GetProfileString(kSection, name, QString()), value) << c.name << " " << name.toStdString();
    }
}

TEST(RecentCombo, NoSectionOrPrefixChangesNothing)
{
    zel::test::TestEnvironment::freshRegistry();
    WriteProfileString(kSection, QStringLiteral("0"), QStringLiteral("x"));
    CRecentCombo combo;
    EXPECT_TRUE(combo.LoadEntries(QString(), QStringLiteral("Find")).isEmpty());
    // A null prefix loads nothing, although a value named just "0" is there to be found.
    EXPECT_TRUE(combo.LoadEntries(kSection, QString()).isEmpty());
    EXPECT_EQ(combo.count(), 0);
    // Adding keeps the blanks around a text, unlike saving, which trims the listed values.
    combo.AddEntry(QStringLiteral(" plain "));
    EXPECT_EQ(items(combo), QStringList{QStringLiteral(" plain ")});
    combo.SaveEntries(true); // no section: nothing written
    EXPECT_TRUE(GetProfileString(kSection, QStringLiteral("Last"), QString()).isEmpty());

    // An empty prefix keeps the current text under "Last".
    CRecentCombo last;
    last.setEditable(true);
    WriteProfileString(kSection, QStringLiteral("Last"), QStringLiteral("kept"));
    EXPECT_EQ(last.LoadEntries(kSection, QStringLiteral("")), QStringLiteral("kept"));
    EXPECT_EQ(last.currentText(), QStringLiteral("kept"));
}

} // namespace
