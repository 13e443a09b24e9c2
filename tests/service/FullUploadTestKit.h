/*
 * Runs a FullUploadController against a real catalogue and the service emulator, with a view and
 * an owner that record its calls. A test first creates rows and files with gallery() and image()
 * or syncedImage(), then calls make(), hands over images with add() and starts them with run().
 * run() pumps the event loop until the uploads are done, and the test then compares what view,
 * owner, catalogue and emulator hold. The controller must exist before add(), run() or settle() is
 * called.
 */
#pragma once

// The pieces the full-size upload tests share: a view that records what the
// controller shows, and a catalogue with galleries and image files, run
// against the emulator.

#include "service/client/VelmoraServer.h"
#include "service/upload/FullUploadController.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/service/SyncTestKit.h"

// Qt
#include <QSet>

namespace zel::test {

struct FullEvent
{
    QString text;
    std::uint32_t colour = 0;
    int record = -1;
};

// Besides recording, it lets a test steer the controller: answerForce answers the retry question,
// cellVisible decides which progress cells count as visible, and onEvent runs code in the middle
// of an upload. Rows are reached through at(), so a row number out of range throws instead of
// touching foreign memory.
class RecordingFullView : public IFullUploadView
{
public:
    struct Row
    {
        QString folder, file, text;
        int icon = 0;
        bool progress = false, progressShown = false;
        int range = 0, position = 0;
    };
    std::vector<Row> rows;
    QList<FullEvent> events;
    QStringList history; // every event text, kept when the events are cleared
    QStringList statuses;
    QList<int> clearedColours;
    // Empty until the first SetButtons call, so a test can tell "never set" from "all off".
    std::optional<zel::transfer::UploadButtons> buttons;
    bool countdownShown = false;
    bool visible = false;
    int closed = 0;
    bool answerForce = false;
    QStringList forceQuestions;
    std::function<void(const FullEvent&)> onEvent;
    std::function<bool(int)> cellVisible = [](int) { return true; };

    void AddRow(const QString& folder, const QString& file, int icon, const QString& status) override
    {
        // Filled by position: the order must match the fields of Row, and the progress fields keep
        // their defaults.
        rows.push_back({folder, file, status, icon});
    }
    void ClearRows() override { rows.clear(); }
    void SetRowText(int row, const QString& text) override { rows.at(row).text = text; }
    void SetRowIcon(int row, int icon) override { rows.at(row).icon = icon; }
    void ShowRow(int) override {}
    void CreateProgress(int row, int range) override
    {
        // progress says that a bar exists, progressShown that it is on view. ShowProgress changes
        // only the second, so a hidden bar can be told from a destroyed one.
        rows.at(row).progress = rows.at(row).progressShown = true;
        rows.at(row).range = range;
    }
    bool IsProgressCellVisible(int row) override { return cellVisible(row); }
    void ShowProgress(int row, bool show) override { rows.at(row).progressShown = show; }
    void SetProgress(int row, int position, const QString& text) override
    {
        rows.at(row).position = position;
        rows.at(row).text = text;
    }
    void DestroyProgress(int row) override { rows.at(row).progress = rows.at(row).progressShown = false; }
    void AddEvent(const QString& text, std::uint32_t colour, int record) override
    {
        events.append({text, colour, record});
        history << text;
        // Called after the event is stored and from inside the controller's own call. The
        // reference points into events, so a hook must not use it once events has been added to or
        // cleared.
        if (onEvent)
            onEvent(events.back());
    }
    void ClearEventColour(int record) override { clearedColours << record; }
    void ClearEvents() override { events.clear(); }
    void SetStatusText(const QString& text) override { statuses << text; }
    void ShowCountdown(int, int, const QString&) override { countdownShown = true; }
    void HideCountdown() override { countdownShown = false; }
    void SetButtons(const zel::transfer::UploadButtons& b) override { buttons = b; }
    bool AskForceRetry(const QString& text) override
    {
        forceQuestions << text;
        return answerForce;
    }
    bool IsWindowVisible() const override { return visible; }
    void CloseWindow() override { ++closed; }

    bool hasEvent(const QString& text, std::uint32_t colour) const
    {
        for (const auto& e : events)
            if (e.text == text && e.colour == colour)
                return true;
        return false;
    }
    QStringList eventTexts() const
    {
        QStringList out;
        for (const auto& e : events)
            out << e.text;
        return out;
    }
};

// An owner that also keeps the most files it ever held at once.
class CountingOwner : public FakeOwner
{
public:
    using FakeOwner::FakeOwner;
    int most = 0;
    QList<int> redrawn;
    void AddFileInTransfer(const QString& path) override
    {
        FakeOwner::AddFileInTransfer(path);
        // Measured after the base class has taken the path in. Two files added, one removed and
        // another added give 2, not 3.
        most = std::max(most, int(files.Paths().size()));
    }
    void RedrawOrderImage(const ImageStatusRecord& r) override { redrawn << r.ImageID; }
};

class FullUploadFixture : public CatalogueFixture
{
public:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        // An ASSERT, since without a running emulator there is no port to put into the settings
        // below.
        ASSERT_TRUE(emulator.isRunning());
        server.SetSettings(zel::test::emulatorAccount());
        // The stand-ins of a given size are bytes, not images: they count
        // as photos. Every other file is judged as the program judges it.
        server.SetThumbnailMaker([this](const QString& path, QSize size, int) {
            // Looks into standIns at the time of the call, so files that image() creates after
            // SetUp are covered too.
            return standIns.contains(path) ? QByteArray("JPEG") : Create_TN_Memory(path, size, -1);
        });
        settings.velmoraUrl = emulator.host();
        settings.timerPeriod = 600000;
        settings.fsiUploadDelay = 600000;
        settings.chunkSize = 65536;
        settings.connectTimeout = 2000;
        settings.longSessions = 2;
    }

