#pragma once

// Qt
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The small top-most window a long loop shows: a text, a bar and a Cancel
// button. The loop sets the range, moves the bar, lets the window pump the
// event queue between steps and reads the cancelled flag. It is a window of
// its own, never a child of the window it blocks.
class CTaskProgressWnd : public QWidget
{
    Q_OBJECT
public:
    // The parent is the window the progress belongs to (the main window
    // when null); it is brought forward when the user cancels.
    CTaskProgressWnd(QWidget* parent = nullptr, const QString& title = QStringLiteral("Progress"),
                     bool smooth = false);
    ~CTaskProgressWnd() override;

    // Blocks input to every other window of the program until the window
    // is destroyed; false when it cannot be created.
    bool BeginModal(const QString& title = QString(), bool smooth = false);
    void SetRange(int lower, int upper, int step);
    // Returns the bar's previous position.
    int SetPos(int position);
    int StepIt();
    // printf-style; the text may be of any length (the label clips it).
    void FormatText(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
    void SetText(const QString& text);
    void Show();
    void Hide();
    // Handles the waiting events. Esc cancels only when asked to; the
    // Cancel button always does. A quit request ends the pumping and still
    // quits the program.
    void PumpMessages(bool cancelOnEsc = false);
    void OnCancel();
    // Stores the position, ends the modality and closes the window; the
    // destructor calls it.
    void DestroyWindow();

    bool IsCancelled() const { return m_bCancelled; }
    bool IsModal() const { return m_bModal; }
    bool QuitRequested() const { return m_bQuitRequested; }
    int GetPos() const { return m_nPos; }
    int GetPercent() const { return m_nPercent; }
    QString GetText() const;
    void SetSavePosition(bool save) { m_bSavePosition = save; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CreateWnd(const QString& title, bool smooth);
    void RestorePosition();
    void StorePosition();

    QPointer<QWidget> m_pParent;
    bool m_bCreated = false;
    bool m_bCancelled = false;
    bool m_bModal = false;
    bool m_bSavePosition = true;
    bool m_bPumping = false;
    bool m_bCancelOnEsc = false;
    bool m_bQuitRequested = false;
    int m_nPos = 0;
    int m_nPercent = 0;
    int m_nStep = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    int m_nTextLines = 4;
    QString m_strTitle = QStringLiteral("Progress");
    QString m_strCancel = QStringLiteral(" Cancel ");
    QLabel* m_pText = nullptr;
    QProgressBar* m_pBar = nullptr;
    QPushButton* m_pCancel = nullptr;
};
