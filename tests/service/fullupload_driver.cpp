// A headless program that runs one full-size upload of one image until it
// ends, for the crash rows: the test kills it with SIGKILL at a step.
// fullupload_driver <catalogue> <galleries folder> <host> <gallery id>
//                   <image id> <service gallery id> <file> <stand-in: 0/1>

#include "platform/ui/MessageBox.h"
#include "service/client/VelmoraServer.h"
#include "service/upload/FullUploadController.h"
#include "store/db/CZELDB.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/service/EmulatorAccount.h"
#include "tests/service/SilentSyncParts.h"

// Qt
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

// Shows nothing and answers at once: no forced retry, no visible progress cell, no visible window.
// The controller can so run without a person or a display.
class SilentFullView : public IFullUploadView
{
public:
    void AddRow(const QString&, const QString&, int, const QString&) override {}
    void ClearRows() override {}
    void SetRowText(int, const QString&) override {}
    void SetRowIcon(int, int) override {}
    void ShowRow(int) override {}
    void CreateProgress(int, int) override {}
    bool IsProgressCellVisible(int) override { return false; }
    void ShowProgress(int, bool) override {}
    void SetProgress(int, int, const QString&) override {}
    void DestroyProgress(int) override {}
    void AddEvent(const QString&, std::uint32_t, int) override {}
    void ClearEventColour(int) override {}
    void ClearEvents() override {}
    void SetStatusText(const QString&) override {}
    void ShowCountdown(int, int, const QString&) override {}
    void HideCountdown() override {}
    void SetButtons(const zel::transfer::UploadButtons&) override {}
    bool AskForceRetry(const QString&) override { return false; }
    bool IsWindowVisible() const override { return false; }
    void CloseWindow() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Eight arguments and the program's own name. The exit codes tell the test how far the start
    // got: 2 for missing arguments, 3 for a catalogue that didn't open or load, 4 for an image
    // without a state.
    if (argc < 9)
        return 2;
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    // A message box would wait for a click that never comes, so each one is answered with OK
    // straight away.
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall&) { return zel::ui::IDOK; });
    CZELDB db;
    if (!db.Open(arg(1)) || !db.LoadGalleryRoots(arg(2)) || !db.LoadGalleries())
        return 3;
    CVelmoraServer server;
    VelmoraSettings account = zel::test::emulatorAccount();
    // A held reply or a stalled body is ended by the kill, not by a time-out.
    account.longSend = account.longRecv = 120000;
    server.SetSettings(account);
    const bool standIn = arg(8) == "1";
    server.SetThumbnailMaker([standIn](const QString& path, QSize size, int) {
        return standIn ? QByteArray("JPEG") : Create_TN_Memory(path, size, -1);
    });
    FullUploadSettings settings;
    settings.velmoraUrl = arg(3);
    // Long enough that the poll below, every 20 ms, sees the controller waiting and ends the
    // program before a retry could start by itself.
    settings.timerPeriod = settings.fsiUploadDelay = 600000;
    settings.chunkSize = 65536;
    settings.connectTimeout = 2000;
    settings.longSessions = 1;
    SilentFullView view;
    zel::test::SilentTransferOwner owner;
    FullUploadController controller(db, server, owner, view, settings);
    ImageStatusRecord r;
    r.GalleryID = arg(4).toInt();
    r.ImageID = arg(5).toInt();
    // Needs the two ids set above. It has to come before the next three assignments, because it
    // fills the record and the values from the command line must win over those in the catalogue.
    if (!db.GetImageState(r))
        return 4;
    r.ServerGalleryID = arg(6).toInt();
    r.FullPath = arg(7);
    // Taken from the file that is really sent, which may differ from the one the catalogue knows.
    r.FileSize = QFileInfo(r.FullPath).size();
    controller.AddImage(r);
    controller.OnStartStop();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Waiting for a retry counts as the end here, so a failed attempt isn't repeated. No job
        // may still be active, or the program would leave in the middle of a transfer.
        if (controller.ActiveJobs() == 0 &&
            (controller.IsStopped() || controller.State() == zel::transfer::WaitingTimer))
            app.quit();
    });
    poll.start(20);
    return app.exec();
}
