/*
 * Builds and recognises the data of a drag inside the gallery view and works out what a drop or a
 * held cursor does. On a drop, DropGroups gives each item a group number, and ReorderByDropGroups
 * sorts by it and stores the new order. The items must not change between those two calls, as the
 * groups are matched to them by index.
 */
#include "ui/content/DragDrop.h"

// Local
#include "store/db/CZELDB.h"

// Qt
#include <QMimeData>
#include <QUrl>

// System
#include <algorithm>
#include <numeric>

namespace zel::content {

std::unique_ptr<QMimeData> MakeDragData(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(kDragFormat), QByteArray(4, '\0'));
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

bool IsOwnDrag(const QMimeData* data)
{
    return data && data->hasFormat(QString::fromLatin1(kDragFormat)) && data->hasUrls();
}

bool DragStarts(bool leftHeld, int contentKind, QPoint down, QPoint now, bool itemSelected)
{
    const QPoint d = now - down;
    // Widening to 64 bits before multiplying avoids overflow. A move of (6, 8) gives 100 and does
    // not start a drag, while (7, 8) gives 113 and does.
    const qint64 squared = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
    return leftHeld && contentKind == 2 && squared > 100 && itemSelected;
}

// With items A, B, C, D, of which B and D are selected, and target 2, the groups are 0, 1, 2, 1
// and the new order is A, B, D, C.
std::vector<int> DropGroups(const ThumbItems& items, int target, bool atEnd)
{
    std::vector<int> groups(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->m_selected)
            groups[i] = 1;
        else if (!atEnd && int(i) >= target)
            groups[i] = 2;
    }
    return groups;
}

bool ReorderByDropGroups(ThumbItems& items, const std::vector<int>& groups, CZELDB* db, int galleryId)
{
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Stability keeps the items of a group in their former order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return groups[a] < groups[b]; });
    ThumbItems sorted;
    sorted.reserve(items.size());
    for (size_t i : order)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
    if (!db)
        return true;
    std::vector<RenumberEntry> entries;
    entries.reserve(items.size());
    int position = 0;
    for (const auto& item : items)
        entries.push_back({item->fileName(), ++position});
    return db->Renumber_Images(galleryId, std::move(entries));
}

// Held above the view from position 100, successive calls give 90, 70, 40 and 0. Changing sides
// restarts the other step at 10, and at either limit the steps stop growing.
int AutoScroll::step(int cursorY, int viewHeight, int position, int maximum)
{
    if (cursorY >= 0 && cursorY < viewHeight) {
        reset();
        return position;
    }
    if (cursorY < 0) {
        if (position <= 0)
            return position;
        const int next = std::max(0, position - m_up);
        m_up += 10;
        m_down = 10;
        return next;
    }
    if (position >= maximum)
        return position;
    const int next = std::min(maximum, position + m_down);
    m_down += 10;
    m_up = 10;
    return next;
}

} // namespace zel::content
