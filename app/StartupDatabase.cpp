/*
 * Opens the catalogue and copies its roots and galleries into memory for the getters. Open must
 * succeed first, since the loading methods use the connection untested. Statement errors go
 * through fail(), which shows and logs them; a false result tells the caller that the step did not
 * succeed.
 */
#include "app/StartupDatabase.h"

// Local
#include "core/trace/Trace.h"
#include "platform/db/Database.h"
#include "platform/ui/MessageBox.h"

// Defined here because unique_ptr needs the complete Connection, which the header only declares.
StartupDatabase::StartupDatabase() = default;
StartupDatabase::~StartupDatabase() = default;

bool StartupDatabase::fail(const QString& where)
{
    const QString text = where + QLatin1Char('\n') + (m_conn ? m_conn->lastError() : QString());
    zel::ui::messageBox(text, QString(), zel::ui::MB_ICONEXCLAMATION);
    WriteTraceText('E', zel::trace::level(), "ZEL_DB", text);
    return false;
}

// User and password are ignored; a failed open is logged but shows no message box.
bool StartupDatabase::Open(const QString& databaseFile, const QString&, const QString&)
{
    QString error;
    m_conn = zel::db::Connection::open(databaseFile, &error);
    if (!m_conn) {
        WriteTraceText('E', zel::trace::level(), "ZEL_DB", error);
        return false;
    }
    return true;
}

bool StartupDatabase::GetVersion(int& version)
{
    auto cmd = m_conn->prepare(QStringLiteral("SELECT Version FROM Version"));
    // A readable table without a row returns false silently and leaves version unchanged; only a
    // statement error goes through fail().
    if (!cmd.isValid() || !cmd.next())
        return cmd.isValid() && !cmd.failed() ? false : fail(QStringLiteral("GetVersion"));
    version = cmd.toInt(0);
    return true;
}

bool StartupDatabase::LoadGalleryRoots(const QString& galleriesFolder)
{
    m_roots.clear();
    m_currentRoot = -1;
    auto cmd = m_conn->prepare(QStringLiteral("SELECT RootID, RootPath FROM GalleryRoots"));
    if (!cmd.isValid())
        return fail(QStringLiteral("LoadGalleryRoots"));
    while (cmd.next()) {
        m_roots.push_back({cmd.toInt(0), cmd.toText(1)});
        // Case is ignored and the last match wins; with rows but no match the current root stays
        // -1.
        if (m_roots.back().RootPath.compare(galleriesFolder, Qt::CaseInsensitive) == 0)
            m_currentRoot = m_roots.back().RootID;
    }
    if (cmd.failed())
        return fail(QStringLiteral("LoadGalleryRoots"));
    // An empty table takes the given folder as root 0, in the database and in memory.
    if (m_roots.empty()) {
        auto insert = m_conn->prepare(QStringLiteral("INSERT INTO GalleryRoots (RootID, RootPath) VALUES (0, ?)"));
        insert.bind(1, galleriesFolder);
        if (!insert.isValid() || !insert.execute())
            return fail(QStringLiteral("LoadGalleryRoots"));
        m_roots.push_back({0, galleriesFolder});
        m_currentRoot = 0;
    }
    return true;
}

bool StartupDatabase::LoadGalleries()
{
    m_galleries.clear();
    auto cmd = m_conn->prepare(
        QStringLiteral("SELECT GalleryID, RootID, Name FROM Galleries WHERE Deleted = 0 ORDER BY SeqNumber"));
    if (!cmd.isValid())
        return fail(QStringLiteral("LoadGalleries"));
    while (cmd.next())
        m_galleries.push_back({cmd.toInt(0), cmd.toInt(1), cmd.toText(2)});
    // next() ends the loop after the last row and on an error alike; failed() tells them apart.
    return cmd.failed() ? fail(QStringLiteral("LoadGalleries")) : true;
}

bool StartupDatabase::LoadDefaultSettings()
{
    auto cmd = m_conn->prepare(QStringLiteral("SELECT Published, GalType, Category, Security, Pwd, Searchable, "
                                              "ShowCaption, Background, ImagesPage, Proof FROM GalleryDefaultSettings"));
    if (!cmd.isValid())
        return fail(QStringLiteral("LoadDefaultSettings"));
    // The values are dropped: this only tests that the table can be read, and an empty one passes.
    cmd.next();
    return cmd.failed() ? fail(QStringLiteral("LoadDefaultSettings")) : true;
}

// The pointer goes into m_galleries, so the next LoadGalleries() invalidates it.
const StartupDatabase::Gallery* StartupDatabase::GetGallery(int galleryId) const
{
    for (const Gallery& g : m_galleries)
        if (g.GalleryID == galleryId)
            return &g;
    return nullptr;
}