    // The controller works on the server, the owner and the view, so it goes while they still
    // exist.
    void TearDown() override { controller.reset(); }

    int gallery(const QString& name, int serverId = 0)
    {
        const int id = addGallery(name);
        // With serverId 0 the gallery stays local. Otherwise both sides learn of it: the catalogue
        // gets the server id, the emulator the gallery.
        if (serverId > 0) {
            EXPECT_TRUE(m_db.SetServerGalleryID(id, serverId));
            // Gathered over all calls, so the emulator is sent every service gallery made so far
            // and not just the new one.
            serviceGalleries[QString::number(serverId)] = QJsonObject{{"name", name}};
            emulator.set({{"galleries", serviceGalleries}});
        }
        return id;
    }

    // An image file of `size` bytes (0: a tiny JPEG) and its row.
    int image(int galleryId, const QString& name, qint64 size = 0)
    {
        const QString path = m_db.GetGalleryPath(galleryId) + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        if (size == 0) {
            f.write(tinyJpeg());
        } else {
            f.write(QByteArray(size, 'x'));
            // The thumbnail maker compares whole paths, and record() builds FullPath from the same
            // parts, so the two match.
            standIns << path;
        }
        // Closed before the size is read, so that buffered bytes are written and the row gets the
        // full length.
        f.close();
        EXPECT_TRUE(m_db.AddOrUpdateImage(galleryId, name, 1700000000, int(f.size())));
        // Reads back the id of the new row. The name goes into the statement as it is and must not
        // contain a single quote.
        return static_cast<int>(scalar(QString("SELECT ImageID FROM GalleryImages WHERE GalleryID=%1 AND FileName='%2'")
                                           .arg(galleryId)
                                           .arg(name)));
    }

    // An image as synchronisation leaves it: on the service (server image
    // 5100 + its id), ready for its full size.
    int syncedImage(int galleryId, const QString& name, qint64 size = 0)
    {
        const int id = image(galleryId, name, size);
        // Image 7, for example, becomes server image 5107, so a test can work out the server id
        // from the local one.
        sql(QString("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=1700000000 WHERE ImageID=%2")
                .arg(5100 + id)
                .arg(id));
        return id;
    }

    void sql(const QString& statement)
    {
        auto conn = raw();
        EXPECT_TRUE(conn->exec(statement)) << statement.toStdString() << ": " << conn->lastError().toStdString();
    }

    // The record as the launcher gives it: the row's state, the file's path and size.
    ImageStatusRecord record(int galleryId, int imageId)
    {
        // Both ids are set before GetImageState, which has nothing else to find the row by.
        ImageStatusRecord r;
        r.GalleryID = galleryId;
        r.ImageID = imageId;
        EXPECT_TRUE(m_db.GetImageState(r));
        // Holds the query for the file name, not the name itself.
        const QString name = QString("SELECT FileName FROM GalleryImages WHERE GalleryID=%1 AND ImageID=%2")
                                 .arg(galleryId)
                                 .arg(imageId);
        auto conn = raw();
        auto q = conn->prepare(name);
        if (q.next())
            r.FullPath = m_db.GetGalleryPath(galleryId) + "/" + q.toText(0);
        // Taken from the disk and not from the row, so a file changed after it was catalogued is
        // handed over with its present size.
        r.FileSize = QFileInfo(r.FullPath).size();
        return r;
    }

    void make()
    {
        // On a second call the new controller is built before the old one is destroyed.
        controller = std::make_unique<FullUploadController>(m_db, server, owner, view, settings);
    }

    void add(int galleryId, int imageId) { controller->AddImage(record(galleryId, imageId)); }

    // Delivers posted messages until no upload runs (up to 30 s).
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents();
            const auto s = controller->State();
            // No active job is not enough: a running controller may be between two files. A paused
            // one also counts as unfinished and keeps the loop going up to the limit. Reaching the
            // limit does not fail the test by itself, so the checks that follow have to notice.
            if (controller->ActiveJobs() == 0 && s != zel::transfer::Running && s != zel::transfer::WaitingToStop &&
                s != zel::transfer::Paused)
                break;
            QThread::msleep(2);
        }
    }

    void run()
    {
        controller->OnStartStop();
        settle();
    }

    ServiceEmulator emulator;
    QJsonObject serviceGalleries;
    CVelmoraServer server;
    QSet<QString> standIns; // files of 'x' bytes that stand for photos
    FullUploadSettings settings;
    RecordingFullView view;
    CountingOwner owner{m_db};
    // Declared last and so destroyed first, before the members it was built with.
    std::unique_ptr<FullUploadController> controller;
};

} // namespace zel::test
