#pragma once

#include "controls/browse/FolderEntryDialog.h"
#include "core/lock/LockAF.h"
#include "store/db/Records.h"

// Qt
#include <QDialog>

// System
#include <functional>
#include <memory>
#include <vector>

class CTableCtrl;
class CZELDB;
class QPushButton;

// The folder browser of Create Gallery Root and Batch Gallery Creation. OK is
// enabled only for a folder that passes `Validate`, whose message the status
// line shows; a folder may be made in it (typed) only for a new root, which
// must be empty.
class CCreateRoot : public CFolderEntryDialog
{
    Q_OBJECT

public:
    // `db` (its roots and galleries) outlives the browser.
    CCreateRoot(const QString& caption, const QString& text, bool mustBeEmpty, const CZELDB& db,
                QWidget* parent = nullptr);

    // 1 when a folder was chosen, 2 otherwise.
    virtual int Browse();
    // 1 when the path may be used, else 0 with the refusal in `message`.
    virtual int Validate(const QString& path, QString& message);
    virtual bool IsValid(const QString& path);

    bool IsValidSelection(const QString& path) override { return IsValid(path); }
    bool IsValidTypedPath(const QString& path) override;
    QString SelectionStatus(const QString& path) override;

    QString message() const { return m_message; }

private:
    bool m_mustBeEmpty;
    const CZELDB& m_db;
    QString m_message;
};

// "Move galleries from one root to another" (template 469): the galleries
// with their roots, the roots, "Move >" and "Close". Remembers the ids of
// the galleries it moved.
class CMoveGalleryDlg : public QDialog, public CLockAF
{
    Q_OBJECT

public:
    enum : int { TemplateId = 469, IDC_GALLERIES = 1240, IDC_MOVE = 1060, IDC_ROOTS = 1164, IDC_CLOSE = 1 };

    // `inTransfer` tells a gallery that is being uploaded.
    CMoveGalleryDlg(CZELDB& db, std::function<bool(int galleryId)> inTransfer, QWidget* parent = nullptr);
    ~CMoveGalleryDlg() override;

    CTableCtrl* galleriesGrid() const { return m_galleries.get(); }
    CTableCtrl* rootsGrid() const { return m_roots.get(); }
    const std::vector<int>& moved() const { return m_moved; }

    void OnMove();
    // Escape closes the dialog as Close does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LayOut(QPushButton* move, QPushButton* close);

    struct GalleryRow
    {
        int GalleryID;
        int RootID;
        QString Name;
        QString RootPath;
    };

    CZELDB& m_db;
    std::function<bool(int)> m_inTransfer;
    std::vector<GalleryRow> m_galleryRows;
    std::vector<GalleryRootRecord> m_rootRows;
    std::vector<int> m_moved;
    std::unique_ptr<CTableCtrl> m_galleries;
    std::unique_ptr<CTableCtrl> m_roots;
};

// "Delete galleries root folder" (template 468): the roots with their gallery
// counts; "Delete" removes an empty root's folder and row.
class CDelRootDlg : public QDialog, public CLockAF
{
    Q_OBJECT

public:
    enum : int { TemplateId = 468, IDC_ROOTS = 1163, IDC_DELETE = 1045, IDC_CLOSE = 2 };

    explicit CDelRootDlg(CZELDB& db, QWidget* parent = nullptr);
    ~CDelRootDlg() override;

    CTableCtrl* grid() const { return m_grid.get(); }

    void OnDelete();
    // Escape closes the dialog as Close does.
    void reject() override;

private:
    struct RootRow
    {
        int RootID;
        QString RootPath;
        int Galleries;
    };

    CZELDB& m_db;
    std::vector<RootRow> m_rows;
    std::unique_ptr<CTableCtrl> m_grid;
};
