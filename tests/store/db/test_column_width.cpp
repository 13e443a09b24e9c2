// The one width rule of the catalogue's text columns, used by the database
// object and the legacy import alike.

#include "store/db/schema/CatalogueSchema.h"

// Test
#include <gtest/gtest.h>

using zel::store::fitText;
using zel::store::textWidth;

TEST(ColumnWidth, CountsCodePointsAndCutsOnlyBetweenThem)
{
    // U+10428 takes two UTF-16 units and counts, and is cut, as one.
    const QString deseret = QString::fromUtf8("𐐨");
    struct Case
    {
        QString text;
        int width; // of the text
        int fitTo;
        QString fitted;
    } cases[] = {
        {QString(), 0, 5, QString()},
        {"abc", 3, 3, "abc"},
        {"abcdef", 6, 4, "abcd"},
        {"abc", 3, 0, QString()},
        {deseret + deseret + "x", 3, 2, deseret + deseret},
        {"a" + deseret + "b", 3, 1, "a"},
        {"a" + deseret + "b", 3, 2, "a" + deseret},
        // A lone high surrogate is a character of its own.
        {QString(QChar(0xD801)) + "a", 2, 1, QString(QChar(0xD801))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textWidth(c.text), c.width) << c.text.toStdString();
        const QString out = fitText(c.text, c.fitTo);
        EXPECT_EQ(out, c.fitted) << c.text.toStdString() << " to " << c.fitTo;
        EXPECT_LE(textWidth(out), c.fitTo);
    }
}
