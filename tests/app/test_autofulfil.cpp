// One auto-fulfilment run and the order check by hand, against the service
// emulator, with the main view and frame faked.

#include "app/ZELApp.h"
#include "core/lock/LockAF.h"
#include "service/autofulfil/AFTimer.h"
#include "service/client/VelmoraServer.h"
#include "tests/service/EmulatorAccount.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/store/db/CatalogueFixture.h"

// Qt
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QWidget>

// Test
#include <gtest/gtest.h>

namespace {

using zel::test::ServiceEmulator;

// The defaulted comparison lets a test compare a whole recorded upload list with an expected one
// in a single EXPECT_EQ.
struct Upload
{
    int galleryId;
    QString fileName;
    bool operator==(const Upload&) const = default;
};

// Stands in for the main view and starts no upload. Each call of UploadOrderImages adds one entry
// to `uploads`, so the tests can tell "not called" (no entry) from "called with an empty list"
// (one empty entry). `app` has to be set before the first call.
struct ViewDouble : IMainView
{
    CZELApp* app = nullptr;
    std::vector<std::vector<Upload>> uploads; // the order list at each call
    int ItemCount(int) const override { return 0; }
    int SelectedCount(int) const override { return 0; }
    void UploadOrderImages() override
    {
        // The list is copied at the moment of the call, so a later run that rebuilds m_OrderList
        // can't alter what was recorded.
        std::vector<Upload> list;
        for (const OrderItem& item : app->m_OrderList)
            list.push_back({item.galleryId, item.fileName});
        uploads.push_back(list);
    }
};

// Stands in for the main frame. Status texts are kept as "pane:text", and `schedule` lets a test
// wire the request for a delayed start to its own timer rule.
struct FrameDouble : IMainFrame
{
    QWidget widget;
    ViewDouble* view = nullptr;
    QStringList statusTexts;
    std::function<void()> schedule;
    QWidget* window() override { return &widget; }
    void UpdateTitle() override {}
    void ScheduleDelayedAF() override
    {
        // Only one test sets the hook, and calling an empty std::function would throw.
        if (schedule)
            schedule();
    }
    void SetStatusText(int pane, const QString& text) override { statusTexts << QString("%1:%2").arg(pane).arg(text); }
    IMainView* MainView() const override { return view; }
};

// The box texts are compared whole, so the missing blank after the full stop belongs to them. A
// run by itself and a check by hand word the same failure differently, which shows which path
// spoke.
const QString kNoConnection =
    "HALDORIN can not connect to VelmoraNet when performs AF.Please check your Internet connection.";
const QString kNoConnectionByHand = "HALDORIN can not connect to VelmoraNet.Please check your Internet connection.";
const QString kBadAccount =
    "There is no Velmora member with specified user ID and/or password. Please check Velmora User Settings.";
const QString kOrderPath = "/c_GetOrderMissingImages.asp";

// The app opens its own CZELDB on the catalogue file that the fixture fills through m_db and
// raw(). A test can therefore prepare rows behind the app's back and afterwards read from the file
// what the app wrote.
class AutoFulfilment : public zel::test::CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        ASSERT_TRUE(emulator.isRunning());
        app = std::make_unique<CZELApp>();
        auto frame = std::make_unique<FrameDouble>();
        // The app takes ownership of the frame below; this plain pointer keeps it within reach of
        // the tests and is valid until app.reset().
        frameDouble = frame.get();
        view.app = app.get();
        frame->view = &view;
        app->SetMainFrame(std::move(frame));
        app->m_pDB = std::make_unique<CZELDB>();
        ASSERT_TRUE(app->m_pDB->Open(path()));
        ASSERT_TRUE(app->m_pDB->LoadGalleryRoots(galleriesFolder()));
        app->m_pServer = std::make_unique<CVelmoraServer>();
        app->m_pServer->SetSettings(zel::test::emulatorAccount());
        app->m_Settings.VelmoraURL = emulator.host();
        app->m_Settings.Inet.ShortConnect = 2000;
        // With this flag on, a run only reports how many images are wanted. The upload test turns
        // it off for its second half.
        app->m_Settings.AF.AF_co_only = true;
        app->m_ContentKind = 2;
    }
    void TearDown() override
    {
        // `view` is declared after `app` and would be destroyed before it, while the frame inside
        // the app still points to the view. Ending the app here keeps that order right.
        app.reset();
        // The delayed-start hook and the pending flag live outside the app and survive it, so they
        // are cleared for the next test.
        zel::lock::setScheduleDelayedAF({});
        zel::lock::SetAFPending(false);
    }

    // An image row known to the service as `serverId`, in a given order state.
    int image(int galleryId, const QString& name, int serverId, int orderState)
    {
        // The file gets four bytes, the same 4 that is passed to AddOrUpdateImage below.
        QFile f(m_db.GetGalleryPath(galleryId) + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
        f.close();
        EXPECT_TRUE(m_db.AddOrUpdateImage(galleryId, name, 1700000000, 4));
        // The server id and the order state are set by plain SQL. The name goes into the statement
        // as it stands, so it must not contain an apostrophe.
        auto conn = raw();
        EXPECT_TRUE(conn->exec(QString("UPDATE GalleryImages SET ServerImageID=%1, OrderState=%2 WHERE "
                                       "GalleryID=%3 AND FileName='%4'")
                                   .arg(serverId)
                                   .arg(orderState)
                                   .arg(galleryId)
                                   .arg(name)));
        return static_cast<int>(scalar(
            QString("SELECT ImageID FROM GalleryImages WHERE GalleryID=%1 AND FileName='%2'").arg(galleryId).arg(name)));
    }
    // Reads the state from the catalogue file, not from the app's memory. The server id must
    // belong to one row only, as 101 to 103 do.
    int orderState(int serverId) const
    {
        return static_cast<int>(scalar(QString("SELECT OrderState FROM GalleryImages WHERE ServerImageID=%1").arg(serverId)));
    }
    void orders(std::initializer_list<int> ids)
    {
        QJsonArray list;
        for (int id : ids)
            list.append(id);
        emulator.set({{"orders", list}});
    }
    // Two galleries; the first holds "b.jpg" (101) and "A.jpg" (102), the
    // second "c.jpg" (103); all three waiting.
    void threeWaiting()
    {
        // b.jpg gets the lower server id and is added before A.jpg. Neither the ids nor the order
        // of insertion gives the name order, so the upload test can only pass if the list is
        // really sorted.
        first = addGallery("First");
        second = addGallery("Second");
        image(first, "b.jpg", 101, 1);
        image(first, "A.jpg", 102, 1);
        image(second, "c.jpg", 103, 1);
        // The app opened the catalogue in SetUp, before these galleries existed, and has to load
        // them now.
        ASSERT_TRUE(app->m_pDB->LoadGalleries());
    }

    ServiceEmulator emulator;
    std::unique_ptr<CZELApp> app;
    FrameDouble* frameDouble = nullptr;
    ViewDouble view;
    zel::test::MessageBoxRecorder boxes;
    int first = 0, second = 0;
};

