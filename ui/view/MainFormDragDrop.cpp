// CMainForm's drag and drop of gallery images, the held button's automatic
// scroll and the double-click that opens an image.
#include "ui/view/MainForm.h"

// Local
#include "app/ZELApp.h"
#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "ui/view/DetailsGrid.h"
#include "ui/view/MainFormDropTarget.h"

// Qt
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

using namespace zel::content;

namespace {

// Turns mouse and Qt drag events on the thumbnail view into a reorder of the shown gallery. A held
// press that moves on packs the selected paths into mime data and runs the drag. The enter, move
// and drop events of a drag over the view go to CMainFormDropTarget, whose answer decides whether
// each is accepted. A taken drop reaches DropFiles, which moves the selected items and lays the
// gallery out again. The timer that scrolls during a hold also serves as the sign that a hold is
// on.
constexpr const char* Group = "DragDrop";
constexpr int Timer1Ms = 100;

} // namespace

// ---- The drop target ----

bool CMainFormDropTarget::OnDragEnter(const QMimeData* data)
{
    return IsOwnDrag(data);
}

bool CMainFormDropTarget::OnDragOver(const QMimeData* data, QPoint point)
{
    // Asked anew for each move, since the place under the pointer decides. atEnd is needed for the
    // call only; DropFiles works it out again from the drop point.
    if (!IsOwnDrag(data) || m_view.shownKind() != 2 || m_view.shownViewType() != 1)
        return false;
    bool atEnd = false;
    return m_view.DropTargetFromPoint(2, point, atEnd) != nullptr;
}

bool CMainFormDropTarget::OnDrop(const QMimeData* data, QPoint point)
{
    ZELTrace trace("OnDrop", Group);
    // Other programs' drops (without the private format) are refused.
    const bool result = IsOwnDrag(data) && Read_Drop_Data(data, point);
    trace.Log('I', "result %s", result ? "true" : "false");
    return result;
}

bool CMainFormDropTarget::Read_Drop_Data(const QMimeData* data, QPoint point)
{
    ZELTrace trace("Read_Drop_Data", Group);
    QStringList files;
    GetDroppedFiles(data, files);
    if (files.isEmpty()) {
        trace.Log('E', "no file list");
        return false;
    }
    // The outcome of the reorder is only traced: a drop with a file list returns true, and so is
    // accepted, even when DropFiles moved nothing.
    const bool dropped = m_view.DropFiles(files, point);
    trace.Log('I', "DropFiles %s", dropped ? "true" : "false");
    return true;
}

// ---- The view ----

bool CMainForm::DropFiles(const QStringList& /*files*/, QPoint point)
{
    // The selection is what moves; the list only carried the drag.
    ZELTrace trace("DropFiles", Group);
    bool result = false;
    bool atEnd = false;
    CThumbItem* target = m_app.m_ContentKind == 2 ? DropTargetFromPoint(2, point, atEnd) : nullptr;
    if (target) {
        const int index = indexOfPath(m_gallery.items, target->m_path);
        // Taken before the layout is rebuilt and put back after updateScrollBars, so that the
        // position is set against the new extent and the view does not jump.
        const QPoint scroll = scrollPosition();
        result = ReorderByDropGroups(m_gallery.items, DropGroups(m_gallery.items, index, atEnd),
                                     m_app.m_pDB.get(), m_shownGallery);
        m_gallery.layout.valid = false;
        layoutBlock(m_gallery);
        updateScrollBars(m_gallery.layout.extent);
        scrollTo(scroll);
        viewport()->update();
    }
    trace.Log('I', "%s", result ? "true" : "false");
    return result;
}

Qt::DropAction CMainForm::execDrag(std::unique_ptr<QMimeData> data)
{
    // exec() runs an event loop in which the drag may be destroyed; the QPointer is null then and
    // no second delete follows.
    QPointer<QDrag> drag = new QDrag(this); // owned by the view; deleted once done
    drag->setMimeData(data.release());
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (drag)
        drag->deleteLater();
    return action;
}

void CMainForm::beginButtonHold(QPoint point)
{
    m_mouseDown = point;
    m_lastMouse = point;
    m_autoScroll.reset();
    m_timer1.start(Timer1Ms, this);
}

void CMainForm::endButtonHold()
{
    // No press inside the viewport can have this point. Stopping the timer ends the hold, as
    // mouseMoveEvent starts a drag only while it is active.
    m_mouseDown = QPoint(-100, -100);
    m_timer1.stop();
}

void CMainForm::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint point = e->position().toPoint();
    m_lastMouse = point;
    if (m_shownViewType != 1) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const CThumbItem* item = ItemFromPoint(m_shownKind, point);
    const bool held = m_timer1.isActive() && (e->buttons() & Qt::LeftButton);
    if (!DragStarts(held, m_app.m_ContentKind, m_mouseDown, point, item && item->m_selected))
        return;
    QStringList paths;
    for (const auto& i : m_gallery.items) {
        if (i->m_selected)
            paths.append(i->m_path);
    }
    {
        ZELTrace trace("DoDragDrop", Group);
        trace.Log('I', "drag %d pictures", int(paths.size()));
    }
    execDrag(MakeDragData(paths));
    // The drag took the button's release.
    endButtonHold();
}

void CMainForm::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The left button must be the only one down; with a second button held the event goes to the
    // base class.
    if (m_shownViewType != 1 || e->buttons() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    if (const CThumbItem* item = ItemFromPoint(m_shownKind, e->position().toPoint()))
        OpenImageFile(item->m_path);
}

void CMainForm::OpenImageFile(const QString& path)
{
    zel::view::openImage(m_app.m_Settings.ExternalViewer, path, this);
}

void CMainForm::OnTimer1()
{
    // Works from m_lastMouse and not from an event, so that scrolling goes on while the pointer
    // rests and no moves arrive.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(m_autoScroll.step(m_lastMouse.y(), viewport()->height(), bar->value(), bar->maximum()));
}

void CMainForm::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_dropTarget && m_dropTarget->OnDragEnter(e->mimeData())) {
        // execDrag offers the copy action alone, so the answer has to name the same one.
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void CMainForm::dragMoveEvent(QDragMoveEvent* e)
{
    if (m_dropTarget && m_dropTarget->OnDragOver(e->mimeData(), e->position().toPoint())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void CMainForm::dragLeaveEvent(QDragLeaveEvent* e)
{
    if (m_dropTarget)
        m_dropTarget->OnDragLeave();
    e->accept();
}

void CMainForm::dropEvent(QDropEvent* e)
{
    if (m_dropTarget && m_dropTarget->OnDrop(e->mimeData(), e->position().toPoint())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}
