// Closing the main window while a transfer waits on a server that does not
// answer: the program ends within the time-outs of its settings, and the
// catalogue holds what a stop leaves. Runs zunt's start and exit in a
// driver process (exit_driver.cpp) against the service emulator and the FTP
// test server.

#include "platform/registry/Profile.h"
#include "store/db/CZELDB.h"
#include "store/db/ImageStatus.h"
#include "store/db/schema/CatalogueSchema.h"
#include "tests/platform/ftp/FtpServer.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

// System
#include <functional>

// Test
#include <gtest/gtest.h>

using zel::profile::WriteProfileString;
using namespace zel::test;

namespace {

const QString kUpload = QStringLiteral("/_vti_bin/upload2basket.dll");

// The image rows of the catalogue walk.
struct Images : ITakeStatus
{
    std::vector<ImageStatusRecord> rows;
    void TakeGalleryStatus(const GalleryStatusRecord&) override {}
    void TakeImageStatus(const ImageStatusRecord& image) override { rows.push_back(image); }
};

class ExitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        ASSERT_TRUE(m_emulator.isRunning());
        ASSERT_TRUE(m_ftp.isRunning());
        m_galleries = m_dir.file(QStringLiteral("Galleries"));
        m_database = m_dir.file(QStringLiteral("ZEL.MDB"));
        QDir().mkpath(m_galleries);
        QString why;
        ASSERT_TRUE(zel::store::CreateCatalogueFile(m_database, &why)) << why.toStdString();

        // One gallery, known to the service, with two photos; the second is
        // large enough to be on the wire for long over a slow connection.
        CZELDB db;
        ASSERT_TRUE(db.Open(m_database) && db.LoadGalleryRoots(m_galleries) && db.LoadGalleries());
        GalleryRecord g;
        int id = 0, seq = 0;
        ASSERT_TRUE(db.GetNextGalleryIDs(id, seq));
        g.GalleryID = id;
        g.SeqNumber = seq;
        g.RootID = db.GetCurrentRootID();
        g.Name = QStringLiteral("Summer");
        ASSERT_TRUE(db.InsertGallery(g));
        const QString folder = db.GetGalleryPath(id);
        QDir().mkpath(folder);
        const QByteArray photo = jpegBytes(solidImage(64, 48, Qt::red));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.jpg"), photo));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/b.jpg"), photo + QByteArray(4 << 20, '\0')));
        ASSERT_TRUE(db.LocalSync(id));
        ASSERT_TRUE(db.SetServerGalleryID(id, 100));
        m_emulator.set({{"galleries", QJsonObject{{"100", QJsonObject{{"name", "Summer"}}}}}});

        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("DB"), m_database);
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("GALLERIES"), m_galleries);
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("VelmoraURL"), m_emulator.host());
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("VelmoraUSER"), QStringLiteral("studio"));
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("VelmoraPassword"), QStringLiteral("secret"));
    }

    // Starts the driver, runs `underWay` until the transfer is on the wire,
    // closes the main window and waits `boundMs` for the process to end.
    void closeDuringTransfer(const QString& mode, const std::function<bool()>& underWay, int boundMs,
                             const QByteArray& how = "close\n")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess driver;
        driver.setProcessEnvironment(env);
        driver.setProcessChannelMode(QProcess::SeparateChannels);
        driver.start(QStringLiteral(EXIT_DRIVER_PATH),
                     {mode, m_emulator.host(), QString::number(m_ftp.port())});
        ASSERT_TRUE(driver.waitForStarted(30000));
        QElapsedTimer clock;
        clock.start();
        while (!driver.canReadLine() && driver.state() == QProcess::Running && clock.elapsed() < 60000)
            driver.waitForReadyRead(100);
        ASSERT_EQ(driver.readLine().trimmed(), "started") << driver.readAllStandardError().toStdString();
        clock.restart();
        bool onTheWire = false;
        while (!(onTheWire = underWay()) && driver.state() == QProcess::Running && clock.elapsed() < 30000)
            QThread::msleep(50);
        ASSERT_TRUE(onTheWire) << driver.readAllStandardError().toStdString();

        driver.write(how);
        driver.closeWriteChannel();
        const bool ended = driver.waitForFinished(boundMs);
        if (!ended) {
            driver.kill();
            driver.waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "still running after the main window closed\n"
                           << driver.readAllStandardError().toStdString();
        EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    }

    // Full-size uploads go for synchronised images only.
    void markSynchronised()
    {
        CZELDB db;
        ASSERT_TRUE(db.Open(m_database) && db.LoadGalleryRoots(m_galleries) && db.LoadGalleries());
        Images walk;
        db.ReportGalleryStates(walk);
        int tag = 501;
        for (ImageStatusRecord r : walk.rows) {
            r.ImageState = ImageState_Synced;
            r.ServerImageID = tag++;
            r.SyncTime = r.StatusTime = 1700000000;
            ASSERT_TRUE(db.UpdateImageState(r, 3));
        }
    }

    std::vector<ImageStatusRecord> images()
    {
        CZELDB db;
        EXPECT_TRUE(db.Open(m_database) && db.LoadGalleryRoots(m_galleries) && db.LoadGalleries());
        Images walk;
        db.ReportGalleryStates(walk);
        return walk.rows;
    }

    TempFolder m_dir;
    TempFolder m_runtime;
    QString m_galleries;
    QString m_database;
    ServiceEmulator m_emulator;
    FtpServer m_ftp;
};

