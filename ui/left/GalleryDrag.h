#pragma once

// Qt
#include <QStringList>
#include <Qt>

// System
#include <functional>

class QMimeData;
class QWidget;

namespace zel::left {

// Drags files and folders out of the program: one `text/uri-list` entry per
// path (the file managers' format), offering `actions`. Returns what the
// drop did (Qt::IgnoreAction when nothing took it). Galleries are dragged as
// their folders; the report grids drag through here too.
Qt::DropAction dragPaths(QWidget* source, const QStringList& paths, Qt::DropActions actions);

// Replaces the drag loop (tests): gets the data and the offered actions.
using DragRunner = std::function<Qt::DropAction(const QMimeData&, Qt::DropActions)>;
void setDragRunner(DragRunner runner);

} // namespace zel::left
