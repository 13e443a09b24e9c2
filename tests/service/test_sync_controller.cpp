// The synchronisation controller, headless, against the service emulator and
// a real catalogue.

#include "tests/service/SyncTestKit.h"

#include "core/trace/Trace.h"
#include "core/util/Paths.h"
#include "store/thumbs/Thumbnails.h"
#include "store/thumbs/UploadTag.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QRegularExpression>

// System
#include <functional>

using namespace zel::test;
using namespace zel::transfer;
using zel::ui::IDCANCEL;
using zel::ui::IDNO;
using zel::ui::IDYES;

namespace {

// The emulator's request log and its scripted replies are both keyed by this path, so the same
// constant serves to steer an upload and to count the uploads afterwards.
const QString kUpload = "/_vti_bin/upload2basket.dll";
// The colour is part of what the tests check: red marks a failure, a user's stop or an image left
// out, green marks a run that ended with nothing outstanding. A run that left something behind has
// to lack the green line as well as show the red one.
constexpr auto Red = SyncEventColour::LightRed;
constexpr auto Green = SyncEventColour::Green;

// Reads the whole file and returns the numbers in its tag block. A file that can't be opened and a
// file without a block both give an empty list, so a test that expects an empty result does not
// tell the two apart.
std::vector<uint32_t> tagsOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const auto block = UploadTagBlock::find(f.readAll());
    return block ? block->tags : std::vector<uint32_t>{};
}

// Adds nothing to the fixture but gives the suite its name and the tables below a type to refer
// to. Their lambdas reach settings, emulator and sql through a SyncControllerTest&, which compiles
// only while the fixture keeps those members public.
class SyncControllerTest : public SyncFixture
{
};


} // namespace

// Each row of the table breaks one of the steps a run takes before it touches a gallery. All three
// must end alike: one error box, the same text as a red event, and a run that waits for its timer
// instead of stopping.
TEST_F(SyncControllerTest, StartingActionsFailuresWaitForTheTimer)
{
    struct Row
    {
        const char* name;
        // Applied after the loop has put everything back to a working state, so a row contains
        // just the one thing that goes wrong.
        std::function<void(SyncControllerTest&)> arrange;
        QString text;
    };
    // The rows follow the order of the starting actions: a later one can be reached only when the
    // earlier ones succeed. The "no time" row thus also shows that the connection and the account
    // were accepted.
    const Row rows[] = {
        {"no connection",
         // The controller sends to the service its settings name.
         [](SyncControllerTest& t) { t.settings.velmoraUrl = "127.0.0.1:1"; },
         "HALDORIN can not connect to VelmoraNet.Please check your Internet connection."},
        {"bad account", [](SyncControllerTest& t) { t.emulator.set({{"password", "other"}}); },
         "There is no Velmora member with specified user ID and/or password. Please check Velmora User Settings."},
        {"no time",
         [](SyncControllerTest& t) {
             // The time reply arrives without an error but holds a word that is no time. An answer
             // that can't be read must count as a failure just as a refused one does.
             t.emulator.script("/c_GetGWDTime.asp", {QJsonObject{{"lines", QJsonArray{"nonsense"}}}});
         },
         "ZEL can not get Velmora current time. Contact Velmora support."},
    };
    gallery("Summer", 100);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_boxes.clear();
        view.events.clear();
        // The server object is pointed at an address that does not answer, while the settings name
        // the emulator. The last two rows can get their own messages only if the controller takes
        // the address from the settings; if it kept the server's, all three would report a failed
        // connection.
        server.SetBaseUrl("127.0.0.1:1");
        settings.velmoraUrl = emulator.host();
        emulator.set({{"password", "secret"}});
        emulator.clear();
        // Runs last before load(), so the resets above can't undo its change, and the next row's
        // resets clear it again.
        row.arrange(*this);
        load();
        // The test does not pump events between this call and the checks: the box, the event and
        // the waiting state must all be there when OnStartStop returns.
        controller->OnStartStop();
        ASSERT_EQ(m_boxes.calls().size(), 1);
        EXPECT_EQ(m_boxes.calls()[0].text, row.text);
        EXPECT_EQ(m_boxes.calls()[0].caption, "Error");
        EXPECT_TRUE(view.hasEvent(row.text, Red));
        EXPECT_EQ(controller->State(), WaitingTimer);
        EXPECT_TRUE(view.countdownShown);
        // While the run waits, the status line names no step it is taking.
        ASSERT_FALSE(view.statuses.isEmpty());
        // Converted to std::string so that a mismatch is printed as readable text by the test
        // framework.
        EXPECT_EQ(view.statuses.back().toStdString(), "");
    }
    // The next run repeats the starting actions and goes through.
    server.SetBaseUrl(emulator.host());
    emulator.set({{"password", "secret"}});
    // Called directly in place of the timer, so the test need not sit through the countdown. The
    // gallery has no images, so with the starting actions passed there is nothing to upload and
    // the run ends as Stopped.
    controller->OnRetryTick();
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(view.hasEvent("User Id and a Password have been verified.", SyncEventColour::None));
}

// Covers both ways a locally deleted gallery can end. Gallery 100 still exists on the service and
// is deleted there; gallery 101 is already gone there, which the user is told. In both cases the
// catalogue row is removed for good.
TEST_F(SyncControllerTest, DeletedGalleriesGoFromTheServiceAndTheCatalogue)
{
    const int withCopy = gallery("WithCopy", 100);
    const int without = gallery("Without", 101);
    // Deleted locally: soft-deleted rows, the second gone from the service.
    ASSERT_TRUE(m_db.DeleteGallery(withCopy, false));
    // The false leaves the row in the catalogue marked as deleted. The controller depends on that
    // row: it is how the run knows what still has to be deleted on the service.
    ASSERT_TRUE(m_db.DeleteGallery(without, false));
    // Leaves the service with gallery 100 alone, while the catalogue still holds 100 and 101.
    emulator.set({{"galleries", QJsonObject{{"100", QJsonObject{{"name", "WithCopy"}}}}}});
    load(0, false); // unchecked: deleted galleries go anyway
    run();
    // One request for two deleted galleries. Since 100 has disappeared from the service, the
    // request was for that one, and 101 was settled without asking the service to delete something
    // it does not have.
    EXPECT_EQ(emulator.requestsTo("/c_DeleteGallery.asp").size(), 1);
    EXPECT_FALSE(emulator.state().value("galleries").toObject().contains("100"));
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text, "Gallery Without has been manually deleted or renamed on VelmoraNet.");
    EXPECT_EQ(m_boxes.calls()[0].caption, "Information");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Galleries"), 0);
    // Cells are keyed by grid row and column. Neither gallery has images, so they take rows 0 and
    // 1; in the tests with images, a gallery's images fill the rows straight after it.
    EXPECT_EQ(view.cells.value({0, 1}), "Gallery was totally deleted");
    EXPECT_EQ(view.cells.value({1, 1}), "Gallery was totally deleted");
    // The controller's own list keeps both entries after their catalogue rows are gone. The state
    // tells later code that an entry no longer stands for a gallery.
    for (const auto& e : controller->Entries())
        EXPECT_EQ(e.state, SyncGalleryEntry::Gone);
    EXPECT_TRUE(view.hasEvent("All selected galleries are synchronized", Green));
    EXPECT_EQ(controller->State(), Stopped);
}

// The same situation is played with each answer to the question box. Yes creates the gallery again
// and sends its image anew, No deletes it locally, Cancel leaves it alone. Whatever the answer,
// the run must go on to the next gallery.
TEST_F(SyncControllerTest, GalleryMissingOnTheServiceAsksWhatToDo)
{
    struct Row
    {
        // Also becomes part of the gallery names, so that the galleries of one pass can't be
        // mistaken for those of another.
        int answer;
        bool recreated;
        bool deletedLocally;
    };
    for (const Row& c : {Row{IDYES, true, false}, Row{IDNO, false, true}, Row{IDCANCEL, false, false}}) {
        SCOPED_TRACE(c.answer);
        m_boxes.clear();
        emulator.clear();
        // Raw SQL empties the tables behind the catalogue object's back. LoadGalleries must
        // follow, or the object would still hold the galleries of the previous answer.
        sql("DELETE FROM Galleries");
        sql("DELETE FROM GalleryImages");
        ASSERT_TRUE(m_db.LoadGalleries());
        owner.deletedGalleries.clear();
        const int lost = gallery(QString("Lost%1").arg(c.answer), 300); // the service forgot it
        // Done after gallery() has given the gallery its service number 300, so the catalogue
        // keeps a number that the service doesn't know.
        emulator.set({{"galleries", QJsonObject{}}});
        const int a = image(lost, "a.jpg");
        // Makes the image look synchronised under tag 9. If the gallery is created again, that tag
        // is worthless and the image has to be uploaded once more; after Cancel it must survive
        // unchanged.
        sql(QString("UPDATE GalleryImages SET ServerImageID=9, SyncTime=5, UpdateOperation=0 WHERE ImageID=%1").arg(a));
        const int next = gallery(QString("Next%1").arg(c.answer));
        image(next, "n.jpg");
        ASSERT_TRUE(m_db.LoadGalleries());
        // Queued before the run, because the question is asked in the middle of it and the test
        // has no other chance to answer.
        m_boxes.answer(c.answer);
        load();
        run();
        ASSERT_GE(m_boxes.calls().size(), 1);
        EXPECT_EQ(m_boxes.calls()[0].caption, "Question");
        EXPECT_TRUE(m_boxes.calls()[0].text.startsWith(QString("Gallery Lost%1 has been manually deleted").arg(c.answer)));
        EXPECT_EQ(owner.deletedGalleries.contains(lost), c.deletedLocally);
        // The next gallery is created and uploaded in every case.
        const auto galleries = emulator.state().value("galleries").toObject();
        // Counts by name, as the service chooses the number of a gallery it creates. Exactly one
        // shows that the gallery was created and that no second one was made for it.
        int names = 0;
        for (const auto& g : galleries)
            names += g.toObject().value("name").toString() == QString("Next%1").arg(c.answer);
        EXPECT_EQ(names, 1);
        const int uploads = emulator.requestsTo(kUpload).size();
        // With Yes, a.jpg goes to the recreated gallery and n.jpg to the next one, which makes 2.
        // With No or Cancel n.jpg is the single upload.
        EXPECT_EQ(uploads, c.recreated ? 2 : 1);
        if (c.recreated) {
            EXPECT_EQ(row(lost, a).syncState(), ImageState_Synced);
            EXPECT_NE(row(lost, a).ServerImageID, 9);
        } else if (!c.deletedLocally) {
            // Cancel: untouched this run.
            EXPECT_EQ(row(lost, a).ServerImageID, 9);
        }
        EXPECT_EQ(controller->State(), Stopped);
    }
}

