// The left panel's rules without windows: start folder, galleries folder,
// the galleries list's tip text, move rules and the Check Order blink.

// Local
#include "ui/left/PanelLogic.h"

// Qt
#include <QSet>

// System
#include <gtest/gtest.h>

using namespace zel::left;

// Each row takes one more candidate away from the set of existing folders, so the order of trial
// shows. The last row leaves none, and "/home/u" is still returned: the home folder is the
// fallback and needs no positive answer from the existence test.
TEST(PanelLogic, StartFolderTakesTheFirstExistingCandidate)
{
    const StartFolderCandidates c{"/last", "/pics", "/docs", "/home/u"};
    struct Case
    {
        QSet<QString> existing;
        QString expected;
    };
    const Case cases[] = {
        {{"/last", "/pics", "/docs"}, "/last"},
        {{"/pics", "/docs"}, "/pics"}, // a LastFolder that is gone
        {{"/docs"}, "/docs"},
        {{}, "/home/u"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(chooseStartFolder(c, [&](const QString& p) { return k.existing.contains(p); }), k.expected)
            << k.expected.toStdString();
    // An empty setting is never a folder, whatever the test says.
    EXPECT_EQ(chooseStartFolder({"", "/pics", "", "/h"}, [](const QString& p) { return !p.isEmpty(); }),
              "/pics");
}

// Comparison is on the path's text after cleaning: "/data/./x/../Galleries" loses the "." and the
// "x/.." pair and becomes "/data/Galleries". A parent or a subfolder is not a match.
TEST(PanelLogic, GalleriesFolderComparedCleanedAndCaseExact)
{
    const QString g = "/data/Galleries";
    struct Case
    {
        QString path;
        bool same;
    };
    const Case cases[] = {
        {"/data/Galleries", true},
        {"/data/Galleries/", true},
        {"/data/./x/../Galleries", true},
        {"/data/galleries", false}, // a case twin is another folder
        {"/data/Gallerie", false},
        {"/data/Galleries/a", false},
        {"/data", false},
        {"", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(isGalleriesFolder(k.path, g), k.same) << k.path.toStdString();
    EXPECT_FALSE(isGalleriesFolder("/data", ""));
}

TEST(PanelLogic, TipTextNamesRootTimeStateAndImages)
{
    GalleryRecord g;
    g.Name = "Wedding";
    // The expected text holds this same clock time, so the test needs the tip to be formatted in
    // UTC or the process to run in that zone.
    g.CreationTime = 1700000000; // 2023-11-14 22:13:20 UTC
    struct Case
    {
        int images;
        int op;
        const char* tail;
    };
    // The rows cover the three wordings of the count (none, singular, plural) and both states:
    // operation 0 reads as synchronized, 4 as not.
    const Case cases[] = {
        {0, 0, "\nsynchronized\ncontains no images"},
        {1, 0, "\nsynchronized\ncontains 1 image"},
        {2, 4, "\nnot synchronized\ncontains 2 images"},
    };
    for (const Case& k : cases) {
        g.ImageCount = k.images;
        g.UpdateOperation = k.op;
        EXPECT_EQ(galleryTipText(g, "/data/G"),
                  QString("Gallery Wedding\nRoot folder /data/G\ncreated: November 14 2023 22:13:20") +
                      k.tail);
    }
    // No cut at 255 characters.
    g.Name = QString(300, 'n');
    EXPECT_TRUE(galleryTipText(g, "/r").startsWith("Gallery " + g.Name + "\n"));
}

// Up needs an index above 0. Down needs one from 0 to count - 2, so with two galleries only index
// 0 may move down. A negative index moves nowhere.
TEST(PanelLogic, MoveRulesAndProfileComparison)
{
    EXPECT_FALSE(canMoveGalleryUp(-1));
    EXPECT_FALSE(canMoveGalleryUp(0));
    EXPECT_TRUE(canMoveGalleryUp(1));
    EXPECT_TRUE(canMoveGalleryDown(0, 2));
    EXPECT_FALSE(canMoveGalleryDown(1, 2));
    EXPECT_FALSE(canMoveGalleryDown(-1, 2));

    GalleryRecord a;
    GalleryRecord b = a;
    EXPECT_FALSE(profileDiffers(a, b));
    b.Proof = 2;
    EXPECT_TRUE(profileDiffers(a, b));
    // Starting again from an equal copy lets the date be tested alone; otherwise the Proof
    // difference would hide a comparison that skips EventDate.
    b = a;
    b.EventDate = QDateTime::fromSecsSinceEpoch(0);
    EXPECT_TRUE(profileDiffers(a, b));
}

TEST(PanelLogic, BlinkTable)
{
    const QString text = "You have 3 images required for the order fulfillment";
    struct Case
    {
        bool orderMode;
        int n;
        bool down[4];
    };
    // Order mode keeps the button down and a zero count keeps it up. Otherwise it alternates,
    // beginning with up on the first tick.
    const Case cases[] = {
        {true, 0, {true, true, true, true}},
        {true, 3, {true, true, true, true}},
        {false, 0, {false, false, false, false}},
        {false, 3, {false, true, false, true}},
    };
    for (const Case& k : cases) {
        // The blink phase is carried from tick to tick, so each case needs a new object to start
        // at the same point.
        CheckOrderBlink blink;
        for (int tick = 0; tick < 4; ++tick) {
            const CheckOrderBlink::State s = blink.tick(k.orderMode, k.n);
            EXPECT_EQ(s.down, k.down[tick]) << k.orderMode << " n=" << k.n << " tick " << tick + 1;
            // The status text goes with the down phase outside order mode. In this table that
            // happens only with n = 3, which is why one fixed text is enough.
            EXPECT_EQ(s.status, !k.orderMode && s.down ? text : QString());
        }
    }
}
