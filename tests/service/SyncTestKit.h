/*
 * Sets up one synchronisation run end to end and checks what it leaves behind. SyncFixture wires a
 * service client, a recording view and a file owner to a SyncController over one catalogue, with
 * the client pointed at the emulator. A test first creates galleries and images, then calls load,
 * which builds the controller from the catalogue as it stands, and then run or runToCompletion,
 * which start it and deliver posted results until it comes to rest. The view and the owner keep
 * what the controller told them for the test to read, and expectSyncedEverywhere compares service,
 * catalogue and disk after a finished run.
 */
#pragma once

// The pieces the synchronisation tests share: a view that records what the
// controller shows, an owner that keeps the files in transfer, and a
// catalogue with galleries and image files, run against the emulator.

#include "service/client/VelmoraServer.h"
#include "store/thumbs/UploadTag.h"
#include "service/sync/SyncController.h"
#include "service/transfer/TransferOwner.h"
#include "tests/service/EmulatorAccount.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/store/db/CatalogueFixture.h"

// Qt
#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QThread>

// System
#include <optional>

namespace zel::test {

// A small real JPEG, so that reading an image's size stays cheap.
inline QByteArray tinyJpeg()
{
    // Encoded on the first call and kept, so writing hundreds of image files costs one JPEG
    // encoding. The function is inline, so all sources that include it share this one array.
    static const QByteArray bytes = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return out;
    }();
    return bytes;
}

struct RecordedEvent
{
    QString text;
    SyncEventColour colour = SyncEventColour::None;
};

// Stands in for the window. Rows, checks, cells, icons, buttons and the countdown hold only the
// latest value, while events and statuses are kept as a history in the order they came.
class RecordingView : public ISyncView
{
public:
    std::vector<SyncGridRow> rows;
    // -1 means SetRows has not been called yet.
    int openRow = -1;
    QMap<int, bool> checks;
    // Keyed by row and then column; a later text for the same cell replaces the earlier one, so
    // only the final text can be checked.
    QMap<QPair<int, int>, QString> cells;
    QMap<QPair<int, int>, int> icons;
    QList<RecordedEvent> events;
    QStringList statuses;
    // Stays empty until the first SetButtons, so a test can tell buttons never set from buttons
    // that are all off.
    std::optional<zel::transfer::UploadButtons> buttons;
    bool countdownShown = false;
    int countdownRange = 0, countdownPosition = 0;
    QString countdownText;

