#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QPointer>
#include <QPushButton>
#include <QString>

class CSwatchPopup;

// Notifications of the colour picker; the button passes each to its parent
// as pickNotify(code, colour, control id).
enum PickerMessage {
    PickChanged = 2025,
    PickOpened = 2026,
    PickClosed = 2027,
    PickAccepted = 2028,
    PickCancelled = 2029,
};

// A push button showing a colour swatch and a drop-down arrow; a click opens
// the palette pop-up. The colour is a stored COLORREF, CLR_DEFAULT meaning
// automatic. The control id is the button's object name.
class CSwatchButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CSwatchButton(QWidget* parent = nullptr);

    COLORREF GetColor() const { return m_colour; }
    void SetColor(COLORREF colour);
    COLORREF GetDefaultColor() const { return m_defaultColour; }
    void SetDefaultColor(COLORREF colour) { m_defaultColour = colour, update(); }
    void SetDefaultText(const QString& text) { m_defaultText = text; }
    void SetCustomText(const QString& text) { m_customText = text; }
    void SetTrackSelection(bool on) { m_trackSelection = on; }
    bool isPopupActive() const { return m_popupActive; }
    CSwatchPopup* popup() const { return m_popup; }
    int controlId() const { return objectName().toInt(); }

    // What the pop-up reports.
    void OnPickAccepted(COLORREF colour);
    void OnPickCancelled(COLORREF colour);
    void OnPickChanged(COLORREF colour);

    QSize sizeHint() const override;

signals:
    void pickNotify(int code, COLORREF colour, int controlId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnClicked();

    COLORREF m_colour = CLR_DEFAULT;
    COLORREF m_defaultColour;
    QString m_defaultText = QStringLiteral("Automatic");
    QString m_customText = QStringLiteral("More Colors...");
    bool m_popupActive = false;
    bool m_trackSelection = false;
    QPointer<CSwatchPopup> m_popup;
};
