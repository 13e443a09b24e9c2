/*
 * Supplies the entry lists of the context menus and runs a menu, either through a replaceable
 * runner or as a modal QMenu. The caller gets one command id back either way, so it need not know
 * which one answered.
 */
#include "ui/view/PopupMenu.h"

// Qt
#include <QAction>
#include <QMenu>

namespace zel::view {
namespace {

MenuRunner& runner()
{
    // An empty function stands for the real menu. Being a local static, it is constructed on first
    // use.
    static MenuRunner r;
    return r;
}

} // namespace

MenuEntries contextMenu(int menuId)
{
    switch (menuId) {
    case 450:
    case 451:
        return {{"&Select", 33046},      {"Select &All", 32855}, {"", 0},           {"&Rotate CW", 33048},
                {"Rotate &CCW", 33049},  {"", 0},                {"Re&name", 33047}, {"&Delete", 33052},
                {"", 0},                 {"&Properties...", 33053}};
    case 452:
    case 453:
        return {{"Deselec&t", 33045},
                {"Deselect &All", 32856},
                {"", 0},
                {"&Rotate CW", 33048},
                {"Rotate &CCW", 33049},
                {"Rotate CW all &selected", 32845},
                {"Rotate CCW all s&elected", 32844},
                {"", 0},
                {"Re&name", 33047},
                {"&Delete", 33052},
                {"De&lete all selected", 32846},
                {"", 0},
                {"&Properties...", 33053}};
    default:
        return {};
    }
}

int runMenu(int menuId, const MenuEntries& entries, QPoint globalPos)
{
    if (runner())
        return runner()(menuId, entries, globalPos);
    QMenu menu;
    for (const MenuEntry& e : entries) {
        if (e.text.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(e.text);
        action->setData(e.id);
        action->setEnabled(e.enabled);
    }
    const QAction* chosen = menu.exec(globalPos);
    // exec() blocks until the menu closes and gives null on dismissal. The id is read here, while
    // the menu still owns the action.
    return chosen ? chosen->data().toInt() : 0;
}

void setMenuRunner(MenuRunner r)
{
    runner() = std::move(r);
}

} // namespace zel::view
