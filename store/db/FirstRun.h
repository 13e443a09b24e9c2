#pragma once

// Qt
#include <QString>

namespace zel::store {

// Where a first run puts the catalogue: $XDG_DATA_HOME/haldorin/ZEL.MDB
// (~/.local/share when the variable is unset).
QString DefaultCataloguePath();
// And the galleries folder: ~/Pictures/Galleries.
QString DefaultGalleriesFolder();

// Prepares a machine without settings: when the profile's "DB" value is
// empty, creates the default catalogue (unless a file is there already,
// which is kept) and stores its path; when "GALLERIES" is empty, creates the
// default galleries folder and stores it; each of the service's time-outs
// (InetTM_...) not above 0 gets a value that fits an upload of large photos.
// Values already set are left as they are. A settings file that can't be
// read is left untouched for zunt to tell of (nothing prepared, true). The
// profile's application must be set. False with the reason when a step
// failed.
bool PrepareFirstRun(QString* report);

} // namespace zel::store
