/*
 * Connects the base folder tree to its owner through a consumer, which is told of folders, and a
 * handler, which may refuse a change. A change passes OnSelectionChanging first and reaches the
 * consumer through OnSelectionChanged. Two flags, raised only around SelectPath, mute one or both
 * of these while the program itself walks the tree.
 */
#include "ui/left/ZELFolderTreeCtrl.h"

#include "platform/ui/PostMessage.h"

// Qt
#include <QKeyEvent>
#include <QMainWindow>

namespace {
constexpr int WM_COMMAND = 0x0111;
constexpr int ID_REFRESH = 33031;

// The main window above a widget, also while its bar floats (a floating
// dock keeps the main window as its parent).
QWidget* mainWindowOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<QMainWindow*>(w))
            return w;
    return widget->window();
}
} // namespace

CZELFolderTreeCtrl::CZELFolderTreeCtrl(QWidget* parent) : CFolderTreeCtrl(parent) {}

QTreeWidgetItem* CZELFolderTreeCtrl::SelectFolder(const QString& path)
{
    // Kept only for comparison: if the current item ends up the same, nothing is reported.
    QTreeWidgetItem* before = currentItem();
    m_quiet = true;
    QTreeWidgetItem* item = SelectPath(path);
    // Must be cleared before the report below, which OnSelectionChanged would otherwise swallow.
    // The handler is still asked during the walk, since m_quiet mutes only the consumer.
    m_quiet = false;
    if (currentItem() != before && currentItem())
        OnSelectionChanged(currentItem(), GetSelectionPath());
    return item;
}

QTreeWidgetItem* CZELFolderTreeCtrl::RevealFolder(const QString& path)
{
    m_quiet = m_revealing = true;
    QTreeWidgetItem* item = SelectPath(path);
    m_quiet = m_revealing = false;
    return item;
}

bool CZELFolderTreeCtrl::PreTranslateMessage(QKeyEvent* event)
{
    // The keypad flag is ignored, but F5 with Ctrl, Shift or Alt goes on to the base class.
    if (event->type() == QEvent::KeyPress && event->key() == Qt::Key_F5 &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        zel::ui::postMessage(mainWindowOf(this), WM_COMMAND, ID_REFRESH);
        return true;
    }
    return CFolderTreeCtrl::PreTranslateMessage(event);
}

bool CZELFolderTreeCtrl::ShowFolderEntry(const CFileFindEntry& entry) const
{
    if (!entry.isDirectory || entry.isDots() || entry.isHidden())
        return false;
    // A true answer from CanUseFolder leaves the folder out; without a consumer no folder is
    // dropped here.
    return !(m_consumer && m_consumer->CanUseFolder(entry.path));
}

void CZELFolderTreeCtrl::OnSelectionChanged(QTreeWidgetItem*, const QString& path)
{
    if (m_consumer && !m_quiet)
        m_consumer->OnFolderSelected(path);
}

bool CZELFolderTreeCtrl::OnSelectionChanging(QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem)
{
    // m_revealing is tested first, so the handler is not even called during RevealFolder. The base
    // class can still refuse.
    if (!m_revealing && m_changing && !m_changing())
        return false;
    return CFolderTreeCtrl::OnSelectionChanging(oldItem, newItem);
}

void CZELFolderTreeCtrl::OnItemexpanding(QTreeWidgetItem* item, bool expand)
{
    // A folder that closes becomes the shown one before its children go.
    if (!expand && item)
        OnSelectionChanged(item, GetItemPath(item));
    CFolderTreeCtrl::OnItemexpanding(item, expand);
}
