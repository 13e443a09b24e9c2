#pragma once

// Local
#include "controls/draw/FrameControl.h"
#include "controls/grid/TableCell.h"

// System
#include <array>
#include <vector>

// The attributes many button cells share: one per grid, owned by the
// window that owns the grid and declared before it, so it outlives every
// cell that points to it. Every accessor takes the asking cell's row and
// column and ignores them.
class CTableBtnData
{
public:
    virtual ~CTableBtnData();

    virtual void SetText(int, int, const QString& text) { m_strText = text; }
    virtual void SetImage(int, int, int image) { m_nImage = image; }
    virtual void SetData(int, int, LPARAM data) { m_lParam = data; }
    virtual void SetFormat(int, int, std::uint32_t format) { m_nFormat = format; }
    virtual void SetTextClr(int, int, COLORREF clr) { m_crFgClr = clr; }
    virtual void SetBackClr(int, int, COLORREF clr) { m_crBkClr = clr; }
    virtual void SetFont(int, int, const LOGFONT* font);
    virtual void SetMargin(int, int, std::uint32_t margin) { m_nMargin = margin; }
    virtual void SetGrid(CTableCtrl* grid) { m_pGrid = grid; }
    virtual void SetEditWnd(QWidget* edit) { m_pEditWnd = edit; }
    virtual QString GetText(int, int) const { return m_strText; }
    virtual int GetImage(int, int) const { return m_nImage; }
    virtual LPARAM GetData(int, int) const { return m_lParam; }
    virtual std::uint32_t GetFormat(int, int) const { return m_nFormat; }
    virtual COLORREF GetTextClr(int, int) const { return m_crFgClr; }
    virtual COLORREF GetBackClr(int, int) const { return m_crBkClr; }
    virtual const LOGFONT* GetFont(int, int) const;
    virtual const QFont* GetFontObject(int, int) const;
    virtual std::uint32_t GetMargin(int, int) const { return m_nMargin; }
    virtual CTableCtrl* GetGrid() const { return m_pGrid; }
    virtual QWidget* GetEditWnd() const { return m_pEditWnd; }
    virtual bool IsDefaultFont() const { return !m_plfFont; }

private:
    QString m_strText;
    std::uint32_t m_nFormat = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    int m_nImage = -1;
    COLORREF m_crBkClr = CLR_DEFAULT;
    COLORREF m_crFgClr = CLR_DEFAULT;
    LPARAM m_lParam = 0;
    std::unique_ptr<LOGFONT> m_plfFont;
    std::uint32_t m_nMargin = 3;
    CTableCtrl* m_pGrid = nullptr;
    QWidget* m_pEditWnd = nullptr;
};

// The button machinery of a cell: layout, drawing, mouse and keyboard. It
// stores no buttons itself; CTableBtnCell does.
class CTableBtnCellBase : public CTableCellBase
{
    ZEL_DECLARE_CELL(CTableBtnCellBase)
public:
    CTableBtnCellBase();

    void SetBtnData(CTableBtnData* data) { m_pBtnData = data; }
    CTableBtnData* GetBtnData() const { return m_pBtnData; }

    void SetText(const QString& text) override;
    void SetImage(int image) override;
    void SetData(LPARAM data) override;
    void SetState(std::uint32_t state) override { m_nState = state; }
    void SetFormat(std::uint32_t format) override;
    void SetTextClr(COLORREF clr) override;
    void SetBackClr(COLORREF clr) override;
    void SetFont(const LOGFONT* font) override;
    void SetMargin(std::uint32_t margin) override;
    void SetGrid(CTableCtrl* grid) override;
    void SetCoords(int row, int col) override
    {
        m_nRow = row;
        m_nCol = col;
    }
    QString GetText() const override;
    QString GetTipText() const override { return GetText(); }
    int GetImage() const override;
    LPARAM GetData() const override;
    std::uint32_t GetState() const override { return m_nState; }
    std::uint32_t GetFormat() const override;
    COLORREF GetTextClr() const override;
    COLORREF GetBackClr() const override;
    const LOGFONT* GetFont() const override;
    const QFont* GetFontObject() const override;
    CTableCtrl* GetGrid() const override;
    QWidget* GetEditWnd() const override;
    std::uint32_t GetMargin() const override;
    bool IsDefaultFont() const override { return false; }
    bool IsEditing() const override { return m_bEditing; }
    void Reset() override;
    CTableBtnCellBase* GetButtonPart() override { return this; }

