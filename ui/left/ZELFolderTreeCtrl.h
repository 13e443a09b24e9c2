#pragma once

#include "controls/tree/FolderTreeCtrl.h"

// Qt
#include <QString>

// What the folder tree asks of its owner.
class IFoldersConsumer
{
public:
    virtual ~IFoldersConsumer() = default;
    // A folder was chosen in the tree.
    virtual void OnFolderSelected(const QString& path) = 0;
    // True for the galleries folder, which the tree leaves out.
    virtual bool CanUseFolder(const QString& path) = 0;
};

// The left panel's folder tree: folders only, without dot folders and the
// galleries folder; F5 refreshes the main window's content.
class CZELFolderTreeCtrl : public CFolderTreeCtrl
{
    Q_OBJECT

public:
    explicit CZELFolderTreeCtrl(QWidget* parent = nullptr);

    void setConsumer(IFoldersConsumer* consumer) { m_consumer = consumer; }
    // Asked before every change of the selected item; false refuses it.
    void setSelectionChangingHandler(std::function<bool()> handler) { m_changing = std::move(handler); }

    // Selects a folder and tells the consumer once, of that folder only: the
    // walk down selects every folder above it, and each would otherwise
    // become the shown content in turn (and, with thumbnails being made
    // for one of them, refuse the next step).
    QTreeWidgetItem* SelectFolder(const QString& path);
    // Selects and reveals the folder the view already shows, neither asking
    // the owner (busy making that folder's thumbnails, it would refuse every
    // step down) nor telling it.
    QTreeWidgetItem* RevealFolder(const QString& path);
    // The width the shown rows need, their indentation included.
    int RowsWidth() const { return sizeHintForColumn(0); }

    bool PreTranslateMessage(QKeyEvent* event) override;
    bool ShowFolderEntry(const CFileFindEntry& entry) const override;
    void OnSelectionChanged(QTreeWidgetItem* item, const QString& path) override;
    bool OnSelectionChanging(QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem) override;
    void OnItemexpanding(QTreeWidgetItem* item, bool expand) override;

private:
    IFoldersConsumer* m_consumer = nullptr;
    std::function<bool()> m_changing;
    bool m_quiet = false;
    bool m_revealing = false;
};
