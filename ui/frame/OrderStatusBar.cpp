/*
 * Lets a stored action run on a left press before normal handling.
 */
#include "ui/frame/OrderStatusBar.h"

// Qt
#include <QMouseEvent>

void COrderStatusBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_onPress)
        m_onPress();
    QToolBar::mousePressEvent(event);
}
