/*
 * Tests message boxes, posted window messages and queued calls, above all where a worker thread
 * hands something to the UI thread. The test body itself runs on the UI thread, so whatever a
 * worker posts arrives only when the test delivers events, through processEvents or
 * sendPostedEvents. Records count themselves in an int of the test, which shows that they are
 * freed on whichever path they end. The last two tests check the carried data before they join the
 * worker, so that only the hand-over itself can have ordered the two threads.
 */
#include "platform/ui/HandOver.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PostMessage.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

// System
#include <atomic>
#include <chrono>
#include <thread>

// Test
#include <gtest/gtest.h>

using namespace zel::ui;

namespace {
// Keeps a live count in the test's own int, which must outlive the record. The count is neither
// atomic nor locked, so changes made on two threads need their order from elsewhere.
struct Counted : MessageRecord
{
    explicit Counted(int* alive) : alive(alive) { ++*alive; }
    ~Counted() override { --*alive; }
    int* alive;
};

// Notes the numbers of each message and leaves its record in the event, so the record is freed
// together with the event.
class Receiver : public QObject
{
public:
    bool event(QEvent* e) override
    {
        // This check is what makes the static_cast below valid; other events keep their normal
        // QObject handling.
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<WindowMessageEvent*>(e);
        // An abandoned message is still consumed, but leaves no entry in got.
        if (!m->isAbandoned())
            got.push_back({m->message(), m->wParam(), m->lParam()});
        return true;
    }
    struct Msg
    {
        int message;
        quintptr w;
        qintptr l;
    };
    std::vector<Msg> got;
};
} // namespace

TEST(MessageBox, RecorderSeesTextAndAnswers)
{
    zel::test::MessageBoxRecorder rec;
    // One answer is queued for two boxes. The first gets IDNO; the second gets IDRETRY, which is
    // also what defaultAnswer gives for MB_RETRYCANCEL.
    rec.answer(IDNO);
    EXPECT_EQ(messageBox(QStringLiteral("<b>plain</b>"), QStringLiteral("Cap"), MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(messageBox(QStringLiteral("second"), QString(), MB_RETRYCANCEL), IDRETRY);
    // An ASSERT, because the checks below index the first call.
    ASSERT_EQ(rec.calls().size(), 2);
    EXPECT_EQ(rec.calls()[0].text, QStringLiteral("<b>plain</b>"));
    EXPECT_EQ(rec.calls()[0].caption, QStringLiteral("Cap"));
    EXPECT_EQ(rec.calls()[0].flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION));
}

TEST(MessageBox, DialogAnswererRunsInsteadOfExec)
{
    // The callback gets the caller's dialog itself, so the object name set here can be read back
    // from dlg afterwards.
    zel::test::DialogAnswerer answer([](QDialog& d) {
        d.setObjectName(QStringLiteral("filled"));
        return IDOK;
    });
    QDialog dlg;
    EXPECT_EQ(runModal(dlg), IDOK);
    EXPECT_EQ(dlg.objectName(), QStringLiteral("filled"));
}

// A real box asked for on a worker thread is built and shown on the UI
// thread: a report does not hold the worker, a question waits for its answer.
TEST(MessageBox, WorkerBoxesAreShownOnTheUserInterfaceThread)
{
    // Real boxes for once; the test's closer answers them.
    setMessageBoxHandler({});
    // Runs on every way out of the test. Without it, later tests would open real boxes and wait
    // for a click.
    const auto noBoxesAgain = qScopeGuard([] { setMessageBoxHandler([](const MessageBoxCall&) { return int(IDCANCEL); }); });
    QStringList seen;
    QTimer closer;
    // The timer fires in whichever event loop the UI thread is running, so it also reaches a box
    // that is holding up the code that opened it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // The list holds every top-level widget, and a closed box may still be among them;
            // without the visibility check its text could be noted twice.
            if (!box || !box->isVisible())
                continue;
            EXPECT_EQ(box->thread(), QApplication::instance()->thread());
            seen << box->text();
            // The question has a No button, the report only Ok. The default answer of MB_YESNO is
            // IDYES, so IDNO shows that the click's answer came back to the worker.
            QAbstractButton* no = box->button(QMessageBox::No);
            (no ? no : box->button(QMessageBox::Ok))->click();
        }
    });
    closer.start(10);

    int report = 0;
    std::thread([&] { report = messageBox(QStringLiteral("Folder not removed"), QString(), MB_ICONINFORMATION); })
        .join(); // returns although the UI thread has not shown the box yet
    EXPECT_EQ(report, IDOK);

    // Zero means no answer yet, as the button ids are not zero. Atomic because the worker writes
    // it while the loop below reads it.
    std::atomic<int> question{0};
    std::thread asker([&] { question = messageBox(QStringLiteral("Replace it?"), QString(), MB_YESNO); });
    QElapsedTimer timer;
    timer.start();
    // The asker waits for an answer that only this thread can bring about, so events must be
    // handled before the join; joining first would leave both threads waiting.
    while (question == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    asker.join();
    EXPECT_EQ(question, IDNO);
    seen.sort(); // the report may still be open under the question
    EXPECT_EQ(seen, QStringList({QStringLiteral("Folder not removed"), QStringLiteral("Replace it?")}));
}

