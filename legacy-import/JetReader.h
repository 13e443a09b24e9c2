#pragma once

#include "legacy-import/LegacyReader.h"

namespace zel::legacy {

// A Jet (.mdb) file read through mdbtools' libmdb, read-only.
std::unique_ptr<LegacyReader> openJetReader(const QString& path, ReaderError* error);

// An SQLite file holding the old tables with Jet's column types declared
// (YESNO, DATETIME, TEXT, LONG).
std::unique_ptr<LegacyReader> openSqliteLegacyReader(const QString& path, ReaderError* error);

} // namespace zel::legacy