// A new gallery passes through three steps: created on the service, given its profile, and
// recorded in the catalogue. A failure in any of them must end the run with that step's own
// message and start the timer.
TEST_F(SyncControllerTest, CreateProfileAndCatalogueFailuresEndThePhase)
{
    struct Row
    {
        const char* name;
        std::function<void(SyncControllerTest&, int)> arrange;
        QString text;
    };
    const Row rows[] = {
        {"create",
         [](SyncControllerTest& t, int) {
             // Two lines that are no usable answer to the creation call, so the call fails
             // although the service did reply.
             t.emulator.script("/c_CreateGallery.asp", {QJsonObject{{"lines", QJsonArray{"a", "b"}}}});
         },
         "Velmora::CreateGallery(New) failed. Contact Velmora support."},
        {"profile",
         [](SyncControllerTest& t, int) {
             QJsonArray fails;
             // Three failures in a row are queued, so the call fails for up to three tries and not
             // just for the first.
             for (int i = 0; i < 3; ++i)
                 fails.append(QJsonObject{{"status", 500}});
             t.emulator.script("/c_SetGalleryProfile.asp", fails);
         },
         "Velmora::SetGalleryProfile(New) failed. Contact Velmora support."},
        {"catalogue",
         [](SyncControllerTest& t, int id) { t.sql(QString("DELETE FROM Galleries WHERE GalleryID=%1").arg(id)); },
         "LocalDB: UpdateGalleryStatus(New) failed. Contact Velmora support."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_boxes.clear();
        emulator.clear();
        sql("DELETE FROM Galleries");
        ASSERT_TRUE(m_db.LoadGalleries());
        const int id = gallery("New");
        load();
        // Placed after load(), unlike in the test of the starting actions. The "catalogue" row
        // deletes the gallery from the database when the controller already has it in its list, so
        // the run gets as far as recording the gallery and finds no row to update.
        row.arrange(*this, id);
        controller->OnStartStop();
        ASSERT_FALSE(m_boxes.calls().isEmpty());
        // Compares the last box, so notices that came before the failure do not matter.
        EXPECT_EQ(m_boxes.calls().last().text, row.text);
        EXPECT_EQ(m_boxes.calls().last().caption, "Error");
        EXPECT_TRUE(view.hasEvent(row.text, Red));
        EXPECT_EQ(controller->State(), WaitingTimer);
    }
}

// The counterpart of the test above: for a gallery that already exists on the service, a failing
// profile call is not a reason to end the run. A gallery that has changes but no service number is
// reported to the user, and the run goes on past that too.
TEST_F(SyncControllerTest, ChangedGalleryKeepsGoingWhenItsProfileFails)
{
    const int id = gallery("Changed", 100);
    sql(QString("UPDATE Galleries SET UpdateOperation=4 WHERE GalleryID=%1").arg(id));
    // Has no service number, so there is nothing on the service that its change could be applied
    // to.
    const int noServer = gallery("NeverSent");
    sql(QString("UPDATE Galleries SET UpdateOperation=4 WHERE GalleryID=%1").arg(noServer));
    ASSERT_TRUE(m_db.LoadGalleries());
    QJsonArray fails;
    for (int i = 0; i < 3; ++i)
        fails.append(QJsonObject{{"status", 500}});
    emulator.script("/c_SetGalleryProfile.asp", fails);
    load();
    run();
    EXPECT_EQ(view.cells.value({0, 1}), "Gallery attributes were changed on server");
    // The mask looks at bit 4 alone, the one set above; the other bits of the column are of no
    // concern here. The change counts as dealt with even though all three scripted profile replies
    // were failures.
    EXPECT_EQ(scalar(QString("SELECT UpdateOperation FROM Galleries WHERE GalleryID=%1").arg(id)) & 4, 0);
    // A changed gallery the service never had: the user is told to delete it.
    bool told = false;
    // Searches all boxes, since the text may come after others and the test sets no order for
    // them.
    for (const auto& c : m_boxes.calls())
        told = told || c.text == "Gallery NeverSent has been manually deleted or renamed on VelmoraNet.\n Please delete local gallery.";
    EXPECT_TRUE(told);
    EXPECT_EQ(controller->State(), Stopped);
}

// Three images whose last attempt ended without a known result. found.jpg is on the service under
// the same name and time and is adopted; lost.jpg is not there and is sent again; early.jpg has a
// full size there that is newer than the attempt, so that upload counts as done.
TEST_F(SyncControllerTest, PendingImagesAreCheckedOnTheService)
{
    const int g = gallery("Summer", 100);
    const int found = image(g, "found.jpg");
    const int lost = image(g, "lost.jpg");
    const int early = image(g, "early.jpg");
    // One value is used for the catalogue rows and the service's images. The match is therefore
    // tested on the exact second, which is the tightest case for "stored at or after the attempt".
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Failed thumbnails: one on the service in its queuing second, one not.
    sql(QString("UPDATE GalleryImages SET UpdateOperation=64, SyncTime=%1 WHERE ImageID IN (%2,%3)")
            .arg(now)
            .arg(found)
            .arg(lost));
    // A failed full-size upload.
    sql(QString("UPDATE GalleryImages SET UpdateOperation=128, UploadTime=%1, ServerImageID=77, SyncTime=%1 WHERE ImageID=%2")
            .arg(now)
            .arg(early));
    // 5001 carries the very second in which found.jpg was queued. 77 is five seconds later than
    // the upload time of early.jpg, so it can't be an older full size. lost.jpg has no
    // counterpart.
    emulator.set({{"images", QJsonObject{{"5001", QJsonObject{{"gallery_id", 100}, {"name", "found.jpg"}, {"time", now}}},
                                         {"77", QJsonObject{{"gallery_id", 100}, {"name", "early.jpg"}, {"time", now + 5}}}}}});
    load();
    run();
    EXPECT_EQ(row(g, found).syncState(), ImageState_Synced);
    EXPECT_EQ(row(g, found).ServerImageID, 5001);
    // Adopting an image includes writing its tag into the local file, just as a successful upload
    // does. No upload of this file took place in the run.
    EXPECT_EQ(tagsOf(m_db.GetGalleryPath(g) + "/found.jpg"), std::vector<uint32_t>{5001});
    EXPECT_EQ(row(g, early).fullSizeState(), ImageState_FullSize);
    // Not found: uploaded afresh, once.
    EXPECT_EQ(row(g, lost).syncState(), ImageState_Synced);
    // The single upload is lost.jpg. A second one would mean that an image already on the service
    // had been sent twice.
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 1);
    EXPECT_TRUE(view.eventTexts().contains("Status of pending image found.jpg was changed to [" +
                                           view.cells.value({1, 1}) + "]"));
    EXPECT_EQ(controller->State(), Stopped);
}

