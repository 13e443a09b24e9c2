/*
 * Lets the user set when Auto Fulfillment starts, how often it repeats and what it does. The
 * constructor creates the controls and fills them through setValues, which can be called again to
 * show other settings. Edits stay in the controls until accept() has parsed the interval; only
 * then are they copied to m_values and the dialog closed. The arrow buttons and the Up and Down
 * keys share stepInterval.
 */
#include "service/account/AutoFDlg.h"

// Local
#include "controls/buttons/OkCancelRow.h"
#include "core/ui/SkinHost.h"
#include "platform/ui/MessageBox.h"
#include "service/account/AutoFValues.h"

// Qt
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zel::account;

namespace {

template <typename T> T* named(T* widget, int id)
{
    // The numeric id becomes the object name, and the pointer comes back with its own type so that
    // creation and naming fit in one expression.
    widget->setObjectName(QString::number(id));
    return widget;
}

QToolButton* arrowButton(QWidget* parent, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Holding the button down repeats its clicked signal, so the interval keeps stepping; NoFocus
    // below leaves the keyboard focus where it was.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return button;
}

} // namespace

CAutoFDlg::CAutoFDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Auto Fulfillment"));
    auto* top = new QVBoxLayout(this);

    auto* schedule = new QGridLayout;
    schedule->addWidget(new QLabel(QStringLiteral("Schedule Auto Fulfillment at:"), this), 0, 0);
    m_start = named(new QDateTimeEdit(this), 1282);
    // Only the time is shown, but the widget still holds a date: setValues supplies it and
    // accept() passes both to startTimeOf.
    m_start->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_start->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    schedule->addWidget(m_start, 0, 1);
    m_hours = named(new QComboBox(this), 1274);
    m_hours->addItems(hourTexts());
    // Hidden, yet setValues keeps its index in step; accept() takes the time from m_start.
    m_hours->hide();
    schedule->addWidget(m_hours, 0, 2);

    schedule->addWidget(new QLabel(QStringLiteral("and then every"), this), 1, 0);
    auto* every = new QHBoxLayout;
    every->setSpacing(0);
    m_interval = named(new QLineEdit(this), 1249);
    m_interval->installEventFilter(this); // Up and Down step it as the arrows do
    every->addWidget(m_interval);
    auto* upDown = named(new QWidget(this), 1273);
    auto* arrows = new QVBoxLayout(upDown);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    QToolButton* up = arrowButton(upDown, Qt::UpArrow);
    QToolButton* down = arrowButton(upDown, Qt::DownArrow);
    arrows->addWidget(up);
    arrows->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { stepInterval(1); });
    connect(down, &QToolButton::clicked, this, [this] { stepInterval(-1); });
    every->addWidget(upDown);
    schedule->addLayout(every, 1, 1);
    schedule->addWidget(new QLabel(QStringLiteral("hours"), this), 1, 2);
    top->addLayout(schedule);

    m_switch = named(new QCheckBox(QStringLiteral("Auto Fulfillment ON/OFF"), this), 1272);
    top->addWidget(m_switch);
    m_checkOnly = named(new QRadioButton(QStringLiteral("Check Orders Only"), this), 1110);
    m_checkAndUpload = named(
        new QRadioButton(QStringLiteral("Check Orders and Upload Required Full Size Images"), this), 1111);
    // The group makes checking one button clear the other, so setValues need only check the wanted
    // one.
    auto* radios = new QButtonGroup(this);
    radios->addButton(m_checkOnly);
    radios->addButton(m_checkAndUpload);
    top->addWidget(m_checkOnly);
    top->addWidget(m_checkAndUpload);
    m_startup = named(new QCheckBox(QStringLiteral("Schedule upon ZEL Start up"), this), 1188);
    top->addWidget(m_startup);

    auto* performNow = named(new QPushButton(QStringLiteral("Perform Auto Fulfillment now"), this), 1275);
    // A QPushButton in a dialog is auto-default, so Enter in a field could otherwise press it.
    performNow->setAutoDefault(false);
    performNow->hide();
    connect(performNow, &QPushButton::clicked, this, [this] {
        // Set before accept(), which may close the dialog and which clears the flag again if the
        // interval is invalid.
        m_performNow = true;
        accept();
    });
    top->addWidget(performNow);

    top->addLayout(OkCancelRow(this));

    if (SkinDialogForm(this)) {
        SkinDialogControls(this, {m_switch, m_startup, m_checkOnly, m_checkAndUpload});
        for (QWidget* box : {static_cast<QWidget*>(m_switch), static_cast<QWidget*>(m_startup)})
            SkinDialogForm(box, QStringLiteral("Check Box"));
        for (QWidget* radio : {static_cast<QWidget*>(m_checkOnly), static_cast<QWidget*>(m_checkAndUpload)})
            SkinDialogForm(radio, QStringLiteral("Radio Button"));
    }

    // The dialog's own defaults, whatever the settings' defaults become.
    setValues(AFSettings{0, 21600, false, false, false});
}

void CAutoFDlg::setValues(const AFSettings& values)
{
    // Stays as given here when the dialog is cancelled; accept() writes the edited values over it.
    m_values = values;
    m_hours->setCurrentIndex(startHour(values.AF_zero_time));
    m_start->setDateTime(pickerTime(values.AF_zero_time, autoFNow()));
    m_interval->setText(formatInterval(values.AF_time_interval));
    (values.AF_co_only ? m_checkOnly : m_checkAndUpload)->setChecked(true);
    m_startup->setChecked(values.AF_on_startup);
    m_switch->setChecked(values.AF_is_on);
}

bool CAutoFDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_interval && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepInterval(key == Qt::Key_Up ? 1 : -1);
            // Returning true ends the key's handling here, so the line edit does not see it; other
            // events go on to QDialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CAutoFDlg::stepInterval(int delta)
{
    // Steps from the text in the field, so what the user has just typed counts.
    m_interval->setText(QString::number(stepIntervalHours(m_interval->text(), delta)));
}

void CAutoFDlg::accept()
{
    // Parsed before anything is stored: on failure m_values is untouched and the dialog stays
    // open.
    const std::optional<std::uint32_t> interval = parseInterval(m_interval->text());
    if (!interval) {
        // Otherwise a later plain OK would still carry the earlier request to perform now.
        m_performNow = false;
        zel::ui::messageBox(QStringLiteral("Invalid time interval"), QString(), zel::ui::MB_ICONERROR, this);
        m_interval->setFocus();
        return;
    }
    m_values.AF_is_on = m_switch->isChecked();
    m_values.AF_zero_time = startTimeOf(m_start->dateTime());
    m_values.AF_time_interval = *interval;
    m_values.AF_co_only = m_checkOnly->isChecked();
    m_values.AF_on_startup = m_startup->isChecked();
    // Closes last, so that m_values is complete when the dialog's result is reported.
    QDialog::accept();
}
