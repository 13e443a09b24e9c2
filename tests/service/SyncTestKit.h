#pragma once

// The pieces the synchronisation tests share: a view that records what the
// controller shows, an owner that keeps the files in transfer, and a
// catalogue with galleries and image files, run against the emulator.

#include "service/client/VelmoraServer.h"
#include "service/sync/SyncController.h"
#include "service/transfer/TransferOwner.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/store/db/CatalogueFixture.h"

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QThread>

// System
#include <optional>

namespace zel::test {

struct RecordedEvent
{
    QString text;
    SyncEventColour colour = SyncEventColour::None;
};

class RecordingView : public ISyncView
{
public:
    std::vector<SyncGridRow> rows;
    int openRow = -1;
    QMap<int, bool> checks;
    QMap<QPair<int, int>, QString> cells;
    QMap<QPair<int, int>, int> icons;
    QList<RecordedEvent> events;
    QStringList statuses;
    std::optional<zel::transfer::UploadButtons> buttons;
    bool countdownShown = false;
    int countdownRange = 0, countdownPosition = 0;
    QString countdownText;

    void SetRows(const std::vector<SyncGridRow>& r, int open) override
    {
        rows = r;
        openRow = open;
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
    void HideCountdown() override { countdownShown = false; }
    void SetButtons(const zel::transfer::UploadButtons& b) override { buttons = b; }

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

class FakeOwner : public zel::transfer::ITransferOwner
{
public:
    explicit FakeOwner(CZELDB& db) : m_db(db) {}
    zel::transfer::FilesInTransfer files;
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
        const QString folder = m_db.GetGalleryPath(galleryId);
        const bool ok = m_db.DeleteGallery(galleryId, purge);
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
        ASSERT_TRUE(emulator.isRunning());
        VelmoraSettings s;
        s.user = "studio";
        s.password = "secret";
        s.shopperId = "C7001";
        s.silentDelay = 1;
        s.shortConnect = s.longConnect = 2000;
        s.shortRecv = s.longRecv = s.shortSend = s.longSend = 3000;
        server.SetSettings(s);
        server.SetBaseUrl(emulator.host());
        server.SetThumbnailMaker([](const QString&, QSize, int) { return QByteArray("JPEG"); });
        settings.velmoraUrl = emulator.host();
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
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200, 'j'));
        f.close();
        EXPECT_TRUE(m_db.AddOrUpdateImage(galleryId, name, 1700000000, 200));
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
        if (controller)
            controller->Shutdown();
        controller = std::make_unique<SyncController>(m_db, server, owner, view, settings);
        ASSERT_TRUE(m_db.ReportGalleryStates(*controller));
        controller->FillGrid(currentGallery);
        if (checkAll)
            controller->SelectAllGalleries(true);
    }

    // Delivers posted results until no upload runs (up to 30 s).
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents();
            const auto s = controller->State();
            if (s != zel::transfer::Running && s != zel::transfer::WaitingToStop)
                break;
            QThread::msleep(2);
        }
    }

    void run()
    {
        controller->OnStartStop();
        settle();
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
    FakeOwner owner{m_db};
    std::unique_ptr<SyncController> controller;
};

} // namespace zel::test