// Listening without a port number makes the system pick a free one. The probe closes when the
// function returns, so a connection to that port is refused at once instead of waiting for a
// time-out.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

TEST_F(AutoFulfilment, ConnectionAndAccountFailuresAreToldOnceAndEndTheRun)
{
    threeWaiting();
    app->m_Settings.VelmoraURL = QString("127.0.0.1:%1").arg(closedPort());
    app->PerformAF();
    EXPECT_EQ(boxes.texts(), QStringList{kNoConnection});
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].caption, "Error");
    // The address pointed to the closed port, so the emulator must have seen nothing.
    EXPECT_TRUE(emulator.requests().isEmpty());

    boxes.clear();
    app->m_Settings.VelmoraURL = emulator.host();
    app->m_pServer->ChangeSettings([&](VelmoraSettings& settings) { settings.password = "wrong"; });
    app->PerformAF();
    EXPECT_EQ(boxes.texts(), QStringList{kBadAccount});
    // The run ends at the account check, before it asks for orders. The marks below therefore stay
    // at 1: without an answer nothing is known about them.
    EXPECT_TRUE(emulator.requestsTo(kOrderPath).isEmpty());
    for (int id : {101, 102, 103})
        EXPECT_EQ(orderState(id), 1) << id;
    EXPECT_TRUE(view.uploads.empty());
    EXPECT_EQ(zel::lock::OpenDialogCount(), 0);
}

TEST_F(AutoFulfilment, AFailedOrderRequestKeepsTheWaitingMarks)
{
    threeWaiting();
    // The service replies, but with a line that is no order list. This must count as a failure and
    // not as "no orders", which would clear the three marks.
    emulator.script(kOrderPath, QJsonArray{QJsonObject{{"lines", QJsonArray{"garbage"}}}});
    app->PerformAF();
    EXPECT_EQ(emulator.requestsTo(kOrderPath).size(), 1);
    for (int id : {101, 102, 103})
        EXPECT_EQ(orderState(id), 1) << id;
    EXPECT_TRUE(boxes.calls().isEmpty());
    EXPECT_TRUE(view.uploads.empty());
    EXPECT_TRUE(frameDouble->statusTexts.isEmpty());

    // An empty answer that the service did give clears them.
    orders({});
    app->PerformAF();
    for (int id : {101, 102, 103})
        EXPECT_EQ(orderState(id), 0) << id;
    // An empty order is neither uploaded nor announced in the status bar.
    EXPECT_TRUE(view.uploads.empty());
    EXPECT_TRUE(frameDouble->statusTexts.isEmpty());
}

