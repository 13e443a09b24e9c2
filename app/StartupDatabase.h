#pragma once

// Qt
#include <QString>

// System
#include <memory>
#include <vector>

namespace zel::db {
class Connection;
}

// The least of the database object that start-up needs (open, version,
// roots, galleries, defaults), with the catalogue object's own names, until
// the catalogue object itself is linked in its place (see Database.h).
// Failures are shown and logged where the chain reports them.
class StartupDatabase
{
public:
    struct Gallery
    {
        int GalleryID = 0;
        int RootID = 0;
        QString Name;
    };
    struct Root
    {
        int RootID = 0;
        QString RootPath;
    };

    StartupDatabase();
    ~StartupDatabase();
    StartupDatabase(const StartupDatabase&) = delete;
    StartupDatabase& operator=(const StartupDatabase&) = delete;

    bool Open(const QString& databaseFile, const QString& user = QStringLiteral("Admin"),
              const QString& password = QString());
    bool GetVersion(int& version);
    bool LoadGalleryRoots(const QString& galleriesFolder);
    bool LoadGalleries();
    bool LoadDefaultSettings();

    const std::vector<Gallery>& Galleries() const { return m_galleries; }
    const std::vector<Root>& Roots() const { return m_roots; }
    int GetCurrentRootID() const { return m_currentRoot; }
    const Gallery* GetGallery(int galleryId) const;

private:
    bool fail(const QString& where);

    std::unique_ptr<zel::db::Connection> m_conn;
    std::vector<Root> m_roots;
    std::vector<Gallery> m_galleries;
    int m_currentRoot = -1;
};
