/*
 * Edits the application settings on a private copy, m_settings. The constructor loads each control
 * from the copy, onFont runs the font chooser for the tab font, and onOK checks the two numeric
 * fields before it moves the control values into the copy and accepts. Several controls are
 * matched by position, so the order in which they are built has to agree with the order in which
 * onOK reads them. The caller fetches the result with settings().
 */
#include "ui/dialogs/SettingsDlg.h"

// Local
#include "controls/buttons/OkCancelRow.h"
#include "controls/picker/SwatchButton.h"
#include "controls/picker/SwatchPopup.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "ui/dialogs/DialogValues.h"
#include "ui/dialogs/FontChoice.h"

// Qt
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// System
#include <climits>

namespace {

// Sets the numeric ID as object name and returns the widget with its own type, so that creation,
// naming and assignment fit in one expression.
template <typename W> W* named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

} // namespace

CZELSettingsDlg::CZELSettingsDlg(const AppSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("416"));
    setWindowTitle(QStringLiteral("HALDORIN Settings"));
    auto* top = new QVBoxLayout(this);

    auto* colours = new QFormLayout;
    struct ColourRow
    {
        int id;
        const char* label;
        std::uint32_t value;
    };
    // The row order fixes the meaning of m_colours[0] to m_colours[4]; onOK reads the colours back
    // by these positions, so a row moved here must be moved there as well.
    const ColourRow rows[5] = {
        {1065, "Background", m_settings.ClrBkGround},
        {1066, "Selected background", m_settings.ClrSelTab},
        {1067, "Unselected background", m_settings.ClrUnselTab},
        {1070, "Selected text", m_settings.ClrSelTabText},
        {1071, "Unselected text", m_settings.ClrUnselTabText},
    };
    for (int i = 0; i < 5; ++i) {
        m_colours[i] = named(new CSwatchButton(this), rows[i].id);
        m_colours[i]->SetColor(rows[i].value);
        colours->addRow(QString::fromLatin1(rows[i].label), m_colours[i]);
    }
    top->addLayout(colours);

    auto* tab = new QGroupBox(QStringLiteral("Tab"), this);
    auto* tabRow = new QHBoxLayout(tab);
    auto* font = named(new QPushButton(QStringLiteral("Font"), tab), 1192);
    tabRow->addWidget(font);
    top->addWidget(tab);

    auto* form = new QFormLayout;
    auto* site = new QHBoxLayout;
    site->addWidget(new QLabel(QStringLiteral("http://"), this));
    m_url = named(new QLineEdit(m_settings.VelmoraURL, this), 1170);
    site->addWidget(m_url);
    form->addRow(QStringLiteral("Velmora site"), site);
    auto* quality = new QHBoxLayout;
    m_quality = named(new QLineEdit(QString::number(m_settings.LeadQuality), this), 1209);
    quality->addWidget(m_quality);
    quality->addWidget(new QLabel(QStringLiteral("(0-255)"), this));
    form->addRow(QStringLiteral("JPEG quality:"), quality);
    m_resize = named(new QComboBox(this), 1217);
    m_resize->addItems({QStringLiteral("Normal"), QStringLiteral("Resample"), QStringLiteral("Bicubic")});
    // The stored resize parameter is not the combo index; resizeComboIndex maps it here and
    // resizeParamFromComboIndex maps it back in onOK.
    m_resize->setCurrentIndex(zel::dialogs::resizeComboIndex(m_settings.ResizeParam));
    form->addRow(QStringLiteral("Resize parameter:"), m_resize);
    m_monitoring = named(new QLineEdit(QString::number(m_settings.MonitoringInterval), this), 1249);
    form->addRow(QStringLiteral("Monitoring interval"), m_monitoring);
    top->addLayout(form);

    m_leftPanelSkin = named(new QCheckBox(QStringLiteral("Left panel skin"), this), 1204);
    m_leftPanelSkin->setChecked(m_settings.LeftPanelSkin);
    m_splash = named(new QCheckBox(QStringLiteral("Splash screen"), this), 1205);
    m_splash->setChecked(m_settings.Splash);
    m_dump = named(new QCheckBox(QStringLiteral("Velmora Dump "), this), 1188);
    m_dump->setChecked(m_settings.VelmoraDump);
    m_networkBranch = named(new QCheckBox(QStringLiteral("Network branch in Folders"), this), 1261);
    // NetworkBranch is a number, not a bool: only 1 shows as ticked, and onOK stores 1 or 0.
    m_networkBranch->setChecked(m_settings.NetworkBranch == 1);
    for (QCheckBox* box : {m_leftPanelSkin, m_splash, m_dump, m_networkBranch})
        top->addWidget(box);

    m_exif = new QButtonGroup(this);
    const char* exifTexts[3] = {"No exif processing", "Exif processing for preview only",
                                "Exif processing always"};
    for (int i = 0; i < 3; ++i) {
        // Object names run from 1110 to 1112, while the group IDs are 0 to 2, the values
        // ExifStampProcessing is compared with.
        auto* radio = named(new QRadioButton(QString::fromLatin1(exifTexts[i]), this), 1110 + i);
        m_exif->addButton(radio, i);
        top->addWidget(radio);
    }
    // A stored value outside 0 to 2 has no button, so button() returns null and no radio is
    // checked.
    if (QAbstractButton* radio = m_exif->button(m_settings.ExifStampProcessing))
        radio->setChecked(true);

    top->addLayout(OkCancelRow(this, [this] { onOK(); }));
    connect(font, &QPushButton::clicked, this, &CZELSettingsDlg::onFont);
    SkinDialogForm(this);
}

