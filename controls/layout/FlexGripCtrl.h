#pragma once

// Qt
#include <QSizeGrip>

// The size grip in a resizable dialog's bottom-right corner. QSizeGrip
// already hides itself while its window is maximised or full screen, and
// shows the diagonal cursor; this class only gives it its control id.
class CFlexGripCtrl : public QSizeGrip
{
    Q_OBJECT

public:
    explicit CFlexGripCtrl(QWidget* parent);

    // Creates the grip over the parent's bottom-right corner with `id` as
    // its object name.
    bool Create(QWidget* parent, int id);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
