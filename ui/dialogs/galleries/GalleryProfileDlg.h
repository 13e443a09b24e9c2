#pragma once

#include "controls/imageview/BitmapWindow.h"
#include "core/lock/LockAF.h"
#include "store/db/Records.h"

// Qt
#include <QDialog>
#include <QPointer>

// System
#include <array>

class CLeadButton;
class CZELDB;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// "Gallery Profile" (template 379), "Create New Gallery" in new-gallery mode.
// The caller fills the record, the root id and the defaults before running it
// and reads them after IDOK. In edit mode name and root cannot change.
// Counts on the dialog lock while it exists.
class CGalleryProfileDlg : public QDialog, public CLockAF
{
    Q_OBJECT

public:
    enum : int {
        TemplateId = 379,
        IDC_NAME = 1219,
        IDC_EVENT_DATE = 1049,
        IDC_DESCRIPTION = 1051,
        IDC_PUBLISHED = 1188,
        IDC_ROOT = 1237,
        IDC_NOPROOF = 1207,
        IDC_PROOF1 = 1059,
        IDC_PROOF2 = 1060,
        IDC_PROOF3 = 1061,
        IDC_CUSTOM = 1208,
        IDC_SELECT_CUSTOM = 1189,
        IDC_PREVIEW = 1206,
    };

    CGalleryProfileDlg(bool newGallery, CZELDB& db, QWidget* parent = nullptr);
    ~CGalleryProfileDlg() override;

    // Builds the controls from the record and runs the dialog modally.
    int DoModal();

    GalleryRecord m_gallery;
    int m_rootId = -1;
    GalleryDefaults m_defaults;

    int proofChoice() const { return m_proof; }
    CLeadButton* proofButton(int choice) const { return m_proofButtons.at(choice); }
    // The preview window, made over static 1206 the first time it is drawn.
    CBitmapWindow* previewWindow() const { return m_preview; }

    void accept() override;

private:
    void initDialog();
    void chooseProof(int choice);
    void drawPreview();
    void selectCustom();
    void onRootChanged(int index);

    bool m_new;
    CZELDB& m_db;
    int m_proof = 1;
    int m_keptRoot = -1;
    QLineEdit* m_name = nullptr;
    QDateEdit* m_date = nullptr;
    QLineEdit* m_description = nullptr;
    QCheckBox* m_published = nullptr;
    QComboBox* m_root = nullptr;
    std::array<CLeadButton*, 5> m_proofButtons{};
    QPushButton* m_selectCustom = nullptr;
    QLabel* m_previewPlace = nullptr;
    QPushButton* m_ok = nullptr;
    QPointer<CBitmapWindow> m_preview;
};
