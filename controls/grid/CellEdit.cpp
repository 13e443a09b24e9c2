/*
 * Runs the in-place editing of a grid cell's text, from the key that opens it to the report of the
 * result. Open makes the editor a child of the grid's viewport, and the constructor shows it,
 * takes the focus and applies the first key. After that keyPressEvent separates keys that edit
 * from keys that leave. Leaving by key and losing the focus both end in EndEdit, which notifies
 * the grid once and closes the widget.
 */
#include "controls/grid/CellEdit.h"

// Local
#include "controls/grid/TableCtrl.h"

// Qt
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>

Qt::Alignment EditAlignment(std::uint32_t format)
{
    // DT_LEFT is 0 and cannot be tested, so left is what remains. With both other bits set, right
    // wins.
    if (format & DT_RIGHT)
        return Qt::AlignRight;
    if (format & DT_CENTER)
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

CCellEdit* CCellEdit::Open(CTableCtrl* grid, const RECT& rect, Qt::Alignment align, unsigned id, int row, int col,
                           const QString& text, unsigned firstKey)
{
    if (!grid)
        return nullptr;
    // Owned by the grid's viewport as a Qt child; it deletes itself when the
    // edit ends.
    auto* edit = new CCellEdit(grid, rect, id, row, col, text, firstKey);
    edit->setAlignment(align | Qt::AlignVCenter);
    return edit;
}

// An editor opened by a click keeps plain arrow and paging keys for itself; one opened in another
// way is left by them.
CCellEdit::CCellEdit(CTableCtrl* grid, const RECT& rect, unsigned id, int row, int col, const QString& text,
                     unsigned firstKey)
    : QLineEdit(grid->viewport()), m_pGrid(grid), m_nRow(row), m_nColumn(col), m_sInitText(text),
      m_bExitOnArrows(firstKey != VK_LBUTTON), m_Rect(rect), m_nID(id)
{
    setObjectName(QStringLiteral("%1").arg(id));
    setAttribute(Qt::WA_DeleteOnClose);
    if (const QFont* font = grid->GetGridFont())
        setFont(*font);
    setGeometry(rect.inclusive());
    setText(text);
    show();
    setFocus(Qt::OtherFocusReason);

    // A typed character that shares its number with a paging or arrow key
    // is still a character to insert.
    const bool typedChar = grid->IsStartingWithTypedChar() && firstKey >= VK_PRIOR && firstKey <= VK_DOWN;
    switch (typedChar ? 0u : firstKey) {
    case 0u:
        selectAll();
        SendChar(firstKey);
        break;
    case VK_LBUTTON:
    case VK_RETURN:
        setCursorPosition(static_cast<int>(text.size()));
        break;
    case VK_BACK:
        setCursorPosition(static_cast<int>(text.size()));
        SendChar(VK_BACK);
        break;
    case VK_TAB:
    case VK_SPACE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        selectAll();
        // Nothing is sent here, so the old text stays, selected, until the user types over it.
        break;
    default:
        // The selection makes the posted character replace the old text instead of joining it.
        selectAll();
        SendChar(firstKey);
        break;
    }
}

void CCellEdit::SendChar(unsigned ch)
{
    // Posted, as the old editor received the key after it was set up; the
    // event queue owns the event.
    if (ch == VK_BACK) {
        QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
        return;
    }
    // The number is read as one UTF-32 code point. The event carries key 0, so keyPressEvent
    // passes it to QLineEdit, which inserts the text.
    const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1);
    QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, text));
}

bool CCellEdit::event(QEvent* e)
{
    // Tab and Shift+Tab end the edit instead of moving the dialog focus.
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        // No menu mnemonics while editing.
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->modifiers() & Qt::AltModifier) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which
            // keyPressEvent then swallows.
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CCellEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() & Qt::AltModifier) {
        e->accept();
        return;
    }
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Left:
        // Ctrl leaves the cell even when the editor was opened by a click.
        if (m_bExitOnArrows || ctrl) {
            LeaveWithKey(VirtualKeyFromQt(e->key()));
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        LeaveWithKey(VK_TAB);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        LeaveWithKey(VK_RETURN);
        return;
    case Qt::Key_Escape:
        // EndEdit reports whatever the box holds, so the initial text must be back before leaving.
        setText(m_sInitText);
        LeaveWithKey(VK_ESCAPE);
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
    if (!e->text().isEmpty())
        GrowToText();
}

// Only ever widens the box, with room for two spaces. For edges 10 to 59 (50 pixels) and a needed
// width of 80, right becomes 90, or 84 in a viewport 85 wide.
void CCellEdit::GrowToText()
{
    const int width = QFontMetrics(font()).horizontalAdvance(text() + QStringLiteral("  "));
    if (width <= m_Rect.right - m_Rect.left + 1)
        return;
    int right = m_Rect.left + width;
    if (m_pGrid)
        right = std::min(right, m_pGrid->viewport()->width() - 1);
    if (right <= m_Rect.right)
        return;
    m_Rect.right = right;
    setGeometry(m_Rect.inclusive());
}

void CCellEdit::LeaveWithKey(unsigned key)
{
    // Stored first because moving the focus can run focusOutEvent, and with it EndEdit, before
    // setFocus returns. The later direct call covers the case where no focus-out came; otherwise
    // m_bEnded stops it.
    m_nLastChar = key;
    // Giving the focus back to the grid ends the edit (focus-out).
    if (m_pGrid)
        m_pGrid->setFocus(Qt::OtherFocusReason);
    EndEdit();
}

void CCellEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // When the focus goes without a leaving key, the reported key is 0.
    EndEdit();
}

void CCellEdit::EndEdit()
{
    // The notification can make the grid end the edit again (its focus
    // moves); the nested call must do nothing.
    static bool s_bAlreadyEnding = false;
    if (s_bAlreadyEnding || m_bEnded)
        return;
    // The static flag is shared by all editors and lasts for this call; m_bEnded stays set, so
    // hiding and closing cannot report a second time.
    s_bAlreadyEnding = true;
    m_bEnded = true;

    GridDispInfo info;
    info.hdr.hwndFrom = this;
    info.hdr.idFrom = static_cast<int>(m_nID);
    info.hdr.code = GRIDN_ENDLABELEDIT;
    info.item.mask = GVIF_TEXT | GVIF_PARAM;
    info.item.row = m_nRow;
    info.item.col = m_nColumn;
    info.item.strText = text();
    info.item.lParam = static_cast<LPARAM>(m_nLastChar);
    // If the grid destroys the editor while handling the notification, this pointer turns null and
    // no member is touched afterwards.
    QPointer<CCellEdit> self(this);
    if (m_pGrid)
        m_pGrid->OnGridNotify(&info.hdr);
    if (self) {
        hide();
        close();
    }
    s_bAlreadyEnding = false;
}
