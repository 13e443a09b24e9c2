/*
 * Checks the logic behind the upload dialogs without building one: names and buttons by state, the
 * refusal to close, the retry countdown, pausing and stopping, and the set of files in transfer.
 * Most of it is plain calls compared with tables. The pause test needs a second thread, because a
 * paused job blocks on the event that the state holder hands out until a stop wakes it. Message
 * boxes go to a recorder, so nothing waits for a user.
 */
#include "service/transfer/TransferOwner.h"
#include "service/transfer/UploadState.h"
#include "tests/support/MessageBoxRecorder.h"

// GoogleTest
#include <gtest/gtest.h>

// System
#include <atomic>
#include <thread>

using namespace zel::transfer;

TEST(UploadStateTest, NamesAndButtonsFollowTheTable)
{
    struct Row
    {
        int state;
        const char* name;
        UploadButtons buttons;
    };
    // std::nullopt marks a caption or an enabled flag that the state does not specify.
    const Row rows[] = {
        {Stopped, "Stopped", {{"Start", true}, {"Pause", false}, {std::nullopt, true}}},
        {Running, "Running", {{"Stop", true}, {"Pause", true}, {std::nullopt, false}}},
        {Paused, "Paused", {{std::nullopt, std::nullopt}, {"Resume", true}, {std::nullopt, false}}},
        {WaitingToStop, "WaitingToStop", {{"Wait", false}, {std::nullopt, false}, {std::nullopt, false}}},
        {WaitingTimer, "WaitingTimer", {{"Stop", true}, {std::nullopt, false}, {std::nullopt, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UploadStateName(row.state), row.name);
        ASSERT_TRUE(UploadButtonsFor(row.state).has_value());
        EXPECT_EQ(*UploadButtonsFor(row.state), row.buttons);
    }
    EXPECT_EQ(UploadStateName(5), "");
    EXPECT_EQ(UploadStateName(-1), "");
    EXPECT_FALSE(UploadButtonsFor(5).has_value());
}

TEST(UploadStateTest, CloseIsRefusedWithActiveJobOrTimer)
{
    zel::test::MessageBoxRecorder boxes;
    EXPECT_TRUE(ConfirmTransferDialogClose(false, false));
    EXPECT_TRUE(boxes.calls().isEmpty());
    EXPECT_FALSE(ConfirmTransferDialogClose(true, false));
    // The timer alone refuses too, with no upload running.
    EXPECT_FALSE(ConfirmTransferDialogClose(false, true));
    // Two boxes for two refusals; the permitted close before them added none.
    ASSERT_EQ(boxes.calls().size(), 2);
    EXPECT_EQ(boxes.calls()[1].text, "There is active upload session or waitable timer. Please stop it, then close.");
    EXPECT_EQ(boxes.calls()[1].caption, "Error");
    EXPECT_EQ(boxes.calls()[1].flags & 0xF0, unsigned(zel::ui::MB_ICONSTOP));
}

TEST(UploadStateTest, CountdownTextsAndTicks)
{
    struct Row
    {
        int ms;
        const char* text;
    };
    // Parts of a second are dropped: 61999 ms is 61 whole seconds, shown as 1 min 1 second.
    const Row rows[] = {
        {0, "less then one second"}, {999, "less then one second"}, {1000, "1 second"},
        {59999, "59 second"},        {60000, "1 min 0 second"},     {600000, "10 min 0 second"},
        {61999, "1 min 1 second"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RetryCountdown::CountdownText(row.ms), QString("ZEL will resume uploading in ") + row.text) << row.ms;

    RetryCountdown c;
    // A period or length of 0 falls back to 1000 and 15000 ms, and a negative period does the same
    // below.
    c.Arm(0, 0);
    EXPECT_EQ(c.Period(), 1000);
    EXPECT_EQ(c.Length(), 15000);
    c.Arm(-5, 2500, 60000);
    EXPECT_EQ(c.Period(), 1000);
    EXPECT_EQ(c.Remaining(), 2500);
    // 2500 goes to 1500 and then 500. Tick() returns true only when nothing remains.
    EXPECT_FALSE(c.Tick());
    EXPECT_FALSE(c.Tick());
    EXPECT_EQ(c.Remaining(), 500);
    // A period that does not divide the countdown clamps the last tick at 0.
    EXPECT_TRUE(c.Tick());
    EXPECT_EQ(c.Remaining(), 0);
    EXPECT_EQ(c.Text(), "ZEL will resume uploading in less then one second");
}

TEST(UploadStateTest, PauseNeedsAJobAndStopWakesPausedJobs)
{
    UploadStateHolder s;
    s.SetState(Running);
    EXPECT_FALSE(s.Pause(false));
    EXPECT_EQ(s.State(), Running);
    ASSERT_TRUE(s.Pause(true));
    const ResumeEvent* resume = nullptr;
    ASSERT_TRUE(s.IsPaused(resume));
    ASSERT_NE(resume, nullptr);

    std::atomic<bool> sawStop{false};
    // Reads the state only after waking, so the stop must be set before the event is signalled. If
    // the thread starts after the stop, it finds no pause and goes straight to the check.
    std::thread job([&] {
        const ResumeEvent* r = nullptr;
        if (s.IsPaused(r))
            r->wait();
        sawStop = s.IsWaitingToStop();
    });
    // Running out the 20 ms proves that the event is not signalled while paused.
    EXPECT_FALSE(resume->waitFor(20));
    ASSERT_TRUE(s.RequestStop());
    job.join();
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(s.State(), WaitingToStop);
    EXPECT_FALSE(s.RequestStop());
    EXPECT_FALSE(s.Resume());
}

TEST(FilesInTransferTest, PathsOnceAndGalleryLockByFolder)
{
    FilesInTransfer files;
    files.Add("/g/one/a.jpg");
    files.Add("/g/one/a.jpg");
    files.Add("/g/one/b.jpg");
    EXPECT_EQ(files.Paths().size(), 2);
    EXPECT_TRUE(files.IsFolderInTransfer("/g/one/"));
    EXPECT_TRUE(files.IsFolderInTransfer("/g/one"));
    // Folders match by whole name, not as a prefix of the path.
    EXPECT_FALSE(files.IsFolderInTransfer("/g/on"));
    // One removal is enough although the path was added twice, since additions are not counted.
    files.Remove("/g/one/a.jpg");
    // The second image's upload still locks the gallery.
    EXPECT_TRUE(files.IsFolderInTransfer("/g/one"));
    files.Remove("/g/one/b.jpg");
    EXPECT_FALSE(files.IsFolderInTransfer("/g/one"));
    files.Add("/g/two/c.jpg");
    files.Clear();
    EXPECT_TRUE(files.IsEmpty());
}