// The settings keep the tab font's size as a height while the chooser works in points, so the size
// is converted on the way in and back again on the way out. A cancelled chooser changes neither
// face nor height.
void CZELSettingsDlg::onFont()
{
    QString face = m_settings.TabFontFace;
    int size = zel::dialogs::tabFontPointSize(m_settings.TabFontHeight);
    if (!zel::dialogs::chooseFont(this, face, size))
        return;
    m_settings.TabFontFace = face;
    m_settings.TabFontHeight = zel::dialogs::tabFontHeightFromPointSize(size);
}

// Parses the trimmed text and writes `value` only when it is a whole number within the limits,
// both included. On failure the text is selected, so typing replaces it at once.
bool CZELSettingsDlg::readInteger(QLineEdit* edit, int low, int high, int& value)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok || v < low || v > high) {
        // The full int range means "any integer"; naming its two limits would only confuse, so the
        // message leaves them out.
        const QString text =
            (low == INT_MIN && high == INT_MAX)
                ? QStringLiteral("Please enter an integer.")
                : QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high);
        zel::ui::messageBox(text, QString(), zel::ui::MB_OK | zel::ui::MB_ICONEXCLAMATION);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    value = v;
    return true;
}

void CZELSettingsDlg::onOK()
{
    // Nothing reaches the copy until every entry is valid.
    int quality = 0, monitoring = 0;
    // For example, "300" as quality gives the message "between 0 and 255" and the monitoring field
    // is not looked at until quality passes. Monitoring takes any value that fits an int, negative
    // ones included.
    if (!readInteger(m_quality, 0, 255, quality) || !readInteger(m_monitoring, INT_MIN, INT_MAX, monitoring))
        return;
    m_settings.ClrBkGround = m_colours[0]->GetColor();
    m_settings.ClrSelTab = m_colours[1]->GetColor();
    m_settings.ClrUnselTab = m_colours[2]->GetColor();
    m_settings.ClrSelTabText = m_colours[3]->GetColor();
    m_settings.ClrUnselTabText = m_colours[4]->GetColor();
    m_settings.VelmoraURL = m_url->text();
    m_settings.LeadQuality = quality;
    m_settings.ResizeParam = zel::dialogs::resizeParamFromComboIndex(m_resize->currentIndex());
    m_settings.LeftPanelSkin = m_leftPanelSkin->isChecked();
    m_settings.Splash = m_splash->isChecked();
    m_settings.MonitoringInterval = monitoring;
    m_settings.VelmoraDump = m_dump->isChecked();
    // checkedId() is -1 while no radio is checked; the stored value is then kept instead of being
    // overwritten with -1.
    if (m_exif->checkedId() >= 0)
        m_settings.ExifStampProcessing = m_exif->checkedId();
    m_settings.NetworkBranch = m_networkBranch->isChecked() ? 1 : 0;
    accept();
}
