/*
 * Shows two paths in read-only fields above an OK button. The constructor does all the work, and
 * nothing is read back from the fields, so the caller gets no values from this dialog.
 */
#include "ui/dialogs/GallerySettingsDlg.h"

// Local
#include "core/ui/SkinHost.h"

// Qt
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CGallerySettingsDlg::CGallerySettingsDlg(const QString& galleriesFolder, const QString& databaseFile,
                                         QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("431"));
    setWindowTitle(QStringLiteral("Setup"));
    auto* box = new QVBoxLayout(this);
    // Adds a caption and its edit to the column. Being read-only rather than disabled, the edit
    // still lets the user select and copy a long path.
    auto field = [this, box](const QString& label, const QString& value, const QString& id) {
        box->addWidget(new QLabel(label, this));
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(id);
        edit->setReadOnly(true);
        edit->setMinimumWidth(360);
        box->addWidget(edit);
    };
    field(QStringLiteral("Current path to My Gallery folder"), galleriesFolder, QStringLiteral("1126"));
    field(QStringLiteral("Current path to HALDORIN database (ZEL.mdb)"), databaseFile,
          QStringLiteral("1127"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    // Nothing needs checking, so OK goes straight to QDialog::accept.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    box->addWidget(ok, 0, Qt::AlignRight);
    SkinDialogForm(this);
}