TEST(PostMessage, WorkerMessagesArriveInOrderAndRecordsAreFreed)
{
    int alive = 0;
    Receiver r;
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            postMessage(&r, WM_USER + 100 + i, i, -i, std::make_unique<Counted>(&alive));
        postMessage(&r, WM_USER + 200, 0, 0, std::make_unique<Counted>(&alive), abandoned);
        // Set after the post, so the message is already queued when the flag changes. It must
        // still count as abandoned, which means the flag is read at delivery and not when posting.
        abandoned->store(true);
    });
    // The join orders the worker's increments of alive before the decrements made here when the
    // records are freed.
    worker.join();
    QCoreApplication::processEvents();
    // Six messages were posted; the abandoned sixth is missing. For i = 3 the entry holds WM_USER
    // + 103, 3 and -3.
    ASSERT_EQ(r.got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.got[i].message, WM_USER + 100 + i);
        EXPECT_EQ(r.got[i].w, quintptr(i));
        EXPECT_EQ(r.got[i].l, qintptr(-i));
    }
    // Covers the abandoned message's record as well, although the receiver ignored it.
    EXPECT_EQ(alive, 0);
}

TEST(PostMessage, RecordOfAMessageToADeletedReceiverIsFreed)
{
    int alive = 0;
    auto* r = new Receiver;
    postMessage(r, WM_USER, 0, 0, std::make_unique<Counted>(&alive));
    // The undelivered event keeps the record alive. Deleting the receiver discards its pending
    // events, and the record goes with them.
    EXPECT_EQ(alive, 1);
    delete r;
    EXPECT_EQ(alive, 0);
}

// A worker's record reaches the UI thread with nothing of ours between the
// two threads: no join, no lock, only relaxed flags, and the posted events
// delivered without the event loop, so no wake-up of it orders the threads
// either. Whichever way the record ends, ThreadSanitizer (this test runs
// under it too) must see it handed over whole, and every side of it arrives.
namespace {
// Carries heap data as well as plain fields, so a hand-over without proper ordering has more to
// show. Row 2 gives number 2007, the text "2" repeated 200 times and a list of fifty 2s.
struct Filled : MessageRecord
{
    Filled(int* alive, int row) : alive(alive), number(row * 1000 + 7), text(QString::number(row).repeated(200))
    {
        ++*alive;
        list.assign(50, row);
    }
    ~Filled() override { --*alive; }
    int* alive;
    int number;
    QString text;
    std::vector<int> list;
};

enum class RecordEnd { Taken, ReadInPlace, ReceiverGone, SenderAbandoned };

// Either takes the record out of the event or copies its fields and leaves it there, as take says.
// Its fields are touched on the UI thread only and need no lock.
class HandOverReceiver : public QObject
{
public:
    explicit HandOverReceiver(bool take) : take(take) {}
    bool event(QEvent* e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<WindowMessageEvent*>(e);
        // Counted before the abandoned check, as the test's loop waits for this count and would
        // otherwise run to its time limit on an abandoned message.
        ++delivered;
        if (m->isAbandoned())
            return true;
        if (take) {
            // Ownership leaves the event here, so the record outlives it and alive stays at 1
            // until the test resets taken.
            taken = m->takeRecord<Filled>();
        } else if (const auto* record = static_cast<const Filled*>(m->record())) {
            number = record->number;
            text = record->text;
            list = record->list;
        }
        return true;
    }
    const bool take;
    int delivered = 0;
    std::unique_ptr<Filled> taken;
    int number = 0;
    QString text;
    std::vector<int> list;
};
} // namespace

