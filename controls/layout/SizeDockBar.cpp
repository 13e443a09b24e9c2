/*
 * Keeps a size for horizontal rows, one for vertical columns and one for floating, and gives a
 * visible bar the right one when its state changes. dockBarId turns Qt's floating flag and dock
 * area into one state number, and slotFor maps that number to a size. Applying a size records the
 * state in m_appliedState and raises m_applying, so that resizeEvent keeps only sizes made by the
 * user in that same state. Bars shown with their frame are sized together in one queued call.
 */
#include "controls/layout/SizeDockBar.h"

#include "platform/registry/Profile.h"

// Qt
#include <QMainWindow>
#include <QResizeEvent>

CSizeDockBar::CSizeDockBar(QWidget* parent) : QDockWidget(parent)
{
    connect(this, &QDockWidget::topLevelChanged, this, &CSizeDockBar::onStateChanged);
    connect(this, &QDockWidget::dockLocationChanged, this, &CSizeDockBar::onStateChanged);
}

// Sets only the id, style, title and parent. The bar has no dock area, and so state 0, until it is
// added to the frame with addDockWidget.
bool CSizeDockBar::Create(const QString& title, QMainWindow* frame, int id, int style)
{
    if (!frame)
        return false;
    m_id = id;
    m_barStyle = style;
    setObjectName(QString::number(id));
    setWindowTitle(title);
    if (parentWidget() != frame)
        setParent(frame);
    return true;
}

bool CSizeDockBar::CreateWithSize(const QString& title, QMainWindow* frame, QSize defaultSize, int id, int style)
{
    m_szHorz = m_szVert = m_szFloat = defaultSize;
    return Create(title, frame, id, style);
}

QMainWindow* CSizeDockBar::frame() const
{
    return qobject_cast<QMainWindow*>(parentWidget());
}

int CSizeDockBar::dockBarId() const
{
    if (isFloating())
        return AFX_IDW_DOCKBAR_FLOAT;
    QMainWindow* f = frame();
    if (!f)
        return 0;
    switch (f->dockWidgetArea(const_cast<CSizeDockBar*>(this))) {
    case Qt::TopDockWidgetArea: return AFX_IDW_DOCKBAR_TOP;
    case Qt::LeftDockWidgetArea: return AFX_IDW_DOCKBAR_LEFT;
    case Qt::RightDockWidgetArea: return AFX_IDW_DOCKBAR_RIGHT;
    case Qt::BottomDockWidgetArea: return AFX_IDW_DOCKBAR_BOTTOM;
    default: return 0;
    }
}

bool CSizeDockBar::IsHorzDocked() const
{
    const int id = dockBarId();
    return id == AFX_IDW_DOCKBAR_TOP || id == AFX_IDW_DOCKBAR_BOTTOM;
}

bool CSizeDockBar::IsVertDocked() const
{
    const int id = dockBarId();
    return id == AFX_IDW_DOCKBAR_LEFT || id == AFX_IDW_DOCKBAR_RIGHT;
}

QSize& CSizeDockBar::slotFor(int id)
{
    switch (id) {
    case AFX_IDW_DOCKBAR_TOP:
    case AFX_IDW_DOCKBAR_BOTTOM: return m_szHorz;
    case AFX_IDW_DOCKBAR_FLOAT: return m_szFloat;
    // Left, right and state 0 all land here, so callers that store or apply a size rule out state
    // 0 first.
    default: return m_szVert;
    }
}

void CSizeDockBar::LoadSizes(const QString& prefix)
{
    readSizes(prefix);
    if (isVisible())
        applyStateSize();
}

void CSizeDockBar::readSizes(const QString& prefix)
{
    using zel::profile::GetProfileInt;
    const QString section = QStringLiteral("%1-DockBar-%2").arg(prefix).arg(m_id);
    // The size held now is the fallback for a missing entry, and a value below the minimum is
    // raised: a stored width of 20 with a minimum of 33 gives 33.
    auto load = [&](const char* w, const char* h, QSize& size, QSize minimum) {
        size.setWidth(std::max(GetProfileInt(section, QLatin1String(w), size.width()), minimum.width()));
        size.setHeight(std::max(GetProfileInt(section, QLatin1String(h), size.height()), minimum.height()));
    };
    load("HorzWidth", "HorzHeight", m_szHorz, m_szMinHorz);
    load("VertWidth", "VertHeight", m_szVert, m_szMinVert);
    load("FloatWidth", "FloatHeight", m_szFloat, m_szMinFloat);
}