TEST_F(SyncControllerTest, AFullSizeFoundOnTheServiceLeavesTheRowItsReplyWouldHave)
{
    // Full sizes whose replies were lost, checked by the synchronisation.
    // Found stored, the upload succeeded: the row says so as the reply would
    // have, no longer "updated" (which the FTP upload would send again) and
    // its order delivered. Not found, its full size is due again.
    struct Row
    {
        const char* name;
        // Bits that are combined: UploadFailed makes the run check the service, FileChanged
        // records that the photo was altered since it was last sent.
        int operation;
        // 1 stands for an order still to be delivered. It has to become 2 once the full size is
        // found on the service, and stay as it is otherwise.
        int orderState;
        bool stored; // else the service holds an earlier version's full size
    };
    const Row rows[] = {
        {"changed in the program, stored", ImageOp::FileChanged | ImageOp::UploadFailed, 0, true},
        {"ordered, stored", ImageOp::UploadFailed, 1, true},
        {"changed in the program, not stored", ImageOp::FileChanged | ImageOp::UploadFailed, 0, false},
    };
    const int g = gallery("Summer", 100);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // An hour before the upload attempt. With the two times this far apart the test can tell
    // whether SyncTime was left alone or overwritten with the time of the full size.
    const qint64 synced = now - 3600;
    QJsonObject onService;
    std::vector<int> ids;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const QString name = QString("p%1.jpg").arg(i);
        const int id = image(g, name);
        ids.push_back(id);
        // The rows get tags 7000, 7001 and 7002, which the checks below work out again from the
        // index.
        const int tag = 7000 + int(i);
        sql(QString("UPDATE GalleryImages SET UpdateOperation=%1, UploadTime=%2, ServerImageID=%3, SyncTime=%4, "
                    "OrderState=%5 WHERE GalleryID=%6 AND ImageID=%7")
                .arg(r.operation)
                .arg(now)
                .arg(tag)
                .arg(synced)
                .arg(r.orderState)
                .arg(g)
                .arg(id));
        // Only the time separates the two outcomes, since both kinds have the full-size flag set.
        // now + 2 lies after the attempt and proves it arrived; now - 900 lies before it, so it
        // must come from an earlier version, even though it is newer than the last
        // synchronisation.
        onService[QString::number(tag)] = QJsonObject{{"gallery_id", 100},
                                                      {"name", name},
                                                      {"flag", true},
                                                      {"fullsize", true},
                                                      {"time", r.stored ? now + 2 : now - 900}};
    }
    emulator.set({{"images", onService}});
    load();
    run();
    const QJsonArray uploads = emulator.requestsTo(kUpload);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        const QString name = QString("p%1.jpg").arg(i);
        // Starts with a space, so it can be appended directly to a SELECT with one column. Gallery
        // and image are both named, so the value comes from exactly this row.
        const QString where = QString(" FROM GalleryImages WHERE GalleryID=%1 AND ImageID=%2").arg(g).arg(ids[i]);
        // Counts file parts over all uploads of the run instead of requests, so an image would be
        // noticed whichever part of an upload carried it.
        int sent = 0;
        for (const QJsonValue& u : uploads)
            for (const QJsonValue& part : u.toObject().value("parts").toArray())
                if (part.toObject().value("filename").toString().endsWith(name))
                    ++sent;
        const ImageStatusRecord after = row(g, ids[i]);
        QString text;
        GetImageStateText(text, after, 2);
        EXPECT_EQ(scalar("SELECT ServerImageID" + where), 7000 + int(i));
        // For the ordered row this expects 2, for the others 0. ifnull lets a column that was
        // never filled pass as 0.
        EXPECT_EQ(scalar("SELECT ifnull(OrderState,0)" + where), r.orderState == 1 && r.stored ? 2 : r.orderState);
        // The synchronisation sends no thumbnail of these: the full size
        // carries a changed photo.
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(scalar("SELECT SyncTime" + where), synced);
        if (r.stored) {
            EXPECT_EQ(scalar("SELECT UpdateOperation" + where), 0);
            EXPECT_EQ(scalar("SELECT UploadTime" + where), now);
            EXPECT_EQ(text.toStdString(), "Synced,Full Size uploaded");
        } else {
            // The failure bit is gone but FileChanged stays, and the upload time is cleared. This
            // is what makes the full size due again; were UploadTime kept, the row would claim an
            // upload that the service does not have.
            EXPECT_EQ(scalar("SELECT UpdateOperation" + where), ImageOp::FileChanged);
            EXPECT_EQ(scalar("SELECT ifnull(UploadTime,0)" + where), 0);
            EXPECT_EQ(text.toStdString(), "Synced,Updated");
        }
    }
    EXPECT_EQ(controller->State(), Stopped);
}

// The state text of a row needs a date to be useful. The first half looks at a row in the middle
// of its upload, the second at a row that was pending without a date and is then found on the
// service.
TEST_F(SyncControllerTest, PendingAndAdoptedRowsShowTheirDates)
{
    const auto text = [](const ImageStatusRecord& r) {
        QString t;
        GetImageStateText(t, r, 0);
        return t;
    };
    // Matches the shape of the date and not its value, so the test does not depend on the day it
    // runs or on whether the day or the month comes first.
    const QRegularExpression dated(R"(on \d\d/\d\d/\d{4})");
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg");
    // While its upload runs, the image's row is pending with the attempt's date.
    emulator.script(kUpload, {QJsonObject{{"hold", "up"}}});
    load();
    controller->OnStartStop();
    // At this point the service has the request but has not answered, so the image is certainly
    // between sending and result.
    ASSERT_TRUE(emulator.waitHeld("up"));
    // The controller writes the pending row when it handles the uploader's messages. They wait in
    // the event queue until it is pumped; without this line the row could still be in its earlier
    // state.
    QCoreApplication::processEvents();
    const ImageStatusRecord pending = row(g, a);
    EXPECT_EQ(pending.syncState(), ImageState_SyncFailed);
    EXPECT_TRUE(text(pending).startsWith("Failed SYNC. Attempt on "));
    EXPECT_TRUE(text(pending).contains(dated)) << text(pending).toStdString();
    // The first run has to be finished before the second half changes the catalogue and loads
    // again.
    emulator.release("up");
    settle();

    // A pending row kept without a date, found on the service: "Synced on" a date.
    const int b = image(g, "b.jpg");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // UpdateDate=NULL is the point of this step. The date shown after adoption can't have been
    // left over from the failed attempt, so the adoption itself must supply one.
    sql(QString("UPDATE GalleryImages SET UpdateOperation=64, SyncTime=%1, UpdateDate=NULL WHERE ImageID=%2")
            .arg(now)
            .arg(b));
    emulator.set({{"images", QJsonObject{{"5002", QJsonObject{{"gallery_id", 100}, {"name", "b.jpg"}, {"time", now}}}}}});
    load();
    run();
    ASSERT_EQ(row(g, b).syncState(), ImageState_Synced);
    EXPECT_TRUE(text(row(g, b)).contains(dated)) << text(row(g, b)).toStdString();
    // Row 0 is the gallery, row 1 a.jpg and row 2 b.jpg. The grid is checked as well as the
    // catalogue because its cell is filled by the run, not by reading the row back.
    EXPECT_TRUE(view.cells.value({2, 1}).contains(dated)) << view.cells.value({2, 1}).toStdString();
}

// Two ways in which a check of pending images gives no answer. If the service's list can't be
// read, the run waits for the timer; if the check comes too soon, the image is passed over and the
// run ends normally.
TEST_F(SyncControllerTest, PendingCheckAbortsAndTooEarly)
{
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg");
    sql(QString("UPDATE GalleryImages SET UpdateOperation=64, SyncTime=5 WHERE ImageID=%1").arg(a));
    QJsonArray fails;
    for (int i = 0; i < 3; ++i)
        fails.append(QJsonObject{{"status", 500}});
    emulator.script("/c_GetGalleryImages.asp", fails);
    load();
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), WaitingTimer);
    // Nothing may be uploaded while it is unknown whether the service already has the pending
    // image, or it could be stored twice.
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 0);

    // A full-size failure checked a moment ago is too early for the service.
    settings.fsiUploadDelay = 60000;
    load();
    // Entries() gives read access only. The cast lets the test put an image into a state in the
    // controller's own list, and it is done after load(), which would otherwise overwrite it.
    auto& entries = const_cast<std::vector<SyncGalleryEntry>&>(controller->Entries());
    entries[0].images[0].ImageState = ImageState_FullSizeFailed | ImageState_Synced;
    // The check was made this very second, so the delay of 60000 set above can't have passed by
    // the time the run looks at it.
    entries[0].images[0].CheckTime = static_cast<int>(QDateTime::currentSecsSinceEpoch());
    controller->OnStartStop();
    settle();
    EXPECT_EQ(view.cells.value({1, 1}), "Too early check server");
    EXPECT_EQ(controller->State(), Stopped);
}

TEST_F(SyncControllerTest, StoredInTheQueuingSecondIsFoundWithEitherClockAhead)
{
    // The reply of the upload is lost after the service stored it; the next
    // run finds that copy instead of uploading a second one.
    for (double offset : {0.6, -0.6}) {
        // The offset shifts the emulator's clock against the program's. With either sign the
        // second in which the image is stored can differ from the second in which it was queued,
        // so a search for the exact same second would overlook the copy.
        SCOPED_TRACE(offset);
        emulator.clear();
        sql("DELETE FROM Galleries");
        sql("DELETE FROM GalleryImages");
        ASSERT_TRUE(m_db.LoadGalleries());
        // The count of stored copies starts again from nothing with each offset, so that the 1
        // expected below belongs to this pass.
        emulator.set({{"offset", offset}, {"images", QJsonObject{}}, {"store_counts", QJsonObject{}}});
        const int g = gallery("Clock", 100);
        const int a = image(g, "a.jpg");
        // The service stores the image and then drops the connection. For the program this looks
        // the same as an upload that never arrived, which is why it has to ask before sending
        // again.
        emulator.script(kUpload, {QJsonObject{{"drop_after", true}}});
        load();
        run();
        // A lost reply counts as a failure: the row stays pending and the run waits. The retry
        // below is what finds the stored copy.
        EXPECT_EQ(controller->State(), WaitingTimer);
        EXPECT_EQ(row(g, a).syncState(), ImageState_SyncFailed);
        controller->OnRetryTick();
        settle();
        EXPECT_EQ(controller->State(), Stopped);
        const auto state = emulator.state();
        // Counted by gallery and file name. A second upload would raise this to 2 even if the
        // service had kept only one image under that name.
        EXPECT_EQ(state.value("store_counts").toObject().value("100/a.jpg").toInt(), 1);
        // The first key is the tag the service gave the image. With no image there, value(0) gives
        // an empty string and the tag becomes 0.
        const QString tag = state.value("images").toObject().keys().value(0);
        EXPECT_EQ(row(g, a).ServerImageID, tag.toInt());
        EXPECT_EQ(tagsOf(m_db.GetGalleryPath(g) + "/a.jpg"), std::vector<uint32_t>{uint32_t(tag.toInt())});
    }
}

