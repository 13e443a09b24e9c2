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
#include <thread>

// Test
#include <gtest/gtest.h>

using namespace zel::ui;

namespace {
struct Counted : MessageRecord
{
    explicit Counted(int* alive) : alive(alive) { ++*alive; }
    ~Counted() override { --*alive; }
    int* alive;
};

class Receiver : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<WindowMessageEvent*>(e);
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
    rec.answer(IDNO);
    EXPECT_EQ(messageBox(QStringLiteral("<b>plain</b>"), QStringLiteral("Cap"), MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(messageBox(QStringLiteral("second"), QString(), MB_RETRYCANCEL), IDRETRY);
    ASSERT_EQ(rec.calls().size(), 2);
    EXPECT_EQ(rec.calls()[0].text, QStringLiteral("<b>plain</b>"));
    EXPECT_EQ(rec.calls()[0].caption, QStringLiteral("Cap"));
    EXPECT_EQ(rec.calls()[0].flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION));
}

TEST(MessageBox, DialogAnswererRunsInsteadOfExec)
{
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
    const auto noBoxesAgain = qScopeGuard([] { setMessageBoxHandler([](const MessageBoxCall&) { return int(IDCANCEL); }); });
    QStringList seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            EXPECT_EQ(box->thread(), QApplication::instance()->thread());
            seen << box->text();
            QAbstractButton* no = box->button(QMessageBox::No);
            (no ? no : box->button(QMessageBox::Ok))->click();
        }
    });
    closer.start(10);

    int report = 0;
    std::thread([&] { report = messageBox(QStringLiteral("Folder not removed"), QString(), MB_ICONINFORMATION); })
        .join(); // returns although the UI thread has not shown the box yet
    EXPECT_EQ(report, IDOK);

    std::atomic<int> question{0};
    std::thread asker([&] { question = messageBox(QStringLiteral("Replace it?"), QString(), MB_YESNO); });
    QElapsedTimer timer;
    timer.start();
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
        abandoned->store(true);
    });
    worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(r.got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.got[i].message, WM_USER + 100 + i);
        EXPECT_EQ(r.got[i].w, quintptr(i));
        EXPECT_EQ(r.got[i].l, qintptr(-i));
    }
    EXPECT_EQ(alive, 0);
}

TEST(PostMessage, RecordOfAMessageToADeletedReceiverIsFreed)
{
    int alive = 0;
    auto* r = new Receiver;
    postMessage(r, WM_USER, 0, 0, std::make_unique<Counted>(&alive));
    EXPECT_EQ(alive, 1);
    delete r;
    EXPECT_EQ(alive, 0);
}
