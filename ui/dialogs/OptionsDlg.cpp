/*
 * Edits a copy of the preference values and hands it back through values(). The constructor fills
 * the controls from m_values, turning stored values into radio and combo indexes; onOK reads them
 * back through the inverse helpers. Each number is checked in turn, and m_values is replaced only
 * when all have passed, so a refused entry or Cancel leaves it as given.
 */
#include "ui/dialogs/OptionsDlg.h"

// Local
#include "controls/buttons/OkCancelRow.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Limits in pixels for either side of a tile, both ends included.
constexpr int kTileMin = 2;
constexpr int kTileMax = 150;
} // namespace

// m_choices is kept for the dialog's life because onOK needs the same size list to turn the combo
// index back into a size.
COptionsDlg::COptionsDlg(const PreferenceValues& values, QWidget* parent)
    : QDialog(parent), m_values(values), m_choices(zel::dialogs::largeThumbnailChoices(values.largeThumbnail))
{
    setObjectName(QStringLiteral("478"));
    setWindowTitle(QStringLiteral("ZEL Options"));
    auto* top = new QVBoxLayout(this);
    const bool skinned = SkinDialogForm(this);

    auto* logGroup = new QGroupBox(QStringLiteral("Logging"), this);
    auto* logBox = new QVBoxLayout(logGroup);
    m_logging = new QButtonGroup(this);
    // The array position, not the object name, is the button's ID in the group, and it is the
    // index that loggingRadioIndex and loggingFromRadioIndex deal in. Reordering the rows would
    // change which logging value each text stands for.
    const struct
    {
        int id;
        const char* text;
    } radios[3] = {
        {1112, "Write log to disk and send it interactively to ZEL Log Viewer"},
        {1111, "Write log to disk (you can view it with ZEL Log Viewer later)"},
        {1110, "No log"},
    };
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(radios[i].text), logGroup);
        radio->setObjectName(QString::number(radios[i].id));
        m_logging->addButton(radio, i);
        logBox->addWidget(radio);
        if (skinned)
            SkinDialogForm(radio, QStringLiteral("Radio Button"));
    }
    m_logging->button(zel::dialogs::loggingRadioIndex(m_values.logging))->setChecked(true);
    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("Delete logs older then"), logGroup));
    m_oldest = new QLineEdit(QString::number(m_values.oldestLog), logGroup);
    m_oldest->setObjectName(QStringLiteral("1258"));
    days->addWidget(m_oldest);
    days->addWidget(new QLabel(QStringLiteral("days"), logGroup));
    logBox->addLayout(days);
    top->addWidget(logGroup);

    auto* tileGroup = new QGroupBox(QStringLiteral("Tile View"), this);
    auto* tileRow = new QHBoxLayout(tileGroup);
    tileRow->addWidget(new QLabel(QStringLiteral("Thumbnail size:"), tileGroup));
    m_tileWidth = new QLineEdit(QString::number(m_values.tile.width()), tileGroup);
    m_tileWidth->setObjectName(QStringLiteral("1249"));
    m_tileHeight = new QLineEdit(QString::number(m_values.tile.height()), tileGroup);
    m_tileHeight->setObjectName(QStringLiteral("1250"));
    tileRow->addWidget(m_tileWidth);
    tileRow->addWidget(new QLabel(QStringLiteral("x"), tileGroup));
    tileRow->addWidget(m_tileHeight);
    top->addWidget(tileGroup);

    auto* largeGroup = new QGroupBox(QStringLiteral("Large Thumbnail Size"), this);
    auto* largeRow = new QHBoxLayout(largeGroup);
    m_large = new QComboBox(largeGroup);
    m_large->setObjectName(QStringLiteral("1284"));
    // Items go in the order of m_choices.sizes, so the combo index can be used with m_choices
    // directly.
    for (const QSize& size : m_choices.sizes)
        m_large->addItem(zel::dialogs::sizeText(size));
    m_large->setCurrentIndex(m_choices.selected);
    largeRow->addWidget(m_large);
    top->addWidget(largeGroup);

    if (skinned) {
        for (QGroupBox* group : {logGroup, tileGroup, largeGroup})
            SkinDialogForm(group, QStringLiteral("Frame"));
    }
    top->addLayout(OkCancelRow(this, [this] { onOK(); }));
}

// Writes `value` only on success. Blanks around the number are trimmed; text that is empty, not a
// number or too large for an int fails the conversion and gets the same message as one out of
// range.
bool COptionsDlg::readInteger(QLineEdit* edit, int low, int high, int& value)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (ok && v >= low && v <= high) {
        value = v;
        return true;
    }
    zel::ui::messageBox(QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high),
                        QString(), zel::ui::MB_OK | zel::ui::MB_ICONEXCLAMATION);
    edit->setFocus();
    edit->selectAll();
    return false;
}

// Gives a number below the minimum its own message and leaves all else to readInteger. With the
// limits 2 and 150, "1" shows `belowTwo`, while "200" and "abc" show the range message, and "60"
// is accepted.
bool COptionsDlg::readTileSide(QLineEdit* edit, const QString& belowTwo, int& value)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (ok && v < kTileMin) {
        zel::ui::messageBox(belowTwo, QString(), zel::ui::MB_OK | zel::ui::MB_ICONERROR);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    return readInteger(edit, kTileMin, kTileMax, value);
}

void COptionsDlg::onOK()
{
    // Entries are collected in a local copy, so a failure halfway leaves m_values untouched.
    PreferenceValues v = m_values;
    if (!readInteger(m_oldest, 1, 366, v.oldestLog))
        return;
    int width = 0, height = 0;
    // The || stops at the first bad side, so the user sees one message at a time and the focus
    // stays in the field it is about.
    if (!readTileSide(m_tileWidth, QStringLiteral("Invalid width (the minimum width is two pix)"), width) ||
        !readTileSide(m_tileHeight, QStringLiteral("Invalid height (the minimum height is two pix)"), height))
        return;
    v.tile = QSize(width, height);
    // checkedId() is -1 when no radio is checked; max turns that into index 0.
    v.logging = zel::dialogs::loggingFromRadioIndex(std::max(0, m_logging->checkedId()));
    v.largeThumbnail = zel::dialogs::chosenLargeThumbnail(m_choices, m_large->currentIndex());
    m_values = v;
    accept();
}