TEST_F(ExitTest, ClosingDuringASynchronisationHeldByTheServiceEndsTheProgram)
{
    m_emulator.script(kUpload, {QJsonObject{{"hold", "exit"}}});
    // Bound: the long sessions' time-out the driver sets (60 s) and a margin.
    closeDuringTransfer(QStringLiteral("sync"), [&] { return m_emulator.waitHeld(QStringLiteral("exit")); },
                        70000);
    m_emulator.release(QStringLiteral("exit"));

    // As a stop leaves it: the image on the wire, and any still queued, are
    // pending for the next run, none counts as synchronised.
    const auto rows = images();
    ASSERT_EQ(rows.size(), 2u);
    int pending = 0;
    for (const auto& r : rows) {
        EXPECT_NE(r.syncState(), ImageState_Synced) << r.FullPath.toStdString();
        EXPECT_FALSE(r.ImageState & ImageState_Queued) << r.FullPath.toStdString();
        pending += r.syncState() == ImageState_SyncFailed;
    }
    EXPECT_GE(pending, 1);
}

TEST_F(ExitTest, ATerminationSignalDuringASynchronisationEndsTheProgram)
{
    // The main window stays open: the exit itself ends the dialog and its
    // worker before the service client goes.
    m_emulator.script(kUpload, {QJsonObject{{"hold", "term"}}});
    closeDuringTransfer(QStringLiteral("sync"), [&] { return m_emulator.waitHeld(QStringLiteral("term")); },
                        70000, "term\n");
    m_emulator.release(QStringLiteral("term"));
    for (const auto& r : images())
        EXPECT_NE(r.syncState(), ImageState_Synced) << r.FullPath.toStdString();
}

TEST_F(ExitTest, ATerminationSignalDuringAFullSizeUploadLeavesItForTheServiceCheck)
{
    // The first photo's whole body reached the service, which stored it and
    // holds the reply when the program is told to end.
    m_emulator.script(kUpload, {QJsonObject{{"hold", "fsu"}}});
    closeDuringTransfer(QStringLiteral("http"), [&] { return m_emulator.waitHeld(QStringLiteral("fsu")); }, 70000,
                        "term\n");
    m_emulator.release(QStringLiteral("fsu"));

    // As a stop after the body leaves it: pending, so that the next run asks
    // the service before it sends the photo again.
    const auto rows = images();
    ASSERT_EQ(rows.size(), 2u);
    int pending = 0;
    for (const auto& r : rows) {
        EXPECT_NE(r.fullSizeState(), ImageState_FullSize) << r.FullPath.toStdString();
        pending += r.fullSizeState() == ImageState_FullSizeFailed;
    }
    EXPECT_EQ(pending, 1);
}

TEST_F(ExitTest, ClosingDuringASlowFtpUploadEndsTheProgram)
{
    markSynchronised();
    m_ftp.setFault(QStringLiteral("slow"), 4096);
    const QString sent = m_ftp.folder();
    // Bound: the FTP time-out the driver sets (20 s) and a margin.
    closeDuringTransfer(
        QStringLiteral("ftp"),
        [&] {
            // The large photo's first bytes are in.
            for (const QFileInfo& f : QDir(sent).entryInfoList(QDir::Files))
                if (f.size() > 16384)
                    return true;
            return false;
        },
        30000);

    // The put stopped half-way leaves its image as it was.
    bool seen = false;
    for (const auto& r : images()) {
        if (r.FullPath.endsWith(QLatin1String("b.jpg"))) {
            seen = true;
            EXPECT_EQ(r.fullSizeState(), 0);
        }
    }
    EXPECT_TRUE(seen);
}

} // namespace