TEST_F(AutoFulfilment, OrdersAreMarkedAndEitherCountedOrUploadedInGalleryAndNameOrder)
{
    threeWaiting();
    auto conn = raw();
    // All marks start at 0, so the 1s found after the run can only come from the service's answer.
    ASSERT_TRUE(conn->exec("UPDATE GalleryImages SET OrderState=0"));
    orders({103, 101, 102});
    app->PerformAF();
    for (int id : {101, 102, 103})
        EXPECT_EQ(orderState(id), 1) << id;
    EXPECT_EQ(frameDouble->statusTexts, QStringList{"1:You have 3 images required for the order fulfillment"});
    EXPECT_TRUE(view.uploads.empty());

    // The same three orders now lead to an upload. The status text count stays at 1 because this
    // run adds no text of its own.
    app->m_Settings.AF.AF_co_only = false;
    app->PerformAF();
    const std::vector<Upload> sorted = {{first, "A.jpg"}, {first, "b.jpg"}, {second, "c.jpg"}};
    ASSERT_EQ(view.uploads.size(), 1u);
    EXPECT_EQ(view.uploads[0], sorted);
    EXPECT_EQ(frameDouble->statusTexts.size(), 1);
}

TEST_F(AutoFulfilment, CheckOrderStateShowsTheOrderOrSaysThereIsNone)
{
    threeWaiting();
    orders({102});
    app->CheckOrder_State(false);
    // Content kind 3 is the order on show and 2 the gallery. The argument tells a click (false),
    // which switches between them, from a refresh (true).
    EXPECT_EQ(app->m_ContentKind, 3);
    ASSERT_EQ(app->m_OrderList.size(), 1u);
    EXPECT_EQ(app->m_OrderList[0].fileName, "A.jpg");

    // A click while the order is shown leaves it without asking the service.
    const int asked = static_cast<int>(emulator.requestsTo(kOrderPath).size());
    app->CheckOrder_State(false);
    EXPECT_EQ(app->m_ContentKind, 2);
    EXPECT_EQ(emulator.requestsTo(kOrderPath).size(), asked);

    orders({});
    app->CheckOrder_State(false);
    EXPECT_EQ(boxes.texts(), QStringList{"You have no orders"});
    EXPECT_EQ(boxes.calls()[0].caption, "Information");
    EXPECT_EQ(app->m_ContentKind, 2);

    // Refreshing the shown order: an empty answer goes back to the gallery.
    boxes.clear();
    // The step before ended in kind 2, so the shown order is set up by hand. Unlike the click
    // above, a refresh that finds nothing returns to the gallery without a box.
    app->m_ContentKind = 3;
    app->CheckOrder_State(true);
    EXPECT_TRUE(boxes.calls().isEmpty());
    EXPECT_EQ(app->m_ContentKind, 2);

    app->m_Settings.VelmoraURL = QString("127.0.0.1:%1").arg(closedPort());
    app->CheckOrder_State(false);
    EXPECT_EQ(boxes.texts(), QStringList{kNoConnectionByHand});
}

// The closed port makes each run raise its error box, and the box handler ticks the timer while
// the first run is still on the stack. A start that falls due there must wait until the run has
// ended.
TEST_F(AutoFulfilment, AStartFallingDueInsideARunComesAfterIt)
{
    threeWaiting();
    app->m_Settings.VelmoraURL = QString("127.0.0.1:%1").arg(closedPort());
    struct Neighbours : zel::af::IAFNeighbours
    {
        CZELApp* app = nullptr;
        int depth = 0, deepest = 0, runs = 0;
        bool IsTransferActive() const override { return false; }
        int ContentKind() const override { return 2; }
        // The count comes from the real lock module, so the rule sees the dialogs the app itself
        // counts as open.
        int OpenDialogCount() const override { return zel::lock::OpenDialogCount(); }
        void SetAFPending(bool pending) override { zel::lock::SetAFPending(pending); }
        void PerformAF() override
        {
            ++runs;
            // A run started inside another would raise `depth` to 2, and `deepest` would keep that
            // value for the last check.
            deepest = std::max(deepest, ++depth);
            app->PerformAF();
            --depth;
        }
    } n;
    n.app = app.get();
    constexpr std::time_t Z = 1'700'000'000;
    std::time_t clock = Z - 5;
    AFSettings settings;
    settings.AF_zero_time = Z;
    settings.AF_time_interval = 1;
    settings.AF_is_on = true;
    zel::af::AFTimerRule rule(n, settings);
    rule.Start(clock, false);
    // The clock is captured by reference, so a delayed start is reckoned from the time at which it
    // is asked for.
    frameDouble->schedule = [&] { rule.ScheduleDelayed(clock); };
    // The error box of the first run keeps the clock going, as the event
    // loop under a real box does.
    zel::ui::setMessageBoxHandler([&](const zel::ui::MessageBoxCall&) {
        // Only the first run's box ticks, taking the clock from Z to Z+3. The second run's box
        // just answers.
        if (n.runs == 1)
            for (int i = 0; i < 3; ++i)
                rule.OnTick(++clock);
        return int(zel::ui::IDOK);
    });
    clock = Z;
    rule.OnTick(clock);
    EXPECT_EQ(n.runs, 1);
    // The clock stands at Z+3, so the start that was put off is set for Z+4. The next tick reaches
    // that second and makes the second run.
    EXPECT_EQ(rule.DelayedAFStart(), clock + 1);
    rule.OnTick(++clock);
    EXPECT_EQ(n.runs, 2);
    EXPECT_EQ(n.deepest, 1);
}
