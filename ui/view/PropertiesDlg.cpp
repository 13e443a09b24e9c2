/*
 * Lays out a fixed-size sheet of labels from texts prepared beforehand. A table drives the rows:
 * one pass measures the names, a second places name and value side by side, and the status text
 * follows below them. Skinning comes last, when the controls exist.
 */
#include "ui/view/PropertiesDlg.h"

// Local
#include "core/ui/SkinHost.h"
#include "ui/preview/LeadButtons.h"

// Qt
#include <QLabel>
#include <QPushButton>
#include <QStyle>

// System
#include <algorithm>

namespace {

constexpr int TemplateId = 451;

QLabel* addLabel(QWidget* parent, const QString& text, QRect at, int id = 0)
{
    auto* l = new QLabel(text, parent);
    // Id 0 leaves the label without an object name, as for the plain captions.
    if (id)
        l->setObjectName(QString::number(id));
    l->setGeometry(at);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

CPropertiesDlg::CPropertiesDlg(const zel::content::PropertiesTexts& t, QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(TemplateId));
    setWindowTitle(QStringLiteral("Properties"));
    setFixedSize(420, 330);

    addLabel(this, QStringLiteral("Picture:"), QRect(12, 12, 110, 16));
    m_picture = new CLeadTNButton(this);
    m_picture->setObjectName(QStringLiteral("1189"));
    m_picture->setGeometry(130, 12, 120, 120);
    m_picture->SetFile(t.path);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("1155"));
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    m_icon->setGeometry(372, 12, 32, 32);

    const struct
    {
        // The row with labelId 1221 takes its caption from t.placeLabel; the text given for it in
        // the table is replaced below.
        const char* label;
        int labelId;
        int id;
        QString text;
    } rows[] = {
        {"Name:", 0, 1046, t.name},
        {"Gallery/folder", 1221, 1047, t.place},
        {"", 0, 1206, t.dimensions},
        {"File size:", 0, 1207, t.fileSize},
        {"Uncompressed size:", 0, 1208, t.uncompressedSize},
        {"Compression ratio:", 0, 1209, t.ratio},
        {"Created:", 0, 1210, t.created},
    };
    // The names' column as wide as its longest name in the desktop's font,
    // the values beside it.
    int names = 116;
    // The place row is measured by the caption it will really show. 116 is the least width, and 2
    // pixels are added to each measured name.
    for (const auto& row : rows)
        names = std::max(names, fontMetrics().horizontalAdvance(row.labelId == 1221 ? t.placeLabel
                                                                                    : QString::fromLatin1(row.label)) + 2);
    int y = 140;
    for (const auto& row : rows) {
        QLabel* label = addLabel(this, QString::fromLatin1(row.label), QRect(12, y, names, 18), row.labelId);
        if (row.labelId == 1221)
            label->setText(t.placeLabel);
        // The right edge of the values is kept at 408: with a names' column of 116 they start at
        // 130, in line with the picture, and are 278 wide.
        addLabel(this, row.text, QRect(14 + names, y, 408 - 14 - names, 18), row.id);
        y += 20;
    }
    QLabel* status = addLabel(this, t.status, QRect(12, y + 4, 396, 44), 1211);
    status->setWordWrap(true);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(332, 294, 76, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    if (SkinDialogForm(this))
        SkinDialogControls(this, {m_picture, m_icon});
}
