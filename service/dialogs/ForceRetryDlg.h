#pragma once

// Qt
#include <QDialog>

class QLabel;

// "Force Retry ?": offered while the upload waits for the service to finish
// an image, when the user asks to go on at once. "Wait" (OK) closes it
// without forcing; "Force Retry" (1189) sets Forced() and closes it with OK.
class CForceRetryDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int TemplateId = 492;
    enum ControlId { IDC_FIRST = 1266, IDC_FORCE = 1189, IDC_WAIT = 1 };

    // `first`: "First will be <file> at <time>."
    explicit CForceRetryDlg(const QString& first, QWidget* parent = nullptr);

    bool Forced() const { return m_forced; }
    QString FirstText() const;
    // The "Force Retry" button's action (tests press it through here too).
    void OnForceRetry();

private:
    QLabel* m_first = nullptr;
    bool m_forced = false;
};
