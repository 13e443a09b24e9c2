/*
 * Places a size grip flush with its parent's bottom-right corner.
 */
#include "controls/layout/FlexGripCtrl.h"

// Qt
#include <QMouseEvent>

CFlexGripCtrl::CFlexGripCtrl(QWidget* parent) : QSizeGrip(parent) {}

bool CFlexGripCtrl::Create(QWidget* parent, int id)
{
    if (!parent)
        return false;
    setObjectName(QString::number(id));
    const QSize size = sizeHint();
    setGeometry(parent->width() - size.width(), parent->height() - size.height(), size.width(), size.height());
    return true;
}

void CFlexGripCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepted without calling the base class, so a double-click neither starts a resize nor
    // travels on to the parent.
    event->accept();
}
