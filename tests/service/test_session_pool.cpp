// The session pool taken from two threads at once never hands one session
// to both.

#include "service/client/VelmoraServer.h"

// Test
#include <gtest/gtest.h>

// System
#include <atomic>
#include <set>
#include <thread>

TEST(SessionPool, TwoThreadsNeverShareASession)
{
    CVelmoraServer server;
    server.SetLongSessionCount(3);
    std::mutex heldLock;
    std::set<CVelmoraSession*> held;
    std::atomic<int> shared{0};
    auto worker = [&] {
        for (int i = 0; i < 300; ++i) {
            CVelmoraSession* s = server.GetLongSession(false);
            if (!s)
                continue;
            {
                std::lock_guard guard(heldLock);
                if (!held.insert(s).second)
                    ++shared;
            }
            {
                std::lock_guard guard(heldLock);
                held.erase(s);
            }
            server.ReleaseLongSession(s, i % 7 == 0);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(shared, 0);
    // Every slot was given back: all three can be taken again.
    EXPECT_NE(server.GetLongSession(false), nullptr);
    EXPECT_NE(server.GetLongSession(false), nullptr);
    EXPECT_NE(server.GetLongSession(false), nullptr);
    EXPECT_EQ(server.GetLongSession(false), nullptr);
}