    void SetRows(const std::vector<SyncGridRow>& r, int open) override
    {
        rows = r;
        openRow = open;
        // Old checks are keyed by row number and would attach themselves to other galleries in the
        // new grid, so they go before the new ones are entered. Only rows with a check box get an
        // entry.
        checks.clear();
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i].checkBox)
                checks[int(i)] = r[i].checked;
    }
    void ClearRows() override
    {
        rows.clear();
        checks.clear();
        cells.clear();
        icons.clear();
    }
    // A row without an entry, such as one without a check box, reads as unchecked.
    bool IsRowChecked(int row) const override { return checks.value(row, false); }
    void SetRowChecked(int row, bool c) override { checks[row] = c; }
    void SetCellText(int row, int column, const QString& t) override { cells[{row, column}] = t; }
    void SetCellIcon(int row, int column, int icon) override { icons[{row, column}] = icon; }
    void ShowImageRow(int, int) override {}
    void AddEvent(const QString& t, SyncEventColour c) override { events.append({t, c}); }
    void ClearEvents() override { events.clear(); }
    void SetStatusText(const QString& t) override { statuses.append(t); }
    void ShowCountdown(int range, int position, const QString& t) override
    {
        countdownShown = true;
        countdownRange = range;
        countdownPosition = position;
        countdownText = t;
    }
    // Range, position and text keep their last values, so they can still be read after the
    // countdown has gone.
    void HideCountdown() override { countdownShown = false; }
    void SetButtons(const zel::transfer::UploadButtons& b) override { buttons = b; }

    // Text and colour must both match in the same event; the right text in another colour doesn't
    // count.
    bool hasEvent(const QString& t, SyncEventColour c) const
    {
        for (const auto& e : events)
            if (e.text == t && e.colour == c)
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

// Plays the part of the program that owns the list of files in transfer and can delete local
// galleries. It does the deletion for real, on the catalogue and on disk, and notes the id even
// when the deletion fails.
class FakeOwner : public zel::transfer::ITransferOwner
{
public:
    explicit FakeOwner(CZELDB& db) : m_db(db) {}
    zel::transfer::FilesInTransfer files;
    // Only grows, so a test can still see which files were in transfer after the controller has
    // taken them off the list again.
    QStringList everAdded;
    QList<int> deletedGalleries;

    void AddFileInTransfer(const QString& path) override
    {
        files.Add(path);
        everAdded << path;
    }
    void RemoveFileInTransfer(const QString& path) override { files.Remove(path); }
    void ClearFilesInTransfer() override { files.Clear(); }
    void RedrawOrderImage(const ImageStatusRecord&) override {}
    bool DeleteLocalGallery(int galleryId, bool purge) override
    {
        deletedGalleries << galleryId;
        // The folder has to be asked for while the gallery is still in the catalogue.
        const QString folder = m_db.GetGalleryPath(galleryId);
        const bool ok = m_db.DeleteGallery(galleryId, purge);
        // An empty path must not get through: QDir takes it as the current directory, and the
        // recursive removal would then start there. The folder goes whatever the purge flag says.
        if (ok && !folder.isEmpty())
            QDir(folder).removeRecursively();
        return ok;
    }

private:
    CZELDB& m_db;
};

// A catalogue, the emulator, a service client and a controller over them.
class SyncFixture : public CatalogueFixture
{
public:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs. That
        // is why TearDown allows for a controller that was never made.
        ASSERT_TRUE(emulator.isRunning());
        server.SetSettings(zel::test::emulatorAccount());
        server.SetBaseUrl(emulator.host());
        // Four fixed bytes replace the thumbnail, so no image is decoded for an upload.
        server.SetThumbnailMaker([](const QString&, QSize, int) { return QByteArray("JPEG"); });
        settings.velmoraUrl = emulator.host();
        // Both delays are long so that a retry comes from OnRetryTick, which runToCompletion calls
        // itself, and not from a timer in the middle of a test.
        settings.shortUserDelay = 600000;
        settings.timerPeriod = 600000;
        settings.connectTimeout = 2000;
    }

    void TearDown() override
    {
        if (controller)
            controller->Shutdown();
        controller.reset();
    }

    // A gallery known to the service under `serverId` (0: only local).
    int gallery(const QString& name, int serverId = 0)
    {
        const int id = addGallery(name);
        if (serverId > 0) {
            EXPECT_TRUE(m_db.UpdateGalleryState({id, serverId}, 0));
            // The map keeps the galleries added so far and is sent whole, so the second gallery of
            // a test doesn't push the first one out of the value the emulator is given.
            serviceGalleries[QString::number(serverId)] = QJsonObject{{"name", name}};
            emulator.set({{"galleries", serviceGalleries}});
        }
        return id;
    }

    // An image file and its row; returns the image id.
    int image(int galleryId, const QString& name)
    {
        const QString path = m_db.GetGalleryPath(galleryId) + "/" + name;
        QFile f(path);
        // An expectation and not an assertion, because gtest's fatal assertions can't be used in a
        // function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(tinyJpeg());
        f.close();
        EXPECT_TRUE(m_db.AddOrUpdateImage(galleryId, name, 1700000000, 200));
        // The new id is read back by gallery and file name. The name goes into the statement as it
        // is, so it must not contain a single quote.
        return static_cast<int>(scalar(QString("SELECT ImageID FROM GalleryImages WHERE GalleryID=%1 AND FileName='%2'")
                                           .arg(galleryId)
                                           .arg(name)));
    }

    void sql(const QString& statement)
    {
        auto conn = raw();
        EXPECT_TRUE(conn->exec(statement)) << statement.toStdString() << ": " << conn->lastError().toStdString();
    }

    // A fresh controller over the catalogue as it is now.
    void load(int currentGallery = 0, bool checkAll = true)
    {
        // The assignment below builds the new controller before it destroys the old one, and both
        // use the same client, owner and view. The old one therefore has to be shut down first.
        if (controller)
            controller->Shutdown();
        controller = std::make_unique<SyncController>(m_db, server, owner, view, settings);
        // The states are reported into the controller, and the grid is filled from them, so this
        // must come before FillGrid; checking all galleries needs the filled grid in turn.
        ASSERT_TRUE(m_db.ReportGalleryStates(*controller));
        controller->FillGrid(currentGallery);
        if (checkAll)
            controller->SelectAllGalleries(true);
    }

    // Delivers posted results until no upload runs (up to 30 s).
    // Waits for the run to leave Running; the bound is for a hang, and a run
    // of 500 images under the sanitizers on a busy machine takes minutes.
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        // The code's limit is 180 seconds. Reaching it fails nothing here, so a caller that must
        // know the run ended has to look at the state, as runToCompletion does.
        while (clock.elapsed() < 180000) {
            QCoreApplication::processEvents();
            // Read after the events are processed, so even a run that ends at once has its posted
            // results delivered one time. WaitingTimer also ends the loop, since nothing more
            // happens until the next tick.
            const auto s = controller->State();
            if (s != zel::transfer::Running && s != zel::transfer::WaitingToStop)
                break;
            QThread::msleep(2);
        }
    }

    void run()
    {
        // Only one pass: a run that has to retry is left in WaitingTimer.
        controller->OnStartStop();
        settle();
    }

    // Runs Start and then the retry timer's runs until the run ends.
    bool runToCompletion(int maxRounds = 400)
    {
        controller->OnStartStop();
        settle();
        // Each round stands for one firing of the retry timer. The bound keeps a run that never
        // succeeds from looping for ever; it then ends in a state other than Stopped and the
        // result is false.
        for (int i = 0; i < maxRounds && controller->State() == zel::transfer::WaitingTimer; ++i) {
            controller->OnRetryTick();
            settle();
        }
        return controller->State() == zel::transfer::Stopped;
    }

    // `galleries` local galleries of `images` image files each.
    std::vector<int> populate(int galleries, int images)
    {
        std::vector<int> ids;
        for (int g = 0; g < galleries; ++g) {
            const int id = gallery(QString("Gallery %1").arg(g));
            ids.push_back(id);
            // The rows of one gallery are written as one batch, which keeps large galleries quick
            // to create. It must be committed before the next gallery begins.
            CZELDB::BatchScope batch(m_db);
            for (int i = 0; i < images; ++i) {
                // Padded to three digits, so image 7 becomes img007.jpg and names sort in the
                // order of creation up to 999.
                const QString name = QString("img%1.jpg").arg(i, 3, 10, QChar('0'));
                QFile f(m_db.GetGalleryPath(id) + "/" + name);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(tinyJpeg());
                f.close();
                EXPECT_TRUE(m_db.AddOrUpdateImage(id, name, 1700000000, 200 + i));
            }
            batch.commit();
        }
        // Loads the galleries again now that the rows were written in batches.
        EXPECT_TRUE(m_db.LoadGalleries());
        return ids;
    }

    // After a finished run: every image once on the service, its row synced
    // with the service's tag, that tag once at the end of its file, the
    // directory files as the catalogue writes them, nothing in transfer.
    void expectSyncedEverywhere(const std::vector<int>& galleries)
    {
        const QJsonObject state = emulator.state();
        const QJsonObject counts = state.value("store_counts").toObject();
        // Filled from the service's side first; the loop over the catalogue then looks its own
        // images up in it.
        QMap<QString, int> tagOf; // "server gallery/name" -> tag
        const QJsonObject images = state.value("images").toObject();
        for (auto it = images.begin(); it != images.end(); ++it) {
            const QJsonObject im = it.value().toObject();
            const QString key = QString("%1/%2").arg(im.value("gallery_id").toInt()).arg(im.value("name").toString());
            EXPECT_FALSE(tagOf.contains(key)) << "twice on the service: " << key.toStdString();
            tagOf[key] = it.key().toInt();
        }
        int checked = 0;
        for (int g : galleries) {
            const int serverId = static_cast<int>(scalar(QString("SELECT ServerGalleryID FROM Galleries WHERE GalleryID=%1").arg(g)));
            const QString folder = m_db.GetGalleryPath(g);
            auto conn = raw();
            auto q = conn->prepare(QString("SELECT ImageID, FileName FROM GalleryImages WHERE GalleryID=%1").arg(g));
            while (q.next()) {
                const int id = q.toInt(0);
                const QString name = q.toText(1);
                const QString key = QString("%1/%2").arg(serverId).arg(name);
                SCOPED_TRACE(key.toStdString());
                EXPECT_EQ(counts.value(key).toInt(), 1);
                const ImageStatusRecord r = row(g, id);
                EXPECT_EQ(r.syncState(), ImageState_Synced);
                // The default of -1 matters: QMap's own default of 0 could equal the id of a row
                // that never got one, and an image missing on the service would pass.
                EXPECT_EQ(r.ServerImageID, tagOf.value(key, -1));
                QFile f(folder + "/" + name);
                EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                const auto block = UploadTagBlock::find(f.readAll());
                // The whole vector is compared, so a second tag, even the same one again, fails as
                // much as a wrong one.
                EXPECT_TRUE(block && block->tags == std::vector<uint32_t>{uint32_t(r.ServerImageID)});
                ++checked;
            }
            // A large gallery's file is written by a worker after the run ends.
            QElapsedTimer workerClock;
            workerClock.start();
            // Events are processed while waiting, so that anything the worker posts back is
            // delivered. The wait ends after 60 seconds and the expectation below reports it.
            while (m_db.DirectoryFilePending(g) && workerClock.elapsed() < 60000) {
                QCoreApplication::processEvents();
                QThread::msleep(2);
            }
            EXPECT_FALSE(m_db.DirectoryFilePending(g)) << "directory file of gallery " << g << " never written";
            QFile dir(folder + "/$$$_ZEL_Directory.CSV");
            EXPECT_TRUE(dir.open(QIODevice::ReadOnly));
            // Read before WriteDirectoryFile writes the same file anew; the two contents must be
            // byte for byte equal.
            const QByteArray written = dir.readAll();
            dir.close();
            EXPECT_TRUE(m_db.WriteDirectoryFile(g));
            EXPECT_TRUE(dir.open(QIODevice::ReadOnly));
            EXPECT_EQ(written, dir.readAll()) << "directory file of gallery " << g;
        }
        // Catches what the loop can't see, an image on the service that belongs to none of the
        // given galleries. The caller must therefore pass all galleries that have images there.
        EXPECT_EQ(checked, tagOf.size());
        EXPECT_TRUE(owner.files.IsEmpty());
    }

    ImageStatusRecord row(int galleryId, int imageId)
    {
        ImageStatusRecord r;
        r.GalleryID = galleryId;
        r.ImageID = imageId;
        EXPECT_TRUE(m_db.GetImageState(r));
        return r;
    }

    ServiceEmulator emulator;
    QJsonObject serviceGalleries;
    CVelmoraServer server;
    SyncSettings settings;
    RecordingView view;
    // m_db belongs to the base class and so already exists when this member is built.
    FakeOwner owner{m_db};
    // Declared last so that it is destroyed first, ahead of the client, settings, view and owner
    // it was given.
    std::unique_ptr<SyncController> controller;
};

} // namespace zel::test
