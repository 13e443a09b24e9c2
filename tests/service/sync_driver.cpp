// A headless program that runs one synchronisation over a catalogue until it
// ends, for the kill scenario: sync_driver <catalogue> <galleries folder> <host>.

#include "platform/ui/MessageBox.h"
#include "service/client/VelmoraServer.h"
#include "service/sync/SyncController.h"
#include "service/transfer/TransferOwner.h"
#include "store/db/CZELDB.h"

// Qt
#include <QCoreApplication>
#include <QTimer>

namespace {

class QuietView : public ISyncView
{
public:
    QMap<int, bool> checks;
    void SetRows(const std::vector<SyncGridRow>& rows, int) override
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].checkBox)
                checks[int(i)] = true;
    }
    void ClearRows() override {}
    bool IsRowChecked(int row) const override { return checks.value(row); }
    void SetRowChecked(int row, bool c) override { checks[row] = c; }
    void SetCellText(int, int, const QString&) override {}
    void SetCellIcon(int, int, int) override {}
    void ShowImageRow(int, int) override {}
    void AddEvent(const QString&, SyncEventColour) override {}
    void ClearEvents() override {}
    void SetStatusText(const QString&) override {}
    void ShowCountdown(int, int, const QString&) override {}
    void HideCountdown() override {}
    void SetButtons(const zel::transfer::UploadButtons&) override {}
};

class Owner : public zel::transfer::ITransferOwner
{
public:
    void AddFileInTransfer(const QString&) override {}
    void RemoveFileInTransfer(const QString&) override {}
    void ClearFilesInTransfer() override {}
    void RedrawOrderImage(const ImageStatusRecord&) override {}
    bool DeleteLocalGallery(int, bool) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall&) { return zel::ui::IDYES; });
    CZELDB db;
    if (!db.Open(QString::fromLocal8Bit(argv[1])) || !db.LoadGalleryRoots(QString::fromLocal8Bit(argv[2])) ||
        !db.LoadGalleries())
        return 3;
    CVelmoraServer server;
    VelmoraSettings s;
    s.user = "studio";
    s.password = "secret";
    s.shopperId = "C7001";
    s.silentDelay = 1;
    server.SetSettings(s);
    server.SetBaseUrl(QString::fromLocal8Bit(argv[3]));
    server.SetThumbnailMaker([](const QString&, QSize, int) { return QByteArray("JPEG"); });
    SyncSettings settings;
    settings.shortUserDelay = settings.timerPeriod = 10;
    QuietView view;
    Owner owner;
    SyncController controller(db, server, owner, view, settings);
    db.ReportGalleryStates(controller);
    controller.FillGrid(0);
    controller.SelectAllGalleries(true);
    controller.OnStartStop();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (controller.IsStopped())
            app.quit();
    });
    poll.start(20);
    return app.exec();
}
