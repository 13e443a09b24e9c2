// The dialog lock holds a due auto-fulfilment run until the last counted
// dialog closes.

#include "core/lock/LockAF.h"

// Test
#include <gtest/gtest.h>

// System
#include <optional>

TEST(DialogLock, PendingRunIsScheduledWhenTheLastDialogCloses)
{
    int scheduled = 0;
    zel::lock::setScheduleDelayedAF([&] { ++scheduled; });
    {
        CLockAF outer;
        {
            CLockAF inner;
            EXPECT_EQ(zel::lock::OpenDialogCount(), 2);
            zel::lock::SetAFPending(true);
        }
        EXPECT_EQ(scheduled, 0); // one dialog is still open
    }
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
    EXPECT_EQ(scheduled, 1);
    EXPECT_TRUE(zel::lock::AFPending()); // cleared by the run itself

    zel::lock::SetAFPending(false);
    { CLockAF dialog; }
    EXPECT_EQ(scheduled, 1); // nothing pending: nothing scheduled
    zel::lock::setScheduleDelayedAF({});
}
