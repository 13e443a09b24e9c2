// The sort commands of the main view: the drawn views sort their lists, a
// gallery's new order goes to the database, the details view hands the sort
// to its grid.

#include "ui/view/MainForm.h"

// Local
#include "app/ZELApp.h"
#include "ui/content/ItemSort.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/MainViewHost.h"

using namespace zel::content;

void CMainForm::Sort(int sortCommand, bool descending)
{
    SortItems(sortCommand, descending);
}

void CMainForm::SortItems(int key, bool descending)
{
    if (m_app.m_ViewMode == 2) {
        const int column = detailsColumnForKey(key);
        if (column < 0 || !m_details || m_app.m_ContentKind == 4)
            return;
        m_details->SortItems(column, !descending);
        m_details->Refresh();
        return;
    }
    switch (m_app.m_ContentKind) {
    case 1:
        hideItems(m_folder, true);
        sortItems(m_folder.items, key, descending);
        m_folder.layout.reset();
        showItems(m_folder);
        break;
    case 2: {
        const QPoint scroll = scrollPosition();
        const bool drop = key == SORT_BY_DROP;
        if (!drop)
            hideItems(m_gallery, true);
        sortItems(m_gallery.items, key, drop ? false : descending);
        if (m_app.m_pDB && m_shownGallery >= 0)
            m_app.m_pDB->Renumber_Images(m_shownGallery, renumberOrder(m_gallery.items));
        m_gallery.layout.reset();
        m_gallery.layout.scroll = scroll;
        showItems(m_gallery);
        break;
    }
    default:
        break;
    }
}
