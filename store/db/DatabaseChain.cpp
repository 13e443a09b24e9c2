#include "store/db/DatabaseChain.h"

#include "core/trace/Trace.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QFileInfo>

namespace zel::store {

QString DatabaseNotFoundText()
{
    return QStringLiteral("Can't find HALDORIN database. Contact Velmora support.");
}

QString DatabaseVersionText()
{
    return QStringLiteral(
        "Your ZEL database has improper version. Please connect Velmora to correct situation.");
}

QString DatabaseLoadText()
{
    return QStringLiteral("Can't load information from local database. Contact Velmora support.");
}

std::unique_ptr<CZELDB> OpenDatabase(const QString& databasePath)
{
    std::unique_ptr<CZELDB> db;
    if (!databasePath.isEmpty()) {
        db = std::make_unique<CZELDB>();
        if (!db->Open(databasePath, QStringLiteral("Admin"), QString()))
            db.reset();
    }
    // A file that is there but can't be opened (read-only, damaged) has had
    // its own message naming the cause; "can't find" would send the user
    // looking for a file that exists.
    if (!db && !QFileInfo(databasePath).isFile())
        zel::ui::messageBox(DatabaseNotFoundText());
    return db;
}

bool CheckDatabaseVersion(CZELDB& db, int& version)
{
    version = 0;
    if (db.GetVersion(version) && version == CatalogueVersion)
        return true;
    zel::ui::messageBox(DatabaseVersionText());
    return false;
}

bool LoadCatalogue(CZELDB& db, const QString& galleriesFolder)
{
    // The extras step of the old chain had no work left; it always succeeded.
    if (db.LoadGalleryRoots(galleriesFolder) && db.LoadGalleries() && db.LoadDefaultSettings())
        return true;
    zel::ui::messageBox(DatabaseLoadText());
    return false;
}

std::unique_ptr<CZELDB> RunDatabaseChain(const QString& databasePath, const QString& galleriesFolder)
{
    ZELTrace trace("RunDatabaseChain", "StartStop");
    auto db = OpenDatabase(databasePath);
    if (!db)
        return nullptr;
    int version = 0;
    if (!CheckDatabaseVersion(*db, version) || !LoadCatalogue(*db, galleriesFolder))
        return nullptr;
    trace.Log('I', "%d galleries loaded", static_cast<int>(db->Galleries().size()));
    return db;
}

} // namespace zel::store
