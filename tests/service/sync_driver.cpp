// A headless program that runs one synchronisation over a catalogue until it
// ends, for the kill scenario: sync_driver <catalogue> <galleries folder> <host>.

#include "platform/ui/MessageBox.h"
#include "service/client/VelmoraServer.h"
#include "service/sync/SyncController.h"
#include "store/db/CZELDB.h"
#include "tests/service/SilentSyncParts.h"

// Qt
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    // Questions are answered with Yes at once, as nobody is there to click and an open box would
    // hold up the run.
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
    // Short delays, since here the controller's own timer has to start the retries; nothing in
    // this program calls OnRetryTick.
    settings.shortUserDelay = settings.timerPeriod = 10;
    zel::test::SilentSyncView view;
    zel::test::SilentTransferOwner owner;
    SyncController controller(db, server, owner, view, settings);
    // The states must reach the controller before the grid is filled, and the rows must exist
    // before they can be checked. Start comes last.
    db.ReportGalleryStates(controller);
    controller.FillGrid(0);
    controller.SelectAllGalleries(true);
    controller.OnStartStop();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Only a stopped controller ends the program. While it waits for its timer the event loop
        // goes on, so retries run until the synchronisation is through.
        if (controller.IsStopped())
            app.quit();
    });
    poll.start(20);
    return app.exec();
}
