/*
 * Builds a main view on a new catalogue inside a temporary folder and lets tests drive it without
 * the application frame. SetUp creates and opens the catalogue, loads roots and galleries, and
 * only then constructs the view, which reports to a recording host. Tests add galleries or write
 * JPEG files, point the application object at them and call settle, which pumps events until the
 * view's provider stops. Tests that check what is stored close the view and build another over the
 * same application object and host.
 */
#pragma once

// A main view over a fresh catalogue, with a host that records what the
// view tells the frame.

// Local
#include "app/ZELApp.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/TNStorage.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"
#include "ui/view/MainForm.h"
#include "ui/view/MainViewHost.h"

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

// System
#include <gtest/gtest.h>

namespace zel::test {

class RecordingHost : public IMainViewHost
{
public:
    QStringList statusTexts;
    QString total, selected;
    int progressBegun = 0, progressSteps = 0, progressEnded = 0;
    QString preview;
    bool previewHidden = false;
    std::vector<int> posted;

    void SetStatusText(int pane, const QString& text) override
    {
        // Texts for other panes are dropped, so statusTexts holds the history of pane 1 alone.
        if (pane == 1)
            statusTexts.append(text);
    }
    void SetSizeSummary(const QString& t, const QString& s) override
    {
        total = t;
        selected = s;
    }
    void BeginProgress(int kind, const QString& text, int) override
    {
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(text, QStringLiteral("Processing"));
        ++progressBegun;
    }
    void StepProgress() override { ++progressSteps; }
    void EndProgress() override { ++progressEnded; }
    QString PreviewFile() const override { return preview; }
    void ShowPreview(const QString& path, int) override
    {
        preview = path;
        previewHidden = false;
    }
    void HidePreview() override { previewHidden = true; }
    void ClearPreview() override
    {
        preview.clear();
        previewHidden = true;
    }
    void PostCommand(int id) override { posted.push_back(id); }
    std::function<bool()> createGallery;
    // An unset function counts as a refusal; calling an empty std::function would throw.
    bool CreateNewGallery() override { return createGallery && createGallery(); }
};

class ViewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Makes the temporary folder count as a fixed drive wherever it lies. The replacement is
        // static, so TearDown has to take it back.
        CZEL_TN_Storage::setFixedDriveTest([](const QString&) { return true; });
        m_galleries = m_dir.file(QStringLiteral("Galleries"));
        QDir().mkpath(m_galleries);
        const QString catalogue = m_dir.file(QStringLiteral("ZEL.MDB"));
        QString why;
        // A failed ASSERT leaves SetUp with m_view still null. GoogleTest then skips the test body
        // but runs TearDown, where resetting a null pointer does nothing.
        ASSERT_TRUE(zel::store::CreateCatalogueFile(catalogue, &why)) << why.toStdString();
        m_app.m_pDB = std::make_unique<CZELDB>();
        ASSERT_TRUE(db().Open(catalogue));
        ASSERT_TRUE(db().LoadGalleryRoots(m_galleries));
        ASSERT_TRUE(db().LoadGalleries());
        m_view = std::make_unique<CMainForm>(m_app, &m_host);
        m_view->resize(800, 600);
        m_view->show();
    }
    void TearDown() override
    {
        m_view.reset();
        CZEL_TN_Storage::setFixedDriveTest(nullptr);
    }

    CZELDB& db() { return *m_app.m_pDB; }

    int addGallery(const QString& name, int images = 0)
    {
        GalleryRecord g;
        int id = 0, seq = 0;
        EXPECT_TRUE(db().GetNextGalleryIDs(id, seq));
        g.GalleryID = id;
        g.SeqNumber = seq;
        g.RootID = db().GetCurrentRootID();
        g.Name = name;
        EXPECT_TRUE(db().InsertGallery(g));
        QDir().mkpath(db().GetGalleryPath(id));
        writeJpegs(db().GetGalleryPath(id), "g", images);
        return id;
    }

    static void writeJpegs(const QString& folder, const QString& prefix, int n, QColor colour = Qt::red)
    {
        const QByteArray bytes = jpegBytes(solidImage(64, 48, colour));
        // The number is padded to three digits: prefix "g" and i = 7 give g007.jpg.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(writeFile(folder + QStringLiteral("/%1%2.jpg").arg(prefix).arg(i, 3, 10, QChar('0')), bytes));
    }

    // Handles the provider's messages until its batch ended.
    void settle()
    {
        QElapsedTimer guard;
        guard.start();
        while (m_view->isProviderRunning() && guard.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Reached either because the batch ended or because the 60 second guard ran out; only the
        // second fails.
        ASSERT_FALSE(m_view->isProviderRunning());
        QCoreApplication::processEvents();
    }

    void showFolder(const QString& folder)
    {
        m_app.SetCurrentFolder(folder);
        settle();
    }

    // The view closed and made again, as zunt after a restart: the stores
    // it wrote are what the new one reads.
    void restartView()
    {
        // The old view must be gone first: assigning the new one directly would construct it
        // before the old destructor had written its settings.
        m_view.reset();
        m_view = std::make_unique<CMainForm>(m_app, &m_host);
        m_view->resize(800, 600);
        m_view->show();
    }

    // Members are destroyed in reverse order, so the view goes before the host and application it
    // uses, and the folder goes last.
    TempFolder m_dir;
    QString m_galleries;
    MessageBoxRecorder m_boxes;
    CZELApp m_app;
    RecordingHost m_host;
    std::unique_ptr<CMainForm> m_view;
};

} // namespace zel::test
