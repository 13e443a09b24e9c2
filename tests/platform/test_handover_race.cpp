// Cases that must fail under ThreadSanitizer: a worker that touches a record
// after posting it races with the receiver, and the marks that make a right
// hand-over visible must not hide that. Run only in the ThreadSanitizer
// build, each case alone, by a test that passes only on the race report.

#include "platform/ui/PostMessage.h"

// Qt
#include <QCoreApplication>

// System
#include <atomic>
#include <chrono>
#include <thread>

// Test
#include <gtest/gtest.h>

using namespace zel::ui;

namespace {
struct Numbered : MessageRecord
{
    int number = 1;
};

class Receiver : public QObject
{
public:
    explicit Receiver(bool writes) : writes(writes) {}
    bool event(QEvent* e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        // Kept until the end, so that the worker's late access meets a live
        // record: a race, not a use after free.
        kept = static_cast<WindowMessageEvent*>(e)->takeRecord<Numbered>();
        if (writes)
            kept->number = 3;
        else
            seen = kept->number;
        ++delivered;
        return true;
    }
    const bool writes;
    int delivered = 0;
    int seen = 0;
    std::unique_ptr<Numbered> kept;
};

// The worker posts a record and then, still holding a pointer to it, writes
// it (the receiver reads) or reads it (the receiver writes). Nothing else
// orders the threads before the receiver has handled the message.
void touchAfterPost(bool workerWrites)
{
    Receiver receiver(!workerWrites);
    std::atomic<int> late{0};
    std::thread worker([&] {
        auto record = std::make_unique<Numbered>();
        Numbered* raw = record.get();
        postMessage(&receiver, WM_USER, 0, 0, std::move(record));
        if (workerWrites)
            raw->number = 2;
        else
            late.store(raw->number, std::memory_order_relaxed);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver.delivered == 0 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::sendPostedEvents(&receiver, WindowMessageEvent::eventType());
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(receiver.delivered, 1);
}
} // namespace

TEST(HandOverRace, WorkerWritesRecordAfterPosting)
{
    touchAfterPost(true);
}

TEST(HandOverRace, WorkerReadsRecordAfterPosting)
{
    touchAfterPost(false);
}
