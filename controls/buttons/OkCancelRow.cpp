/*
 * Creates both buttons as children of the dialog and makes the dialog the receiver of their
 * clicks, so the connections end with it.
 */
#include "controls/buttons/OkCancelRow.h"

// Qt
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* OkCancelRow(QDialog* dialog, std::function<void()> onOK)
{
    auto* buttons = new QHBoxLayout;
    // The stretch takes the spare width and so pushes the buttons to the right.
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    if (onOK)
        QObject::connect(ok, &QPushButton::clicked, dialog, std::move(onOK));
    else
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}
