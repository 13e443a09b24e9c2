// Folder monitoring is suspended while any suspension lasts, on any thread.

#include "core/util/Monitoring.h"

// System
#include <thread>
#include <vector>

// Test
#include <gtest/gtest.h>

namespace {

TEST(FolderMonitoring, NestedScopesResumeOnlyAtTheOutermostEnd)
{
    ASSERT_TRUE(zel::util::folderMonitoringActive());
    {
        SuspendMonitoring outer;
        EXPECT_FALSE(zel::util::folderMonitoringActive());
        {
            SuspendMonitoring inner;
        }
        // A folder delete suspends per sub-folder; the outer delete still runs.
        EXPECT_FALSE(zel::util::folderMonitoringActive());
    }
    EXPECT_TRUE(zel::util::folderMonitoringActive());
}

TEST(FolderMonitoring, ResumeRecordsTheTickCount)
{
    const quint32 before = zel::util::tickCount();
    SuspendFolderMonitoring();
    const quint32 resumed = ResumeFolderMonitoring();
    EXPECT_EQ(zel::util::folderMonitoringResumedAt(), resumed);
    EXPECT_LE(quint32(resumed - before), 60000u);
    // An unmatched resume cannot make a later suspension ineffective.
    ResumeFolderMonitoring();
    SuspendMonitoring scope;
    EXPECT_FALSE(zel::util::folderMonitoringActive());
}

TEST(FolderMonitoring, ConcurrentScopesBalance)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                SuspendMonitoring scope;
                (void)zel::util::folderMonitoringActive();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(zel::util::folderMonitoringActive());
}

} // namespace
