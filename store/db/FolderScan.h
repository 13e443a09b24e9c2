#pragma once

// Qt
#include <QString>
#include <QStringList>

namespace zel::store {

// The names of the JPEG files directly in a folder, picked as the main view's
// folder scan picks them (zel::shell::listImageFiles), without opening or
// even stat-ing most of them. Unlike that scan it tells a folder that is
// missing or cannot be read (false, with the reason) from an empty one (true).
bool listJpegNames(const QString& folder, QStringList& names, QString& error);

} // namespace zel::store