    bool Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd = true) override;
    bool GetTextRect(RECT& rect) override;
    bool GetTipTextRect(RECT& rect) override;
    QSize GetCellExtent(QPainter* dc) override;
    bool Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key) override;
    void EndEdit() override;
    bool PrintCell(QPainter* dc, int row, int col, RECT rect) override { return Draw(dc, row, col, rect, true); }
    void OnEndEdit() override;
    void OnClick(QPoint point) override;
    void OnClickDown(QPoint point) override;
    void OnDblClick(QPoint point) override;

    virtual int GetBtnCount() const { return m_nBtnCount; }
    virtual int GetLastHitBtn() const { return m_nLastHit; }
    virtual int GetMaxBtns() const { return 0; }
    virtual unsigned GetButtonType(int) const { return 0; }
    virtual void SetButtonType(int, unsigned) {}
    virtual unsigned GetButtonState(int) const { return 0; }
    virtual void SetButtonState(int, unsigned) {}
    virtual int GetButtonWidth(int) const { return -1; }
    virtual void SetButtonWidth(int, int) {}
    virtual int GetButtonAlign(int) const { return 3; }
    virtual void SetButtonAlign(int, int) {}
    virtual QString GetButtonText(int) const { return QString(); }
    virtual void SetButtonText(int, const QString&) {}
    virtual bool GetButtonInRadioGroup(int) const { return false; }
    virtual void SetButtonInRadioGroup(int, bool) {}
    virtual void SetBtnCount(int count) { m_nBtnCount = static_cast<short>(count); }
    virtual CCellPos GetCoords() const { return CCellPos(m_nRow, m_nCol); }
    virtual void SetEditWnd(QWidget* edit);
    // The title tip of a cell without text: its buttons' texts, mnemonic
    // marks dropped.
    virtual QString GetBtnTipText() const;
    virtual void CopyFromBtn(const CTableBtnCellBase& other) { CopyFrom(other); }

    // Sets up one button; false for an index past the cell's buttons, an
    // alignment other than 0, 1 or 2, or alignment 0 on another button
    // than the first.
    bool SetupBtn(int button, unsigned type, unsigned state, int align, int width, bool radioGroup,
                  const QString& text = QString());

    // Lays the buttons and the text area out in the cell rectangle
    // (exclusive edges); false without buttons.
    bool CalcCtlRects(const RECT& cell, std::vector<RECT>& buttons, RECT& text) const;
    // The button under a point relative to the cell, -1 for none.
    int HitTest(QPoint point) const;

    enum ButtonMessage { BtnDown, BtnUp, BtnDblClk };
    bool ProcessButton(ButtonMessage message, int button);
    // Draws the buttons in the cell rectangle and leaves the text area in
    // it; false without buttons (the rectangle is then the cell's).
    bool DrawButtons(QPainter& dc, RECT& rect);
    bool HandleMouse(ButtonMessage message, QPoint point) { return MouseHandling(message, point); }

protected:
    bool MouseHandling(ButtonMessage message, QPoint point);
    // Space or a mnemonic: the button is pressed and released at once, the
    // owner told; only its pushed look lasts a moment.
    void PressAndRelease(int button);
    void Redraw();

    short m_nLastHit = -1;
    short m_nBtnCount = 0;
    int m_nRow = -1;
    int m_nCol = -1;
    bool m_bEditing = false;
    CTableBtnData* m_pBtnData = nullptr;
};

// A cell with up to four buttons and a text of its own.
class CTableBtnCell : public CTableBtnCellBase
{
    ZEL_DECLARE_CELL(CTableBtnCell)
public:
    CTableBtnCell();

    void SetText(const QString& text) override { m_strText = text; }
    QString GetText() const override { return m_strText; }
    void SetFormat(std::uint32_t format) override { m_nFormat = format; }
    std::uint32_t GetFormat() const override { return m_nFormat; }
    void Reset() override;

    int GetMaxBtns() const override { return kMaxButtons; }
    unsigned GetButtonType(int b) const override { return valid(b) ? m_Btn[b].type : 0; }
    void SetButtonType(int b, unsigned type) override;
    unsigned GetButtonState(int b) const override { return valid(b) ? m_Btn[b].state : 0; }
    void SetButtonState(int b, unsigned state) override;
    int GetButtonWidth(int b) const override { return valid(b) ? m_Btn[b].width : -1; }
    void SetButtonWidth(int b, int width) override;
    int GetButtonAlign(int b) const override { return valid(b) ? m_Btn[b].flags >> 1 : 3; }
    void SetButtonAlign(int b, int align) override;
    QString GetButtonText(int b) const override { return valid(b) ? m_BtnText[b] : QString(); }
    void SetButtonText(int b, const QString& text) override;
    bool GetButtonInRadioGroup(int b) const override { return valid(b) && (m_Btn[b].flags & 1); }
    void SetButtonInRadioGroup(int b, bool on) override;

private:
    static constexpr int kMaxButtons = 4;
    static bool valid(int b) { return b >= 0 && b < kMaxButtons; }
    struct Button
    {
        int width = 0;
        unsigned state = 0;
        unsigned flags = 0; // bit 0: radio group; the rest: alignment
        unsigned type = 0;
    };

    QString m_strText;
    std::uint32_t m_nFormat = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    std::array<Button, kMaxButtons> m_Btn{};
    std::array<QString, kMaxButtons> m_BtnText;
};