bool CSizeDockBar::SaveSizes(const QString& prefix)
{
    using zel::profile::WriteProfileInt;
    const QString section = QStringLiteral("%1-DockBar-%2").arg(prefix).arg(m_id);
    // The chain stops at the first write that fails, leaving the later entries as they were.
    return WriteProfileInt(section, QStringLiteral("HorzWidth"), m_szHorz.width()) &&
           WriteProfileInt(section, QStringLiteral("HorzHeight"), m_szHorz.height()) &&
           WriteProfileInt(section, QStringLiteral("VertWidth"), m_szVert.width()) &&
           WriteProfileInt(section, QStringLiteral("VertHeight"), m_szVert.height()) &&
           WriteProfileInt(section, QStringLiteral("FloatWidth"), m_szFloat.width()) &&
           WriteProfileInt(section, QStringLiteral("FloatHeight"), m_szFloat.height());
}

void CSizeDockBar::LoadAllSizes(QMainWindow* frame, const QString& prefix)
{
    if (!frame)
        return;
    // Reads without applying, because bars in one row share its space; applyAllSizes then sizes
    // them in one go.
    for (CSizeDockBar* bar : frame->findChildren<CSizeDockBar*>(QString(), Qt::FindDirectChildrenOnly))
        bar->readSizes(prefix);
    if (frame->isVisible())
        applyAllSizes(frame);
}

bool CSizeDockBar::SaveAllSizes(QMainWindow* frame, const QString& prefix)
{
    if (!frame)
        return false;
    bool ok = true;
    // SaveSizes stands before ok in the test, so one failed bar does not keep the rest from being
    // saved.
    for (CSizeDockBar* bar : frame->findChildren<CSizeDockBar*>(QString(), Qt::FindDirectChildrenOnly))
        ok = bar->SaveSizes(prefix) && ok;
    return ok;
}

void CSizeDockBar::applyStateSize()
{
    beginApply();
    const int state = m_appliedState;
    if (!state)
        return;
    m_applying = true;
    const QSize size = slotFor(state);
    if (state == AFX_IDW_DOCKBAR_FLOAT) {
        resize(size);
    } else if (QMainWindow* f = frame()) {
        // The frame's layout owns the geometry of a docked bar, so the size is requested through
        // resizeDocks, once per direction.
        f->resizeDocks({this}, {size.width()}, Qt::Horizontal);
        f->resizeDocks({this}, {size.height()}, Qt::Vertical);
    }
    m_applying = false;
}

void CSizeDockBar::beginApply()
{
    m_appliedState = dockBarId();
    if (m_appliedState == AFX_IDW_DOCKBAR_FLOAT)
        setMinimumSize(m_szMinFloat);
    else if (m_appliedState)
        setMinimumSize(IsHorzDocked() ? m_szMinHorz : m_szMinVert);
}

void CSizeDockBar::applyAllSizes(QMainWindow* frame)
{
    if (!frame)
        return;
    QList<QDockWidget*> docked;
    QList<int> widths, heights;
    const auto bars = frame->findChildren<CSizeDockBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (CSizeDockBar* bar : bars) {
        bar->m_applying = true;
        bar->beginApply();
        if (bar->isHidden() || !bar->m_appliedState)
            continue;
        const QSize size = bar->slotFor(bar->m_appliedState);
        if (bar->m_appliedState == AFX_IDW_DOCKBAR_FLOAT) {
            bar->resize(size);
        } else {
            docked.append(bar);
            widths.append(size.width());
            heights.append(size.height());
        }
    }
    if (!docked.isEmpty()) {
        frame->resizeDocks(docked, widths, Qt::Horizontal);
        frame->resizeDocks(docked, heights, Qt::Vertical);
    }
    // The flags drop only after the last resizeDocks, because sizing one bar can also resize the
    // others.
    for (CSizeDockBar* bar : bars)
        bar->m_applying = false;
}

void CSizeDockBar::onStateChanged()
{
    if (isVisible())
        applyStateSize();
}

void CSizeDockBar::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Bars shown together with their frame are sized together once the
    // frame has laid them out; a bar shown later on its own is sized alone.
    QMainWindow* f = frame();
    if (!f || f->property("zelDockSizing").toBool())
        return;
    // The property lives on the frame, so the first bar shown queues the call and the others find
    // it set. It is cleared before sizing, which lets a later show queue again.
    f->setProperty("zelDockSizing", true);
    QMetaObject::invokeMethod(
        f,
        [f] {
            f->setProperty("zelDockSizing", false);
            applyAllSizes(f);
        },
        Qt::QueuedConnection);
}

void CSizeDockBar::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    // Only a size seen in the state that was last applied is the user's
    // size for that state.
    if (m_applying || !isVisible() || !m_appliedState)
        return;
    const int state = dockBarId();
    // A bar docked at the bottom and dragged to 500 by 120 stores that in m_szHorz. After a move
    // to the left, sizes are ignored until the new state has been applied.
    if (state == m_appliedState)
        slotFor(state) = event->size();
}
