/*
 * Keeps menu templates by name, and toolbar command ids and bitmaps by number, in memory; lookups
 * return copies, and registering a key again replaces its entry.
 */
#include "controls/menus/MenuResources.h"

// Qt
#include <QHash>

namespace zel::menus {

namespace {
// User-interface thread only, like the menus that read them.
QHash<QString, QByteArray>& menus()
{
    // Built on first call, so registering during static initialisation works too.
    static QHash<QString, QByteArray> table;
    return table;
}
QHash<int, QVector<int>>& toolbars()
{
    static QHash<int, QVector<int>> table;
    return table;
}
QHash<int, QImage>& bitmaps()
{
    static QHash<int, QImage> table;
    return table;
}
} // namespace

void registerMenuResource(const QString& name, const QByteArray& menuTemplate)
{
    menus().insert(name, menuTemplate);
}

std::optional<QByteArray> menuResource(const QString& name)
{
    auto it = menus().constFind(name);
    // A registered but empty template still counts as found.
    if (it == menus().cend())
        return std::nullopt;
    return it.value();
}

void registerToolbarResource(int id, const QVector<int>& commandIds)
{
    toolbars().insert(id, commandIds);
}

std::optional<QVector<int>> toolbarResource(int id)
{
    auto it = toolbars().constFind(id);
    if (it == toolbars().cend())
        return std::nullopt;
    return it.value();
}

void registerBitmapResource(int id, const QImage& image)
{
    bitmaps().insert(id, image);
}

QImage bitmapResource(int id)
{
    // An unknown id gives a null QImage, not nullopt.
    return bitmaps().value(id);
}

void clearResources()
{
    // Values already returned stay valid, as Qt's implicit sharing keeps their data alive.
    menus().clear();
    toolbars().clear();
    bitmaps().clear();
}

} // namespace zel::menus
