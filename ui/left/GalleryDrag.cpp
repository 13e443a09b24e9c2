/*
 * Packs local paths into a URL list and passes it to the installed runner, or else to a Qt drag
 * that returns once the drop is over.
 */
#include "ui/left/GalleryDrag.h"

// Qt
#include <QDrag>
#include <QWidget>
#include <QMimeData>
#include <QUrl>

namespace {
zel::left::DragRunner& runner()
{
    static zel::left::DragRunner r;
    return r;
}
} // namespace

void zel::left::setDragRunner(DragRunner r)
{
    runner() = std::move(r);
}

Qt::DropAction zel::left::dragPaths(QWidget* source, const QStringList& paths, Qt::DropActions actions)
{
    if (paths.isEmpty())
        return Qt::IgnoreAction;
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    // The runner only borrows the data; QDrag takes ownership, hence the release().
    if (runner())
        return runner()(*data, actions);
    auto* drag = new QDrag(source); // deleted by Qt after the drag
    drag->setMimeData(data.release());
    return drag->exec(actions, Qt::CopyAction);
}
