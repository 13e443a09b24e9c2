/*
 * Shows the FTP part of an InetSettings block in a form and moves the values between the widgets
 * and a private copy. setSettings() fills the copy and the widgets; accept() checks the time-out,
 * then the host, and writes the widgets back and closes the dialog once both pass. The edits are
 * not held as members but looked up by object name, so the ids given in the constructor tie the
 * methods together.
 */
#include "service/account/FTPSettingsDlg.h"

// Local
#include "controls/buttons/OkCancelRow.h"
#include "platform/ui/MessageBox.h"
#include "service/account/FTPSettingsValues.h"

// Qt
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kHost = 1270;
constexpr int kUser = 1271;
constexpr int kPassword = 1272;
constexpr int kFolder = 1273;
constexpr int kTimeout = 1274;

} // namespace

CFTPSettingsDlg::CFTPSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("505"));
    setWindowTitle(QStringLiteral("FTP Settings"));
    auto* top = new QVBoxLayout(this);
    m_useFtp = new QCheckBox(QStringLiteral("Use FTP for full size upload"), this);
    m_useFtp->setObjectName(QStringLiteral("1188"));
    top->addWidget(m_useFtp);
    auto* form = new QFormLayout;
    // Returns the new edit so that the password row can switch its echo mode in the same
    // statement.
    const auto add = [&](const char* label, int id) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(id));
        form->addRow(QString::fromLatin1(label), edit);
        return edit;
    };
    add("Host", kHost);
    add("User", kUser);
    add("Pwd", kPassword)->setEchoMode(QLineEdit::Password);
    add("Remote dir", kFolder);
    add("Timeout (sec)", kTimeout);
    top->addLayout(form);
    m_passive = new QCheckBox(QStringLiteral("Passive mode"), this);
    m_passive->setObjectName(QStringLiteral("1283"));
    top->addWidget(m_passive);
    top->addLayout(OkCancelRow(this));
}

QLineEdit* CFTPSettingsDlg::field(int id) const
{
    // Gives null for an id that has no edit. The callers use the result unchecked, so an id passed
    // here must have been added in the constructor.
    return findChild<QLineEdit*>(QString::number(id));
}

void CFTPSettingsDlg::setSettings(const InetSettings& inet)
{
    // The whole block is copied, so settings that have no widget here come back from
    // inetSettings() as they were handed in.
    m_inet = inet;
    m_useFtp->setChecked(inet.Inet_FTP_upload);
    m_passive->setChecked(inet.Inet_FTP_passive_mode);
    // Stored unsigned; the dialog shows the signed value it was typed as.
    field(kTimeout)->setText(QString::number(static_cast<std::int32_t>(inet.Inet_FTP_timeout)));
    field(kHost)->setText(inet.Inet_FTP_host);
    field(kUser)->setText(inet.Inet_FTP_user);
    field(kPassword)->setText(inet.Inet_FTP_pwd);
    field(kFolder)->setText(inet.Inet_FTP_dir);
}

void CFTPSettingsDlg::accept()
{
    const auto timeout = zel::account::parseFtpTimeout(field(kTimeout)->text());
    if (!timeout) {
        zel::ui::messageBox(QStringLiteral("Invalid value"), QString(), zel::ui::MB_ICONERROR, this);
        field(kTimeout)->setFocus();
        return;
    }
    // Both checks stand before the first write to m_inet, so a refused OK leaves the copy as it
    // was.
    if (!zel::account::isUsableFtpHost(field(kHost)->text())) {
        zel::ui::messageBox(zel::account::ftpHostRefusal(field(kHost)->text()), QStringLiteral("FTP Settings"),
                            zel::ui::MB_ICONERROR, this);
        field(kHost)->setFocus();
        return;
    }
    m_inet.Inet_FTP_upload = m_useFtp->isChecked();
    m_inet.Inet_FTP_passive_mode = m_passive->isChecked();
    // A negative time-out wraps in the cast: -1 is stored as 4294967295, and the signed cast in
    // setSettings() shows it as -1 again.
    m_inet.Inet_FTP_timeout = static_cast<std::uint32_t>(*timeout);
    m_inet.Inet_FTP_host = field(kHost)->text();
    m_inet.Inet_FTP_user = field(kUser)->text();
    m_inet.Inet_FTP_pwd = field(kPassword)->text();
    m_inet.Inet_FTP_dir = field(kFolder)->text();
    QDialog::accept();
}
