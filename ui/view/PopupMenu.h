#pragma once

// Qt
#include <QPoint>
#include <QString>

// System
#include <functional>
#include <vector>

// The program's context menus by their old resource numbers, and the one
// place they are run: tests replace the runner and answer for the user.
namespace zel::view {

struct MenuEntry
{
    QString text; // empty: a separator
    int id = 0;
    bool enabled = true;
};
using MenuEntries = std::vector<MenuEntry>;

// The entries of a menu resource (450 to 453); empty for a number without.
MenuEntries contextMenu(int menuId);

// Shows the menu at a global position; the chosen command, 0 when dismissed.
int runMenu(int menuId, const MenuEntries& entries, QPoint globalPos);

using MenuRunner = std::function<int(int menuId, const MenuEntries& entries, QPoint globalPos)>;
// Replaces the runner (null: the real menu again).
void setMenuRunner(MenuRunner runner);

} // namespace zel::view
