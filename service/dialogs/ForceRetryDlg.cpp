/*
 * Builds the question whether to wait or to force a retry, and keeps the answer in a flag. Both
 * buttons end the dialog with IDOK, so the result code cannot tell them apart and the caller has
 * to read Forced(). Esc leaves the flag false as well.
 */
#include "service/dialogs/ForceRetryDlg.h"

#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CForceRetryDlg::CForceRetryDlg(const QString& first, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Force Retry ?"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("At this moment there are no images ready for upload."), this));
    m_first = new QLabel(first, this);
    m_first->setObjectName(QString::number(IDC_FIRST));
    layout->addWidget(m_first);
    layout->addWidget(
        new QLabel(QStringLiteral("If you ForceRetry, you may end up with multiple copies on the server."), this));
    layout->addWidget(new QLabel(QStringLiteral("We recommend to wait."), this));
    auto* buttons = new QHBoxLayout;
    auto* wait = new QPushButton(QStringLiteral("Wait"), this);
    wait->setObjectName(QString::number(IDC_WAIT));
    wait->setDefault(true);
    auto* force = new QPushButton(QStringLiteral("Force Retry"), this);
    force->setObjectName(QString::number(IDC_FORCE));
    // With Wait as the default and this button not auto-default, Enter chooses Wait even while
    // Force Retry has the focus.
    force->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(wait);
    buttons->addWidget(force);
    layout->addLayout(buttons);
    connect(wait, &QPushButton::clicked, this, [this] { done(zel::ui::IDOK); });
    connect(force, &QPushButton::clicked, this, [this] { OnForceRetry(); });
    SkinDialogForm(this);
}

QString CForceRetryDlg::FirstText() const { return m_first->text(); }

void CForceRetryDlg::OnForceRetry()
{
    // Set before done(), which emits the finished signal: a handler of it already reads the right
    // answer.
    m_forced = true;
    done(zel::ui::IDOK);
}