TEST(PostMessage, RecordsCrossThreadsWholeHoweverTheyEnd)
{
    const struct
    {
        const char* name;
        RecordEnd end;
    } rows[] = {{"taken by the receiver", RecordEnd::Taken},
                {"read in place, freed with the event", RecordEnd::ReadInPlace},
                {"freed with a receiver gone before delivery", RecordEnd::ReceiverGone},
                {"from a sender given up before it posted", RecordEnd::SenderAbandoned}};
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Rows count from 1, so a received number is never 0 and 0 can stand for nothing read.
        ++row;
        int alive = 0;
        auto receiver = std::make_unique<HandOverReceiver>(r.end == RecordEnd::Taken);
        auto abandoned = std::make_shared<std::atomic<bool>>(r.end == RecordEnd::SenderAbandoned);
        std::atomic<bool> posted{false};
        // The raw pointer is copied before the thread starts, because the test may reset the
        // unique_ptr meanwhile. The rest is captured by reference and must stay in place until the
        // join.
        std::thread worker([&, target = receiver.get()] {
            postMessage(target, WM_USER + row, quintptr(row), -row, std::make_unique<Filled>(&alive, row), abandoned);
            posted.store(true, std::memory_order_relaxed);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (r.end == RecordEnd::ReceiverGone) {
            // The receiver may go only after the post has finished; deleted earlier, it would
            // leave the worker posting to a dangling pointer.
            while (!posted.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            receiver.reset();
        } else {
            while (receiver->delivered == 0 && std::chrono::steady_clock::now() < until) {
                QCoreApplication::sendPostedEvents(receiver.get(), WindowMessageEvent::eventType());
                std::this_thread::yield();
            }
        }
        // Every check is made before the join, which would order the threads.
        const QString text = QString::number(row).repeated(200);
        switch (r.end) {
        case RecordEnd::Taken:
            ASSERT_TRUE(receiver->taken);
            EXPECT_EQ(receiver->taken->number, row * 1000 + 7);
            EXPECT_EQ(receiver->taken->text, text);
            EXPECT_EQ(receiver->taken->list, std::vector<int>(50, row));
            // The event is gone by now, but the receiver still owns the record it took.
            EXPECT_EQ(alive, 1);
            receiver->taken.reset();
            break;
        case RecordEnd::ReadInPlace:
            EXPECT_EQ(receiver->number, row * 1000 + 7);
            EXPECT_EQ(receiver->text, text);
            EXPECT_EQ(receiver->list, std::vector<int>(50, row));
            break;
        case RecordEnd::ReceiverGone:
            break;
        case RecordEnd::SenderAbandoned:
            // The message was delivered once, yet its record was neither read nor taken.
            EXPECT_EQ(receiver->delivered, 1);
            EXPECT_EQ(receiver->number, 0);
            EXPECT_FALSE(receiver->taken);
            break;
        }
        EXPECT_EQ(alive, 0);
        worker.join();
    }
}

// A call queued from a worker to the UI thread carries what it captured:
// run there, or dropped with a context gone first, it is a hand-over the
// sanitizer must see, with nothing else ordering the threads (the posted
// events are delivered without the event loop, the worker joined last).
TEST(QueuedCall, CallsFromAWorkerCarryWhatTheyCapturedWhateverBecomesOfThem)
{
    enum class Way { Queued, AnsweredOnUiThread, ContextGone };
    const struct
    {
        const char* name;
        Way way;
    } rows[] = {{"queued, run on the UI thread", Way::Queued},
                {"asked, the worker waiting for the answer", Way::AnsweredOnUiThread},
                {"queued to a context deleted before it ran", Way::ContextGone}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto context = std::make_unique<QObject>();
        std::atomic<bool> queued{false};
        std::atomic<int> answer{0};
        bool ran = false;
        QString seenText;
        std::vector<int> seenList;
        // The context's address is copied too, as context may be reset while the worker runs.
        std::thread worker([&, target = context.get()] {
            const QString text = QStringLiteral("carried ").repeated(40);
            std::vector<int> list(30, 5);
            if (r.way == Way::AnsweredOnUiThread) {
                // Capturing by reference is enough here: the worker waits for the answer, so text
                // and list live until the call has run.
                answer.store(callOnUiThread([&] {
                    ran = true;
                    seenText = text;
                    seenList = list;
                    return int(list.size());
                }));
                return;
            }
            // text and list are copied, since the worker may leave this scope before the call
            // runs. The results are references to locals of the loop body, which outlive the
            // worker.
            queueCall(target, [&ran, &seenText, &seenList, text, list] {
                ran = true;
                seenText = text;
                seenList = list;
            });
            queued.store(true, std::memory_order_relaxed);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (r.way == Way::ContextGone) {
            while (!queued.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            context.reset();
        } else {
            while (!ran && std::chrono::steady_clock::now() < until) {
                // Names no receiver, because callOnUiThread is given no context whose events could
                // be singled out.
                QCoreApplication::sendPostedEvents();
                std::this_thread::yield();
            }
        }
        if (r.way == Way::ContextGone) {
            EXPECT_FALSE(ran);
            EXPECT_TRUE(seenText.isEmpty());
        } else {
            EXPECT_TRUE(ran);
            EXPECT_EQ(seenText, QStringLiteral("carried ").repeated(40));
            EXPECT_EQ(seenList, std::vector<int>(30, 5));
        }
        worker.join();
        // Read after the join, because the worker stores the answer only after the call has set
        // ran. The 30 is the size of the list.
        EXPECT_EQ(answer.load(), r.way == Way::AnsweredOnUiThread ? 30 : 0);
    }
}