TEST_F(SyncControllerTest, ImagesAreQueuedByTheirState)
{
    struct Row
    {
        const char* name;
        QString set; // the row's columns
        bool uploaded;
        bool deletedOnService;
    };
    // Each row shows what one state leads to. A renamed image is deleted under its old tag 13 and
    // sent anew; one marked as deleted is removed under tag 14. An image changed since its last
    // upload is not sent by the synchronisation, nor is one whose full size was uploaded.
    const Row rows[] = {
        {"fresh.jpg", "UpdateOperation=1", true, false},
        {"synced.jpg", "ServerImageID=11, SyncTime=5, UpdateOperation=0", false, false},
        {"updated.jpg", "ServerImageID=12, SyncTime=5, UpdateOperation=4", false, false},
        {"renamed.jpg", "ServerImageID=13, SyncTime=5, UpdateOperation=8, FileOldName='old.jpg'", true, true},
        {"gone.jpg", "ServerImageID=14, SyncTime=5, UpdateOperation=16", false, true},
        {"fullsize.jpg", "ServerImageID=15, UploadTime=5, UpdateOperation=0", false, false},
    };
    const int g = gallery("Mixed", 100);
    for (const Row& row : rows) {
        const int id = image(g, row.name);
        sql(QString("UPDATE GalleryImages SET %1 WHERE ImageID=%2").arg(row.set).arg(id));
    }
    load();
    run();
    QStringList uploaded, deleted;
    // An upload is a form with several parts. The first part that has a file name gives the image;
    // the break keeps one upload from being listed more than once.
    for (const auto& r : emulator.requestsTo(kUpload))
        for (const auto& p : r.toObject().value("parts").toArray())
            if (!p.toObject().value("filename").toString().isEmpty()) {
                uploaded << ExtractFileName(p.toObject().value("filename").toString());
                break;
            }
    for (const auto& r : emulator.requestsTo("/c_DeleteGalleryImage.asp"))
        deleted << r.toObject().value("form").toObject().value("image_id").toString();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(uploaded.contains(row.name), row.uploaded);
    }
    // Comparing the whole list checks three things at once: the right tags, no tag twice, and no
    // deletion of any other image.
    EXPECT_EQ(deleted, (QStringList{"13", "14"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GalleryImages WHERE FileName='gone.jpg'"), 0);
    EXPECT_EQ(controller->State(), Stopped);
}

// An order may wait on an image on the service before the program has
// fetched it: the synchronisation asks before it deletes any image there,
// keeps what an order waits on, and names the ordered photos deleted here,
// which it can't deliver.
TEST_F(SyncControllerTest, AnImageAnOrderWaitsOnIsNeverDeleted)
{
    struct Row
    {
        const char* name;
        QString set; // the row's columns
        // Ordered on the service only. The catalogue knows nothing of it at the start, so the run
        // has to fetch the orders before it decides on deletions.
        bool ordered;
        bool deletedOnService;
        bool uploaded;
        bool named; // in the closing line
    };
    const Row rows[] = {
        {"renamed_ordered.jpg", "UpdateOperation=8, FileOldName='old1.jpg'", true, false, false, false},
        {"renamed.jpg", "UpdateOperation=8, FileOldName='old2.jpg'", false, true, true, false},
        {"gone_ordered.jpg", "UpdateOperation=16, Deleted=1", true, false, false, true},
        {"gone.jpg", "UpdateOperation=16, Deleted=1", false, true, false, false},
        {"kept_ordered.jpg", "UpdateOperation=0", true, false, false, false},
    };
    const int g = gallery("Wedding", 100);
    QJsonObject images;
    QJsonArray orders;
    std::vector<int> ids;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const int id = image(g, row.name);
        // The tags run from 5010 to 5014 in table order; 5012, which the second part of the test
        // asks about, is gone_ordered.jpg.
        const int tag = 5010 + int(i);
        ids.push_back(id);
        sql(QString("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=1700000000, %2 WHERE ImageID=%3")
                .arg(tag)
                .arg(row.set)
                .arg(id));
        images[QString::number(tag)] =
            QJsonObject{{"gallery_id", 100}, {"name", row.name}, {"time", 1700000000}, {"flag", true}};
        if (row.ordered)
            orders.append(tag);
    }
    // A gallery deleted here with an ordered image: deleting it on the
    // service would take the image with it.
    const int album = gallery("Album", 101);
    const int albumImage = image(album, "album.jpg");
    sql(QString("UPDATE GalleryImages SET ServerImageID=5030, SyncTime=1700000000, UpdateOperation=0 "
                "WHERE GalleryID=%1 AND ImageID=%2")
            .arg(album)
            .arg(albumImage));
    images["5030"] = QJsonObject{{"gallery_id", 101}, {"name", "album.jpg"}, {"time", 1700000000}, {"flag", true}};
    orders.append(5030);
    // Deleted after its image has been given a tag and an order, so that deleting the gallery on
    // the service would take an ordered image with it.
    ASSERT_TRUE(m_db.DeleteGallery(album, false));
    emulator.set({{"images", images}, {"orders", orders}});
    load();
    EXPECT_TRUE(runToCompletion(3));
    EXPECT_TRUE(emulator.state().value("galleries").toObject().contains("101"));
    EXPECT_TRUE(emulator.state().value("images").toObject().contains("5030"));
    // The catalogue row stays too, still marked as deleted. A later run needs it to finish the
    // deletion once the order no longer stands in the way.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Galleries WHERE Name='Album'"), 1);

    const QJsonObject after = emulator.state().value("images").toObject();
    QStringList uploaded;
    for (const auto& r : emulator.requestsTo(kUpload))
        for (const auto& p : r.toObject().value("parts").toArray())
            if (!p.toObject().value("filename").toString().isEmpty()) {
                uploaded << ExtractFileName(p.toObject().value("filename").toString());
                break;
            }
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const int tag = 5010 + int(i);
        EXPECT_EQ(after.contains(QString::number(tag)), !row.deletedOnService);
        EXPECT_EQ(uploaded.contains(row.name), row.uploaded);
        auto conn = raw();
        // The columns are read by position below: 0 the tag, 1 the operation, 2 the order state, 3
        // the synchronisation time and 4 the old file name. ifnull turns empty columns into 0 or
        // an empty text.
        auto q = conn->prepare(QString("SELECT ifnull(ServerImageID,0), ifnull(UpdateOperation,0), "
                                       "ifnull(OrderState,0), ifnull(SyncTime,0), ifnull(FileOldName,''), Deleted "
                                       "FROM GalleryImages WHERE ImageID=%1")
                                   .arg(ids[i]));
        const bool purged = !q.next();
        // The service's deletion of a photo deleted here purges its row.
        EXPECT_EQ(purged, row.deletedOnService && !row.uploaded);
        if (purged)
            continue;
        if (row.uploaded) {
            // Sent anew under its new name and tag.
            EXPECT_NE(q.toInt(0), tag);
            EXPECT_TRUE(after.contains(QString::number(q.toInt(0))));
            EXPECT_EQ(q.toInt(1), 0);
            EXPECT_EQ(q.toText(4), QString());
        } else {
            // As it was, but for the order the run fetched.
            EXPECT_EQ(q.toInt(0), tag);
            // The expected operation is taken from the row's own SQL: 16 for gone_ordered.jpg, 8
            // for renamed_ordered.jpg and 0 for kept_ordered.jpg. The pending operation must
            // survive, or the rename or deletion would be forgotten while the order waits.
            EXPECT_EQ(q.toInt(1), QString(row.set).contains("=16") ? 16 : QString(row.set).contains("=8") ? 8 : 0);
            EXPECT_EQ(q.toInt(3), 1700000000);
        }
        EXPECT_EQ(q.toInt(2), row.ordered ? 1 : 0);
    }
    // The run did what it could; the order it can't deliver is named.
    EXPECT_TRUE(view.hasEvent(SyncController::UndeliverableText({"Album/album.jpg", "gone_ordered.jpg"}), Red))
        << view.eventTexts().join('\n').toStdString();
    // An ordered photo that can't be delivered needs the user's attention, so neither of the two
    // green endings may appear beside the red line.
    EXPECT_FALSE(view.hasEvent("All selected galleries are synchronized", Green));
    EXPECT_FALSE(view.hasEvent("Synchronization has been completed", Green));

    // Once no order waits on it, the photo deleted here goes from the
    // service too, and the run ends green.
    emulator.set({{"orders", QJsonArray{}}});
    // Both the request log and the events are emptied, so the checks of the second run can't be
    // met by what the first one left.
    emulator.clear();
    view.events.clear();
    load();
    EXPECT_TRUE(runToCompletion(3));
    EXPECT_FALSE(emulator.state().value("images").toObject().contains("5012"));
    EXPECT_FALSE(emulator.state().value("galleries").toObject().contains("101"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Galleries WHERE Name='Album'"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GalleryImages WHERE FileName='gone_ordered.jpg'"), 0);
    EXPECT_TRUE(view.hasEvent("All selected galleries are synchronized", Green))
        << view.eventTexts().join('\n').toStdString();

    // No order list from the service: nothing is deleted there, and the run
    // says why and waits to try again.
    const int id = image(g, "later.jpg");
    sql(QString("UPDATE GalleryImages SET ServerImageID=5020, SyncTime=1700000000, UpdateOperation=16, Deleted=1 "
                "WHERE ImageID=%1")
            .arg(id));
    emulator.command(QJsonObject{
        {"cmd", "put"},
        {"key", "images"},
        {"values", QJsonObject{{"5020", QJsonObject{{"gallery_id", 100}, {"name", "later.jpg"}, {"time", 1700000000},
                                                    {"flag", true}}}}}});
    emulator.clear();
    // The reply starts with "2" but a single tag follows. The run must treat such a list as
    // unreadable and not as one order, because acting on half a list could delete an image that an
    // order waits on.
    emulator.script("/c_GetOrderMissingImages.asp", {QJsonObject{{"lines", QJsonArray{"2", "5020"}}}});
    view.events.clear();
    load();
    run();
    EXPECT_TRUE(emulator.state().value("images").toObject().contains("5020"));
    EXPECT_TRUE(emulator.requestsTo("/c_DeleteGalleryImage.asp").isEmpty());
    EXPECT_EQ(controller->State(), WaitingTimer);
    bool said = false;
    for (const auto& e : view.events)
        said = said || (e.colour == Red && e.text.startsWith("Error: the orders could not be read from server"));
    EXPECT_TRUE(said) << view.eventTexts().join('\n').toStdString();
}

