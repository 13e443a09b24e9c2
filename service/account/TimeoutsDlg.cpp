/*
 * Lays out the connection settings as a form of line edits, a pair of radio buttons and a check
 * box, and exchanges them with a private settings copy. Texts are made and read by timeoutTexts()
 * and readTimeouts(); this code just carries them between the edits and a TimeoutTexts, matched by
 * the index of the id arrays. setSettings() is meant to run before the dialog is shown, and the
 * getters change their answers after a successful accept().
 */
#include "service/account/TimeoutsDlg.h"

// Local
#include "controls/buttons/OkCancelRow.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "service/account/TimeoutValues.h"

// Qt
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace zel::account;

namespace {

// The object name set here is the handle by which field() finds the edit later, as no pointer is
// stored. Ids must therefore be unique among the line edits of the dialog.
QLineEdit* makeField(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

} // namespace

CTimeoutsDlg::CTimeoutsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("490"));
    setWindowTitle(QStringLiteral("Settings for Inet"));
    auto* top = new QVBoxLayout(this);

    auto* timeouts = new QGroupBox(QStringLiteral("Timeouts (sec)"), this);
    auto* grid = new QGridLayout(timeouts);
    const QStringList heads = {QStringLiteral("Connect"), QStringLiteral("Send"), QStringLiteral("Receive")};
    for (int c = 0; c < 3; ++c)
        grid->addWidget(new QLabel(heads[c], timeouts), 0, c + 1);
    grid->addWidget(new QLabel(QStringLiteral("Short operations"), timeouts), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Long operations"), timeouts), 2, 0);
    // The column gives the ids 1250 to 1252 in the short row and 1256 to 1258 in the long one,
    // which are the first six entries of kTimeFields.
    for (int c = 0; c < 3; ++c) {
        grid->addWidget(makeField(timeouts, 1250 + c), 1, c + 1);
        grid->addWidget(makeField(timeouts, 1256 + c), 2, c + 1);
    }
    top->addWidget(timeouts);

    auto* checking = new QGroupBox(QStringLiteral("Status code checking"), this);
    auto* radios = new QHBoxLayout(checking);
    // Both buttons share the group box as parent, which makes Qt treat them as exclusive: checking
    // one clears the other, so reading m_checkingOn alone is enough in accept().
    m_checkingOn = new QRadioButton(QStringLiteral("On"), checking);
    m_checkingOn->setObjectName(QStringLiteral("1059"));
    m_checkingOff = new QRadioButton(QStringLiteral("Off"), checking);
    m_checkingOff->setObjectName(QStringLiteral("1060"));
    radios->addWidget(m_checkingOn);
    radios->addWidget(m_checkingOff);
    // Gives the pair a defined state, matching the initial m_errorChecking, until setSettings()
    // selects a button.
    m_checkingOff->setChecked(true);
    top->addWidget(checking);

    auto* delays = new QFormLayout;
    delays->addRow(QStringLiteral("Delay between silent retry (sec):"), makeField(this, 1259));
    delays->addRow(QStringLiteral("Short delay between user retry (sec):"), makeField(this, 1261));
    delays->addRow(QStringLiteral("Long delay between user retry (sec):"), makeField(this, 1262));
    delays->addRow(QStringLiteral("Timer period for user retry dialog (sec):"), makeField(this, 1263));
    top->addLayout(delays);

    auto* errors = new QGroupBox(QStringLiteral("Error generations"), this);
    auto* errorForm = new QFormLayout(errors);
    errorForm->addRow(QStringLiteral("In get request operations"), makeField(errors, 1264));
    errorForm->addRow(QStringLiteral("In post request operations"), makeField(errors, 1265));
    errorForm->addRow(QStringLiteral("In SYNC operations"), makeField(errors, 1266));
    errorForm->addRow(QStringLiteral("In FSU operations"), makeField(errors, 1267));
    top->addWidget(errors);

    auto* upload = new QFormLayout;
    upload->addRow(QStringLiteral("Delay between FSU attempt (sec):"), makeField(this, 1268));
    upload->addRow(QStringLiteral("Image identification interval (sec):"), makeField(this, 1269));
    // Uses the shared constant because the chunk is also looked up by it in setSettings() and
    // accept(), and readTimeouts() reports it as the failing field.
    upload->addRow(QStringLiteral("Chunk for FSU (bytes):"), makeField(this, kChunkField));
    top->addLayout(upload);

    m_testUploadBox = new QCheckBox(QStringLiteral("Use Upload2basket_test"), this);
    m_testUploadBox->setObjectName(QStringLiteral("1188"));
    top->addWidget(m_testUploadBox);

    top->addLayout(OkCancelRow(this));
    FrameDialogGroups(this);
}

QLineEdit* CTimeoutsDlg::field(int id) const
{
    // The search goes through all levels below the dialog, which matters because some edits are
    // children of a group box. It gives null for an unknown id, and the callers do not test for
    // that, so an id added to kTimeFields or kCounterFields needs an edit in the constructor.
    return findChild<QLineEdit*>(QString::number(id));
}

void CTimeoutsDlg::setSettings(const InetSettings& inet, bool errorChecking)
{
    // Keeps the full block, so members without a field here survive an OK. After a cancel
    // inetSettings() still returns what was handed in.
    m_inet = inet;
    m_errorChecking = errorChecking;
    // The test-upload box is not touched by this method; it gets its unchecked state from
    // construction.
    const TimeoutTexts texts = timeoutTexts(inet);
    for (size_t i = 0; i < kTimeFields.size(); ++i)
        field(kTimeFields[i])->setText(texts.times[i]);
    for (size_t i = 0; i < kCounterFields.size(); ++i)
        field(kCounterFields[i])->setText(texts.counters[i]);
    field(kChunkField)->setText(texts.chunk);
    (errorChecking ? m_checkingOn : m_checkingOff)->setChecked(true);
}

void CTimeoutsDlg::accept()
{
    TimeoutTexts texts;
    // Filled by the same index as in setSettings(), since readTimeouts() relies on that position
    // to choose the member to write.
    for (size_t i = 0; i < kTimeFields.size(); ++i)
        texts.times[i] = field(kTimeFields[i])->text();
    for (size_t i = 0; i < kCounterFields.size(); ++i)
        texts.counters[i] = field(kCounterFields[i])->text();
    texts.chunk = field(kChunkField)->text();

    // Reads into a copy: only a successful OK hands anything back.
    InetSettings inet = m_inet;
    if (const auto failure = readTimeouts(texts, inet)) {
        zel::ui::messageBox(failure->message, QString(),
                            failure->timeField ? zel::ui::MB_ICONERROR : zel::ui::MB_OK, this);
        // The failing id comes from the same arrays the constructor covers, so the lookup finds an
        // edit. Selecting its text lets the next keystroke replace the wrong entry.
        QLineEdit* wrong = field(failure->field);
        wrong->setFocus();
        wrong->selectAll();
        return;
    }
    // The three results change together, after the last point where the input can be refused, so
    // the getters do not show a mix of old and new values. The base accept() comes last because it
    // closes the dialog, and the caller may read the results from then on.
    m_inet = inet;
    m_errorChecking = m_checkingOn->isChecked();
    m_testUpload = m_testUploadBox->isChecked();
    QDialog::accept();
}
