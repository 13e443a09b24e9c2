/*
 * Gives the document its starting title and clears its modified flag.
 */
#include "app/ZELDoc.h"

bool CZELDoc::OnNewDocument()
{
    m_modified = false;
    m_title = QStringLiteral("ZEL");
    return true;
}