// The first half checks the grid as FillGrid lays it out from the catalogue. The second half feeds
// hand-made entries to GalleryStatusWord, which needs neither grid nor controller.
TEST_F(SyncControllerTest, FillGridShowsIconsWordsAndTheCurrentGallery)
{
    const int first = gallery("First", 100);
    const int second = gallery("Second");
    const int f = image(first, "f.jpg");
    const int s = image(first, "s.jpg");
    const int x = image(first, "x.jpg");
    const int d = image(first, "d.jpg");
    sql(QString("UPDATE GalleryImages SET ServerImageID=1, SyncTime=5, UpdateOperation=0 WHERE ImageID=%1").arg(s));
    sql(QString("UPDATE GalleryImages SET UpdateOperation=64, SyncTime=5 WHERE ImageID=%1").arg(x));
    sql(QString("UPDATE GalleryImages SET UpdateOperation=16 WHERE ImageID=%1").arg(d));
    image(second, "n.jpg");
    ASSERT_TRUE(m_db.LoadGalleries());
    (void)f;
    // Names the gallery to open and leaves the others unchecked. It is the second one on purpose:
    // if the first were used, a grid that simply opened its first row would pass.
    load(second, false);
    // Two gallery rows and five images: First in row 0 with its images in rows 1 to 4, Second in
    // row 5 with its image in row 6.
    ASSERT_EQ(view.rows.size(), 7u);
    EXPECT_EQ(view.rows[0].text, "First");
    EXPECT_EQ(view.rows[0].icon, 1);
    EXPECT_EQ(view.rows[0].status, "Partially SYNCed");
    EXPECT_FALSE(view.rows[0].checked);
    // In the order in which the images were added: not yet sent, synchronised, failed, deleted
    // locally.
    const int icons[] = {13, 14, 16, 6};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view.rows[1 + i].icon, icons[i]) << i;
    EXPECT_EQ(view.rows[5].text, "Second");
    EXPECT_EQ(view.rows[5].icon, 4);
    EXPECT_EQ(view.rows[5].status, "Exists locally");
    EXPECT_TRUE(view.rows[5].checked);
    EXPECT_EQ(view.openRow, 5);

    struct Word
    {
        std::vector<uint32_t> states;
        const char* word;
    };
    // A gallery without images has nothing left to do and counts as synchronised. A failed image
    // alone is no progress, so failed plus unsent still reads "Must be SYNCed"; one synchronised
    // image among others makes it partial. A later change to a synchronised image does not alter
    // the word.
    const Word words[] = {{{}, "SYNCed"},
                          {{ImageState_Synced}, "SYNCed"},
                          {{0}, "Must be SYNCed"},
                          {{ImageState_SyncFailed, 0}, "Must be SYNCed"},
                          {{ImageState_Synced, ImageState_SyncFailed}, "Partially SYNCed"},
                          {{ImageState_Synced | ImageState_Updated}, "SYNCed"}};
    for (const Word& w : words) {
        SyncGalleryEntry e;
        for (uint32_t st : w.states) {
            ImageStatusRecord r;
            r.ImageState = st;
            e.images.push_back(r);
        }
        EXPECT_EQ(SyncController::GalleryStatusWord(e), w.word);
    }
    SyncGalleryEntry deleted;
    // With no images the word would be "SYNCed", so this shows that the gallery's own state is
    // looked at before its images.
    deleted.state = GalleryState::DeletedLocally;
    EXPECT_EQ(SyncController::GalleryStatusWord(deleted), "Deleted locally");
}

// Follows one gallery through three runs: a failure that starts the timer, the retry that
// completes, and a run that finds nothing to do.
TEST_F(SyncControllerTest, ResultsDecideTheNextState)
{
    const int g = gallery("Run", 100);
    const int a = image(g, "a.jpg");
    const int b = image(g, "b.jpg");
    // Failure: the rest is dropped, the failed image waits for the timer.
    emulator.script(kUpload, {QJsonObject{{"status", 500}}});
    load();
    run();
    EXPECT_EQ(controller->State(), WaitingTimer);
    // 600000 milliseconds are the 10 minutes in the text below. The position equals the range
    // because no tick has passed yet.
    EXPECT_EQ(view.countdownRange, 600000);
    EXPECT_EQ(view.countdownPosition, 600000);
    EXPECT_EQ(view.countdownText, "ZEL will resume uploading in 10 min 0 second");
    EXPECT_EQ(row(g, a).syncState(), ImageState_SyncFailed);
    // b.jpg was not tried after a.jpg failed. The rest of the queue is dropped, so a service in
    // trouble is not asked again for each image.
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 1);
    EXPECT_TRUE(owner.files.IsEmpty());
    // While the run waits, the button stops the wait and closing is disabled; the user has to end
    // the run first.
    EXPECT_EQ(view.buttons->startStop.text, "Stop");
    EXPECT_EQ(view.buttons->close.enabled, false);

    // The timer's run uploads both and completes.
    controller->OnRetryTick();
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(view.hasEvent("Synchronization has been completed", Green));
    EXPECT_EQ(row(g, a).syncState(), ImageState_Synced);
    EXPECT_EQ(row(g, b).syncState(), ImageState_Synced);
    EXPECT_EQ(tagsOf(m_db.GetGalleryPath(g) + "/b.jpg"), std::vector<uint32_t>{uint32_t(row(g, b).ServerImageID)});
    EXPECT_TRUE(QFile::exists(m_db.GetGalleryPath(g) + "/$$$_ZEL_Directory.CSV"));
    EXPECT_EQ(view.buttons->startStop.text, "Start");

    // Nothing left: Start ends at once.
    view.events.clear();
    load();
    run();
    EXPECT_TRUE(view.hasEvent("All selected galleries are synchronized", Green));
    EXPECT_EQ(controller->State(), Stopped);
    // Over all three runs: the failed upload of a.jpg, then a.jpg and b.jpg in the retry. The last
    // run adds none.
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 3);
}

