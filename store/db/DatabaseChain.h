#pragma once

// Qt
#include <QString>

// System
#include <memory>

class CZELDB;

namespace zel::store {

// The start-up's database chain: open the catalogue file, check that its
// version is 5, load roots, galleries, extras and default settings. Each
// failure shows its one message (303, 331 or 302) and leaves no database.
// The steps are also given one by one for the application object.
std::unique_ptr<CZELDB> OpenDatabase(const QString& databasePath);
bool CheckDatabaseVersion(CZELDB& db, int& version);
bool LoadCatalogue(CZELDB& db, const QString& galleriesFolder);

// All of it: the open catalogue, or null after the failure's message.
std::unique_ptr<CZELDB> RunDatabaseChain(const QString& databasePath, const QString& galleriesFolder);

// The texts of the chain's messages (string table 303, 331, 302).
QString DatabaseNotFoundText();
QString DatabaseVersionText();
QString DatabaseLoadText();

} // namespace zel::store
