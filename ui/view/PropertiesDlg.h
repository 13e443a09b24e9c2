#pragma once

// Local
#include "core/lock/LockAF.h"
#include "ui/content/Properties.h"

// Qt
#include <QDialog>

class CLeadTNButton;
class QLabel;

// "Properties": a read-only sheet of one image (thumbnail, name, place,
// dimensions, sizes, compression, time and, in a gallery, its status).
class CPropertiesDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    explicit CPropertiesDlg(const zel::content::PropertiesTexts& texts, QWidget* parent = nullptr);

    CLeadTNButton* picture() const { return m_picture; }

private:
    CLeadTNButton* m_picture;
    QLabel* m_icon;
};