// A stop ends the upload on the wire; the pass's other jobs wait behind it
// in the uploader, or (past the first ones) still wait for their pending
// rows: none of them goes.
TEST_F(SyncControllerTest, StopEndsAHeldUploadAndNothingGoesTwice)
{
    // The reply is held far longer than the bound below: only the stop can
    // end the upload in time.
    VelmoraSettings account = emulatorAccount();
    // Two minutes of patience for a reply against the limit of 20 seconds checked below. If the
    // stop merely waited for the reply or its time-out, the test would fail by a wide margin.
    account.longRecv = 120000;
    server.SetSettings(account);
    server.SetLongSessionCount(2);
    std::vector<int> galleries;
    // With 3 images the whole queue is short; with 300 many jobs are still waiting for their
    // pending rows when the stop comes. Both kinds of waiting job have to be dropped.
    for (const int count : {3, 300}) {
        SCOPED_TRACE(count);
        const QString held = QString("one%1").arg(count);
        const int g = gallery(QString("Run %1").arg(count), 100 + count);
        galleries.push_back(g);
        std::vector<int> ids;
        // Padded to three digits, so that sorting by name gives the same order as the numbers and
        // the first image is the one being held.
        for (int i = 0; i < count; ++i)
            ids.push_back(image(g, QString("img%1.jpg").arg(i, 3, 10, QChar('0'))));
        const int a = ids[0];
        // The emulator's log and the owner's list go on growing through both passes, so the checks
        // compare with the counts taken here.
        const int uploadsBefore = int(emulator.requestsTo(kUpload).size());
        const int addedBefore = int(owner.everAdded.size());
        emulator.script(kUpload, {QJsonObject{{"hold", held}}});
        load();
        controller->OnStartStop();
        ASSERT_TRUE(emulator.waitHeld(held));
        // Stopped before any message of the run is handled: the jobs past
        // the first ones still wait for their rows.
        controller->OnStartStop();
        EXPECT_EQ(controller->State(), WaitingToStop);
        EXPECT_EQ(view.buttons->startStop.text, "Wait");
        EXPECT_EQ(view.buttons->startStop.enabled, false);
        QCoreApplication::processEvents();
        // The running upload's path is in transfer, so is its gallery.
        EXPECT_TRUE(owner.files.IsFolderInTransfer(m_db.GetGalleryPath(g)));
        // Close is refused meanwhile.
        m_boxes.clear();
        EXPECT_FALSE(controller->RequestClose());
        EXPECT_EQ(m_boxes.calls().size(), 1);
        QElapsedTimer clock;
        clock.start();
        settle();
        EXPECT_LT(clock.elapsed(), 20000) << "the stop waited for the held reply";
        EXPECT_EQ(controller->State(), Stopped);
        EXPECT_TRUE(view.hasEvent("Synchronization stopped by user", Red));
        // The service may hold the interrupted upload: the row stays pending.
        EXPECT_EQ(row(g, a).syncState(), ImageState_SyncFailed);
        // The stop is the user's, not a failure of the service: the row says
        // so, without the failure mark, and no event reads as an error.
        const SyncGalleryEntry* entry = nullptr;
        // Searched by number, since the second pass also has the first pass's gallery in the list.
        // The pointer leads into the controller's list and is not used after the next load().
        for (const auto& e : controller->Entries())
            if (e.galleryId == g)
                entry = &e;
        ASSERT_NE(entry, nullptr);
        int rowOfA = -1;
        // An image's grid row follows from its gallery's row and its place in the list: with the
        // gallery in row 4, the first image is in row 5.
        for (size_t i = 0; i < entry->images.size(); ++i)
            if (entry->images[i].ImageID == a)
                rowOfA = entry->row + 1 + int(i);
        EXPECT_EQ(view.cells.value({rowOfA, 1}), "Stopped by user.");
        // A cell without an icon gives -1, which passes as well. What matters is that the failure
        // mark is not there.
        EXPECT_NE(view.icons.value({rowOfA, 1}, -1), 19);
        for (const QString& line : view.eventTexts())
            EXPECT_FALSE(line.contains("Errno")) << line.toStdString();
        // The dropped images were never sent; their queued marks are gone,
        // from their rows too.
        EXPECT_EQ(int(emulator.requestsTo(kUpload).size()), uploadsBefore + 1);
        for (size_t i = 0; i < entry->images.size(); ++i) {
            EXPECT_EQ(entry->images[i].ImageState & ImageState_Queued, 0u);
            EXPECT_NE(view.icons.value({entry->row + 1 + int(i), 1}, -1), 11)
                << "row " << i << " still shows as queued";
        }
        EXPECT_TRUE(owner.files.IsEmpty());
        // Accepted while the emulator still holds the reply, which shows that the stopped run
        // depends on nothing from the service any more.
        EXPECT_TRUE(controller->RequestClose());
        emulator.release(held);

        // The next run finds the held upload on the service and sends the rest.
        load();
        run();
        EXPECT_EQ(controller->State(), Stopped);
        for (int id : ids)
            EXPECT_EQ(row(g, id).syncState(), ImageState_Synced) << id;
        // For 3 images: the held upload counts as one, the other two are sent now, which makes 3.
        // An extra request would mean the held image was sent again.
        EXPECT_EQ(int(emulator.requestsTo(kUpload).size()), uploadsBefore + count);
        EXPECT_TRUE(owner.files.IsEmpty());
        EXPECT_EQ(int(owner.everAdded.size()), addedBefore + count) << "the held one is not sent again";
        // Covers the galleries of both passes, so the second, larger run is also shown to have
        // left the first gallery intact.
        expectSyncedEverywhere(galleries);
    }
}

// The stop comes when there is no further image to drop, and the reply is released straight after
// it. Whether the reply or the interruption wins, the run must end as stopped by the user, and
// that stop must not carry over into the next run.
TEST_F(SyncControllerTest, StopDuringTheLastUploadEndsStoppedAndTheNextRunWorks)
{
    const int g = gallery("Run", 100);
    image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"hold", "last"}}});
    load();
    controller->OnStartStop();
    ASSERT_TRUE(emulator.waitHeld("last"));
    controller->OnStartStop();
    emulator.release("last");
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(view.hasEvent("Synchronization stopped by user", Red));

    const int b = image(g, "b.jpg");
    view.events.clear();
    load();
    run();
    EXPECT_EQ(row(g, b).syncState(), ImageState_Synced);
    EXPECT_FALSE(view.hasEvent("Synchronization stopped by user", Red));
    EXPECT_TRUE(view.hasEvent("Synchronization has been completed", Green));
}

// In contrast to a running upload, a waiting run has nothing to interrupt: the stop takes effect
// within the call, without passing through WaitingToStop. Closing afterwards clears all that the
// dialog showed.
TEST_F(SyncControllerTest, WaitingTimerStopsAtOnceAndCloseEmptiesEverything)
{
    const int g = gallery("Run", 100);
    image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"status", 500}}});
    load();
    run();
    ASSERT_EQ(controller->State(), WaitingTimer);
    m_boxes.clear();
    EXPECT_FALSE(controller->RequestClose());
    ASSERT_EQ(m_boxes.calls().size(), 1);
    EXPECT_EQ(m_boxes.calls()[0].text, "There is active upload session or waitable timer. Please stop it, then close.");
    // No settle() follows, so the state, the timer and the countdown must already be right when
    // the call returns.
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_FALSE(controller->IsTimerActive());
    EXPECT_FALSE(view.countdownShown);
    EXPECT_EQ(view.events.last().text, "Stopped by user");
    // A path that no run has added. Close must empty the list of files in transfer completely, not
    // just take out what it put in.
    owner.files.Add("/somewhere/x.jpg");
    EXPECT_TRUE(controller->RequestClose());
    EXPECT_TRUE(controller->Entries().empty());
    EXPECT_TRUE(view.rows.empty());
    EXPECT_TRUE(view.events.isEmpty());
    EXPECT_TRUE(owner.files.IsEmpty());
}

// One image that can't succeed must not keep the others from going. After the allowed number of
// tries it is left out, the run finishes with the rest and names it at the end, and the next run
// gives it a new chance.
TEST_F(SyncControllerTest, AlwaysFailingImageIsSetAsideAndTheOthersGoOn)
{
    const int g = gallery("Run", 100);
    const int a = image(g, "a.jpg");
    const int bad = image(g, "bad.jpg");
    const int c = image(g, "c.jpg");
    const int d = image(g, "d.jpg");
    // The failure is tied to the file name and not to the next request, so bad.jpg is refused
    // however often and in whatever order it is sent.
    emulator.set({{"fail_names", QJsonObject{{"bad.jpg", 500}}}});
    // Two failed uploads are the limit for one image in a run; the count of uploads for bad.jpg
    // and the text of the event below both follow from it.
    settings.retryCount = 2;
    load();
    ASSERT_TRUE(runToCompletion(10));
    for (int id : {a, c, d})
        EXPECT_EQ(row(g, id).syncState(), ImageState_Synced) << id;
    EXPECT_EQ(row(g, bad).syncState(), ImageState_SyncFailed);
    EXPECT_TRUE(tagsOf(m_db.GetGalleryPath(g) + "/bad.jpg").empty());
    // The image is the last part of an upload. The slash in front of the name keeps a file whose
    // name merely ends in the same letters from being counted.
    const auto uploadsOf = [&](const QString& name) {
        int n = 0;
        for (const auto& r : emulator.requestsTo(kUpload))
            n += r.toObject().value("parts").toArray().last().toObject().value("filename").toString().endsWith("/" + name);
        return n;
    };
    EXPECT_EQ(uploadsOf("bad.jpg"), 2);
    // Its row says why; an event sets it aside, the run's end names it.
    EXPECT_TRUE(view.cells.value({2, 1}).startsWith("The service answered with HTTP status 500."));
    EXPECT_EQ(controller->SetAsideImages(), QStringList{"bad.jpg"});
    const QStringList events = view.eventTexts();
    // The caret ties the match to the start of the event, and the size of 1 means it is reported
    // once, when the image is set aside, and not after each failure.
    EXPECT_EQ(events.filter(QRegularExpression("^Image bad.jpg is set aside until the next synchronization: 2 failed "
                                               "uploads, the last: The service answered with HTTP status 500\\.")).size(),
              1);
    // The run left one out: it does not end green.
    EXPECT_FALSE(view.hasEvent("Synchronization has been completed", Green));
    EXPECT_EQ(view.eventTexts().last(), "Not synchronized in this run (tried again by the next one): bad.jpg");
    EXPECT_TRUE(view.hasEvent("Not synchronized in this run (tried again by the next one): bad.jpg", Red));

    // The next run tries it again, and only it.
    emulator.set({{"fail_names", QJsonObject{}}});
    ASSERT_TRUE(runToCompletion(10));
    EXPECT_EQ(uploadsOf("bad.jpg"), 3);
    EXPECT_EQ(row(g, bad).syncState(), ImageState_Synced);
    // The first run made two tries of bad.jpg and one upload each of a, c and d, which is 5; the
    // second run adds the single upload of bad.jpg.
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 6);
    EXPECT_TRUE(controller->SetAsideImages().isEmpty());
}

