#pragma once

#include "core/lock/LockAF.h"
#include "ui/dialogs/DialogValues.h"

// Qt
#include <QDialog>

// System
#include <vector>

class CRecentCombo;
class CZELDB;
class QComboBox;
class QListWidget;
class QPushButton;

// "Find": searches the images of the loaded galleries by a file-name
// pattern with '*' and '?', shows the hits as 64 x 64 thumbnails, and hands
// the caller the gallery and image of a chosen hit. Controls carry their old
// ids as object names (pattern 1135, scope 1101, "Search" 1138, "Goto
// gallery" 1137, hits 1134, "Close" "1").
class CFindDlg : public QDialog, public CLockAF
{
    Q_OBJECT
public:
    // `resizeParam` is the resize method of the hits' thumbnails.
    CFindDlg(CZELDB& db, int resizeParam, QWidget* parent = nullptr);

    // What the caller reads after the dialog closed: when `found()` is set,
    // the gallery and image of the chosen hit.
    bool found() const { return m_found; }
    int resultGallery() const { return m_resultGallery; }
    int resultImage() const { return m_resultImage; }
    const std::vector<zel::dialogs::FindResult>& results() const { return m_results; }

    void OnSearch();
    void OnGoto();

    void reject() override;

private:
    void rebuildList();
    void closeSaving(int result);

    CZELDB& m_db;
    int m_resizeParam;
    CRecentCombo* m_pattern = nullptr;
    QComboBox* m_scope = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_goto = nullptr;
    bool m_found = false;
    int m_resultGallery = -1;
    int m_resultImage = -1;
    bool m_allGalleries = true;
    std::vector<zel::dialogs::FindResult> m_results;
};
