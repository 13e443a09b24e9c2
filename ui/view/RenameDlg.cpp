/*
 * Shows one line edit holding the current name and takes the typed text only when it is not empty.
 */
#include "ui/view/RenameDlg.h"

// Local
#include "ui/content/Rename.h"

// Qt
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>

CRenameDlg::CRenameDlg(const QString& name, QPoint screenPosition, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_edit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("373"));
    m_edit->setObjectName(QStringLiteral("1046"));
    m_edit->setMaxLength(zel::content::kRenameMaxTyped);
    m_edit->setText(name);
    // The cursor stands at the end with nothing selected, so typing adds to the name instead of
    // replacing it.
    m_edit->deselect();
    m_edit->setCursorPosition(int(name.size()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    move(screenPosition);
    // No button in the box: Enter in the edit is OK.
    connect(m_edit, &QLineEdit::returnPressed, this, &CRenameDlg::accept);
}

void CRenameDlg::accept()
{
    if (m_edit->text().isEmpty()) {
        QApplication::beep();
        return;
    }
    // Stored only here, so text() stays empty after a cancel.
    m_text = m_edit->text();
    QDialog::accept();
}