TEST_F(SyncControllerTest, RefusedUploadNamesItsStatusInRowEventAndLog)
{
    zel::test::TempFolder logs;
    // The log settings apply to the whole process, so the test starts a log in its own temporary
    // folder and switches logging off again before its main checks.
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", logs.path() + '/');
    const int g = gallery("Run", 100);
    image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"status", 500}}});
    load();
    run();
    QFile file(zel::trace::logFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);

    ASSERT_EQ(controller->State(), WaitingTimer);
    const QString status = "The service answered with HTTP status 500.";
    EXPECT_TRUE(view.cells.value({1, 1}).startsWith(status)) << view.cells.value({1, 1}).toStdString();
    // Exactly one event carries the status. It is a reason the user can act on, so it has to
    // appear, but repeating it would suggest more than one failure.
    EXPECT_EQ(view.eventTexts().filter(status).size(), 1);
    EXPECT_FALSE(view.eventTexts().contains("No errors."));
    EXPECT_TRUE(log.contains(status)) << log.toStdString();
}

// Three files that have an image's name but can't be read as one: an empty file, a text, and a
// photo cut short. They must be set aside without being sent or altered, and the ten real photos
// must go through as usual.
TEST_F(SyncControllerTest, FilesThatAreNoImagesAreNotSynchronized)
{
    // Thumbnails made as the program makes them.
    server.SetThumbnailMaker([](const QString& path, QSize size, int) { return Create_TN_Memory(path, size, -1); });
    const int g = gallery("Studio", 100);
    std::vector<int> photos;
    for (int i = 0; i < 10; ++i)
        photos.push_back(image(g, QString("photo%1.jpg").arg(i)));
    const QString folder = m_db.GetGalleryPath(g);
    // A camera photo cut short still holds its header and EXIF stamp.
    const std::pair<const char*, QByteArray> bad[] = {{"bad0.jpg", QByteArray()},
                                                      {"text.jpg", QByteArray("Shopping list\nmilk\n")},
                                                      {"cut.jpg", cameraJpeg().left(20 * 1024)}};
    std::vector<int> badIds;
    for (const auto& [name, bytes] : bad) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Entered in the catalogue just like a real photo, with its true size, so that nothing but
        // the file's content can give it away.
        ASSERT_TRUE(m_db.AddOrUpdateImage(g, name, 1700000000, int(bytes.size())));
        badIds.push_back(int(scalar(QString("SELECT ImageID FROM GalleryImages WHERE FileName='%1'").arg(name))));
    }
    load();
    run();
    // Stopped and not WaitingTimer: an unreadable file is no failure of the service, and waiting
    // would not change it.
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 10);
    for (int id : photos)
        EXPECT_EQ(row(g, id).syncState(), ImageState_Synced) << id;
    // Row 0 is the gallery and rows 1 to 10 are the photos, so the three bad files are expected in
    // rows 11, 12 and 13.
    for (size_t i = 0; i < badIds.size(); ++i) {
        SCOPED_TRACE(bad[i].first);
        QFile f(folder + "/" + bad[i].first);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bad[i].second); // no tag appended
        // 0 means neither sent nor failed. The image stays as new as it was, so a later run looks
        // at the file again.
        EXPECT_EQ(row(g, badIds[i]).syncState(), 0);
        // Rows follow the catalogue's order: photos first, then these.
        EXPECT_EQ(view.cells.value({int(1 + photos.size() + i), 1}), CVelmoraServer::NoThumbnailText());
        EXPECT_TRUE(view.eventTexts().contains(QString("Image %1 is set aside until the next synchronization: %2")
                                                   .arg(bad[i].first, CVelmoraServer::NoThumbnailText())));
    }
    EXPECT_FALSE(view.hasEvent("All selected galleries are synchronized", Green) ||
                 view.hasEvent("Synchronization has been completed", Green));
    EXPECT_TRUE(
        view.hasEvent("Not synchronized in this run (tried again by the next one): bad0.jpg, text.jpg, cut.jpg", Red));
}

// A file name alone is clear as long as the run covers one gallery. With more than one, the same
// name can occur twice, so each is written as gallery/name.
TEST_F(SyncControllerTest, TheClosingLineNamesTheGalleryWhenTheRunSpansMoreThanOne)
{
    // Thumbnails made as the program makes them: a cut-short photo has none.
    server.SetThumbnailMaker([](const QString& path, QSize size, int) { return Create_TN_Memory(path, size, -1); });
    const QByteArray cut = cameraJpeg().left(20 * 1024);
    struct Gallery
    {
        QString name;
        QStringList unreadable; // set aside by the run
        QStringList photos;     // synchronised
    };
    struct Row
    {
        const char* what;
        std::vector<Gallery> galleries;
        QString names;
    };
    // In the last row just one gallery has a file left out, yet its name is still given: what
    // counts is how many galleries the run covers, not how many of them have leftovers.
    const Row rows[] = {
        {"one gallery", {{"Solo", {"cut.jpg", "notes_1.jpg"}, {"a.jpg"}}}, "cut.jpg, notes_1.jpg"},
        {"two galleries, the same name in both",
         {{"Set A", {"cut.jpg"}, {"a.jpg"}}, {"Set B", {"cut.jpg", "notes_2.jpg"}, {}}},
         "Set A/cut.jpg, Set B/cut.jpg, Set B/notes_2.jpg"},
        {"two galleries, one of them whole", {{"Set C", {"cut.jpg"}, {}}, {"Set D", {}, {"b.jpg"}}}, "Set C/cut.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sql("DELETE FROM Galleries");
        sql("DELETE FROM GalleryImages");
        ASSERT_TRUE(m_db.LoadGalleries());
        view.events.clear();
        // Service numbers start again at 400 for each row, which is possible because the catalogue
        // has been emptied before.
        int serverId = 400;
        for (const Gallery& g : row.galleries) {
            const int id = gallery(g.name, serverId++);
            for (const QString& name : g.photos)
                image(id, name);
            for (const QString& name : g.unreadable) {
                QFile f(m_db.GetGalleryPath(id) + "/" + name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(cut);
                f.close();
                ASSERT_TRUE(m_db.AddOrUpdateImage(id, name, 1700000000, int(cut.size())));
            }
        }
        load();
        run();
        EXPECT_EQ(controller->State(), Stopped);
        const QString line = "Not synchronized in this run (tried again by the next one): " + row.names;
        EXPECT_TRUE(view.hasEvent(line, Red)) << view.eventTexts().join('\n').toStdString();
    }
}

// Each photo of a synchronisation is decoded once: both renditions come from
// that decode. A full-size upload's check of a photo asked again before each
// try is answered by the verdict kept for the unchanged file.
TEST_F(SyncControllerTest, EachPhotoIsDecodedOncePerRun)
{
    // The program's own thumbnails, not the fixture's stand-in.
    CVelmoraServer own;
    // A second server object without the fixture's replacement for thumbnails. It needs its own
    // account and address, as it shares nothing with the fixture's server.
    own.SetSettings(zel::test::emulatorAccount());
    own.SetBaseUrl(emulator.host());
    const int g = gallery("Studio", 100);
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        const QString name = QString("photo%1.jpg").arg(i);
        paths << m_db.GetGalleryPath(g) + "/" + name;
        QFile f(paths.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Widths of 640, 656 and 672 make the three files differ, so a verdict kept for one can't
        // pass for another.
        f.write(cameraJpeg(640 + 16 * i, 480));
        // Photos taken an hour ago, as a studio's are when they are uploaded.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        f.close();
        ASSERT_TRUE(m_db.AddOrUpdateImage(g, name, 1700000000, int(f.size())));
    }
    // The full-size upload's check before each of three tries.
    quint64 before = zel::imaging::decodeCount();
    for (int attempt = 0; attempt < 3; ++attempt)
        for (const QString& path : paths)
            EXPECT_TRUE(own.CanMakeThumbnail(path)) << path.toStdString();
    // Nine checks but three decodes. The counter belongs to the whole process and is never reset
    // here, so just the difference from the value noted before says anything.
    EXPECT_EQ(zel::imaging::decodeCount() - before, 3u) << "three photos each checked three times";

    // Built by hand because this controller must use the other server. The order matters: the
    // catalogue first reports its galleries to the controller, the grid is then laid out from
    // them, and only rows that exist can be checked.
    controller = std::make_unique<SyncController>(m_db, own, owner, view, settings);
    ASSERT_TRUE(m_db.ReportGalleryStates(*controller));
    controller->FillGrid(0);
    controller->SelectAllGalleries(true);
    // Noted again after the preparations, so the decodes of the checks above are not added to
    // those of the run.
    before = zel::imaging::decodeCount();
    run();
    EXPECT_EQ(controller->State(), Stopped);
    const QJsonArray uploads = emulator.requestsTo(kUpload);
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(zel::imaging::decodeCount() - before, 3u) << "each photo once for both renditions";
    // The controller goes before the server it uses.
    controller->Shutdown();
    controller.reset();
}

// Quotes and backslashes in a path have a meaning in an upload's headers and must arrive
// unchanged. A line break can't be carried there at all, so such an image is set aside and not
// sent.
TEST_F(SyncControllerTest, PathsWithQuotesAreSentAndPathsWithLineBreaksAreNot)
{
    const int g = gallery("Studio", 100);
    const int quoted = image(g, "say \"cheese\" \\ smile.jpg");
    // Sent as it stands, the name would end its header line after "two" and let the rest be read
    // as a header of its own.
    const int broken = image(g, "two\nX-Added: yes.jpg");
    const QString folder = m_db.GetGalleryPath(g);
    load();
    run();
    EXPECT_EQ(controller->State(), Stopped);
    const QJsonArray uploads = emulator.requestsTo(kUpload);
    ASSERT_EQ(uploads.size(), 1);
    // The service reads back the path as it is.
    const QJsonArray parts = uploads[0].toObject().value("parts").toArray();
    EXPECT_EQ(parts.size(), 10);
    // Compared with the full local path, character by character, so both a lost backslash and one
    // added for escaping would show.
    EXPECT_EQ(parts.last().toObject().value("filename").toString(), folder + "/say \"cheese\" \\ smile.jpg");
    EXPECT_EQ(parts.last().toObject().value("content_type").toString(), "image/pjpeg");
    EXPECT_EQ(row(g, quoted).syncState(), ImageState_Synced);

    EXPECT_EQ(row(g, broken).syncState(), 0);
    EXPECT_TRUE(tagsOf(folder + "/two\nX-Added: yes.jpg").empty());
    EXPECT_EQ(view.cells.value({2, 1}), CVelmoraServer::UnsendableNameText());
}

TEST_F(SyncControllerTest, EachRunReadsTheSettingsOfTheMoment)
{
    const int g = gallery("Run", 100);
    image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"status", 500}}});
    // Gives the controller a function in place of a fixed set of settings. It returns the
    // fixture's settings as they are at the time of the call, which lets a change made after
    // construction reach the run.
    controller = std::make_unique<SyncController>(m_db, server, owner, view, [this] { return settings; });
    ASSERT_TRUE(m_db.ReportGalleryStates(*controller));
    controller->FillGrid(0);
    controller->SelectAllGalleries(true);
    // Changed in the time-outs dialog while the run waits.
    settings.shortUserDelay = 30000;
    // Changed after the controller was built but before the run, so the values below can come only
    // from settings read at a later moment.
    settings.timerPeriod = 250;
    run();
    ASSERT_EQ(controller->State(), WaitingTimer);
    EXPECT_EQ(controller->Countdown().Length(), 30000);
    EXPECT_EQ(controller->Countdown().Period(), 250);
    // 30000 milliseconds are shorter than a minute, so the text leaves the minutes out, unlike the
    // "10 min 0 second" of the longer wait.
    EXPECT_EQ(view.countdownText, "ZEL will resume uploading in 30 second");
}

