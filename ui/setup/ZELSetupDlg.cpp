/*
 * Lets the user enter the galleries folder and the database file and hands both back as text.
 * RunSetupDialog() fills the two fields from the caller's strings, runs the dialog modally and
 * copies the fields back only after OK. The two line edits hold the values throughout: the browse
 * buttons write into them, and onOK() reads them before it lets the dialog close.
 */
#include "ui/setup/ZELSetupDlg.h"

// Local
#include "controls/browse/FolderEntryDialog.h"
#include "controls/buttons/OkCancelRow.h"
#include "controls/browse/ShellFileDialog.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CZELSetupDlg::CZELSetupDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("365"));
    setWindowTitle(QStringLiteral("Setup"));
    auto* grid = new QGridLayout(this);

    grid->addWidget(new QLabel(QStringLiteral("Please specify path to My Gallery folder"), this), 0, 0, 1, 2);
    m_galleries = new QLineEdit(this);
    m_galleries->setObjectName(QStringLiteral("1126"));
    m_galleries->setMinimumWidth(360);
    auto* browseFolder = new QPushButton(QStringLiteral("..."), this);
    browseFolder->setObjectName(QStringLiteral("1128"));
    grid->addWidget(m_galleries, 1, 0);
    grid->addWidget(browseFolder, 1, 1);

    grid->addWidget(new QLabel(QStringLiteral("Please specify path to HALDORIN database (ZEL.mdb)"), this), 2, 0, 1, 2);
    m_database = new QLineEdit(this);
    m_database->setObjectName(QStringLiteral("1127"));
    auto* browseDatabase = new QPushButton(QStringLiteral("..."), this);
    browseDatabase->setObjectName(QStringLiteral("1129"));
    grid->addWidget(m_database, 3, 0);
    grid->addWidget(browseDatabase, 3, 1);

    // OK goes through onOK() instead of straight to accept(), so an empty field can keep the
    // dialog open.
    grid->addLayout(OkCancelRow(this, [this] { onOK(); }), 4, 0, 1, 2);

    connect(browseFolder, &QPushButton::clicked, this, &CZELSetupDlg::onBrowseFolder);
    connect(browseDatabase, &QPushButton::clicked, this, &CZELSetupDlg::onBrowseDatabase);
    SkinDialogForm(this);
}

void CZELSetupDlg::setGalleriesFolder(const QString& folder)
{
    m_galleries->setText(folder);
}

void CZELSetupDlg::setDatabaseFile(const QString& file)
{
    m_database->setText(file);
}

QString CZELSetupDlg::galleriesFolder() const
{
    return m_galleries->text();
}

QString CZELSetupDlg::databaseFile() const
{
    return m_database->text();
}

void CZELSetupDlg::onBrowseFolder()
{
    CFolderEntryDialog dialog(QStringLiteral("Please set root folder for galleries"),
                              QStringLiteral("Please select folder (you can also create new)"), m_galleries->text(),
                              false, this);
    if (dialog.DoModal() == zel::ui::IDOK)
        m_galleries->setText(dialog.GetPathName());
}

void CZELSetupDlg::onBrowseDatabase()
{
    CShellFileDialog dialog(true, QString(), QStringLiteral("ZEL.MDB"),
                            OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, QString(), this);
    // Browsing starts in the galleries folder as the field shows it now, even if it was just
    // typed. With an empty field the file dialog keeps its own starting folder.
    if (!m_galleries->text().isEmpty())
        dialog.m_ofn.initialDir = m_galleries->text();
    if (dialog.DoModal() == zel::ui::IDOK)
        m_database->setText(dialog.GetPathName());
}

void CZELSetupDlg::onOK()
{
    // The folder is tested first and each failed test returns, so with both fields empty the user
    // sees the folder message alone. The tests are for empty text; the paths are not looked up on
    // disk here.
    if (m_galleries->text().isEmpty()) {
        zel::ui::messageBox(QStringLiteral("Please specify galleries root folder."), QString(), zel::ui::MB_ICONERROR, this);
        return;
    }
    if (m_database->text().isEmpty()) {
        zel::ui::messageBox(QStringLiteral("Please specify location for the HALDORIN database."), QString(),
                            zel::ui::MB_ICONERROR, this);
        return;
    }
    accept();
}

bool RunSetupDialog(QString& galleriesFolder, QString& databaseFile)
{
    CZELSetupDlg dialog;
    dialog.setGalleriesFolder(galleriesFolder);
    dialog.setDatabaseFile(databaseFile);
    if (zel::ui::runModal(dialog) != zel::ui::IDOK)
        return false;
    // Reached only after IDOK, so a cancelled dialog leaves both of the caller's strings as they
    // were.
    galleriesFolder = dialog.galleriesFolder();
    databaseFile = dialog.databaseFile();
    return true;
}