// Writing the directory file after each image would cost more and more as a gallery grows. The
// test allows a number of rewrites that depends on the time the run took and not on the number of
// images.
TEST_F(SyncControllerTest, ARunRewritesTheDirectoryFileAtMostOnceASecond)
{
    constexpr int kImages = 40;
    const int g = gallery("Run", 100);
    for (int i = 0; i < kImages; ++i)
        image(g, QString("img%1.jpg").arg(i, 3, 10, QChar('0')));
    load();
    // Created after load(), so that rewrites made while the gallery was being set up are not
    // counted against the run.
    DirectoryFileWrites writes(m_db.GetGalleryPath(g));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(runToCompletion(10));
    // Whole seconds, rounded down: a run of 3.7 seconds gives 3, and with it a limit of 5
    // rewrites.
    const qint64 seconds = clock.elapsed() / 1000;
    // Without all 40 uploads the limit would prove little, since a run that broke off early would
    // also write the file seldom.
    ASSERT_EQ(emulator.requestsTo(kUpload).size(), kImages);
    const int written = writes.take();
    EXPECT_GE(written, 1) << "the run's end writes the file";
    EXPECT_LE(written, 2 + seconds) << "one rewrite at the first upload, one a second after, and one at the end, "
                                       "not one an upload";
    expectSyncedEverywhere({g});
}

// Rewrites of the directory file may be put off during a run, so each way a run can end has to
// catch up on them. Four endings are played on the same scene, and each time the file must match
// the catalogue and the folder as they are at that moment.
TEST_F(SyncControllerTest, EveryEndingOfARunLeavesTheDirectoryFileTrue)
{
    // One session sends the uploads one after another. That makes the scripted replies fall in
    // order: the first image is done while the second is held.
    server.SetLongSessionCount(1);
    struct Ending
    {
        const char* what;
        QJsonArray uploads; // what the service does with the run's uploads
        std::function<void(const QString& held)> end;
        // For the closed dialog there is no state to compare, as the controller has been shut down
        // by then.
        std::optional<UploadState> after; // none: the controller is gone
    };
    // The labels h0 to h3 have to follow the order of the rows, because the loop works out the
    // label it waits for from its own counter.
    const std::vector<Ending> endings = {
        {"completed", {QJsonObject{{"normal", true}}, QJsonObject{{"hold", "h0"}}},
         [&](const QString& held) {
             emulator.release(held);
             settle();
         },
         Stopped},
        {"stopped", {QJsonObject{{"normal", true}}, QJsonObject{{"hold", "h1"}}},
         [&](const QString& held) {
             controller->OnStartStop();
             emulator.release(held);
             settle();
         },
         Stopped},
        {"failed", {QJsonObject{{"normal", true}}, QJsonObject{{"hold", "h2"}}, QJsonObject{{"status", 500}}},
         [&](const QString& held) {
             // Letting the held upload through brings the third one, which is answered with status
             // 500. The failure thus comes after two images have already succeeded.
             emulator.release(held);
             settle();
         },
         WaitingTimer},
        {"the dialog closed", {QJsonObject{{"normal", true}}, QJsonObject{{"hold", "h3"}}},
         [&](const QString& held) {
             // Shutdown comes before the release and no events are pumped after it, so the file
             // has to be written by the time Shutdown returns.
             controller->Shutdown();
             emulator.release(held);
         },
         std::nullopt},
    };
    int n = 0;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        const QString held = QString("h%1").arg(n);
        const int serverId = 100 + n;
        const int g = gallery(QString("Run %1").arg(n), serverId);
        ++n;
        // Synchronised before, and changed behind the program's back while
        // the run goes on.
        const int old = image(g, "old.jpg");
        // Takes the existing row and fills in what a finished synchronisation would have left, so
        // the run has no reason to send old.jpg and its line in the directory file changes for no
        // other cause than the edit below.
        ImageStatusRecord r = row(g, old);
        r.ImageState = ImageState_Synced;
        r.ServerGalleryID = serverId;
        r.ServerImageID = 4000 + serverId;
        r.SyncTime = r.StatusTime = 1700000000;
        ASSERT_TRUE(m_db.UpdateImageState(r, 3));
        const int a = image(g, "a.jpg");
        image(g, "b.jpg");
        image(g, "c.jpg");
        emulator.script(kUpload, ending.uploads);
        load();
        // The galleries of earlier passes are still in the catalogue. Taking their check marks
        // away keeps their leftover images from using up the replies scripted for this one.
        for (const auto& entry : controller->Entries())
            if (entry.galleryId != g && entry.row >= 0)
                view.SetRowChecked(entry.row, false);
        controller->OnStartStop();
        ASSERT_TRUE(emulator.waitHeld(held));
        QElapsedTimer clock;
        clock.start();
        // Waits until the result of the first upload has been handled, which is when a rewrite
        // becomes due. The limit of 30 seconds makes a run that hangs fail the test instead of
        // blocking it.
        while (row(g, a).syncState() != ImageState_Synced && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(row(g, a).syncState(), ImageState_Synced);
        {
            // The inner block closes the file before the ending is played, so the 100 added bytes
            // are on disk when the run looks at its size.
            QFile changed(m_db.GetGalleryPath(g) + "/old.jpg");
            ASSERT_TRUE(changed.open(QIODevice::Append));
            changed.write(QByteArray(100, 'x'));
        }
        ending.end(held);
        if (ending.after) {
            EXPECT_EQ(controller->State(), *ending.after);
        }

        QFile file(m_db.GetGalleryPath(g) + "/$$$_ZEL_Directory.CSV");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        // The line must show the size including the 100 bytes added during the run. A file written
        // from what was known at the start would still have the old size.
        EXPECT_TRUE(written.contains(QByteArray::number(tinyJpeg().size() + 100) + " bytes"));
        // A fresh rewrite serves as the yardstick. If it gives the same bytes, the run's ending
        // had left nothing out and nothing outdated.
        ASSERT_TRUE(m_db.WriteDirectoryFile(g));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(written, file.readAll());
        // For the last ending this is the second Shutdown of the same controller, so the call has
        // to bear being repeated.
        controller->Shutdown();
        controller.reset();
    }
}
