/*
 * Runs a modal file-name search over the galleries in the database and remembers one hit for the
 * caller. OnSearch fills m_results and rebuildList turns each entry into one list item in the same
 * order, so a list row is also an index into m_results; OnGoto relies on that. Each way of closing
 * goes through closeSaving with Accepted, so the dialog's result code says nothing about a hit,
 * and the caller must ask found().
 */
#include "ui/dialogs/FindDlg.h"

// Local
#include "controls/combo/RecentCombo.h"
#include "core/settings/Settings.h"
#include "core/ui/SkinHost.h"
#include "store/db/CZELDB.h"

// Qt
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

CFindDlg::CFindDlg(CZELDB& db, int resizeParam, QWidget* parent)
    : QDialog(parent), m_db(db), m_resizeParam(resizeParam)
{
    setObjectName(QStringLiteral("369"));
    setWindowTitle(QStringLiteral("Find"));
    auto* grid = new QGridLayout(this);

    grid->addWidget(new QLabel(QStringLiteral("Search for:"), this), 0, 0);
    m_pattern = new CRecentCombo(this);
    m_pattern->setObjectName(QStringLiteral("1135"));
    m_pattern->setEditable(true);
    m_pattern->setMinimumWidth(240);
    grid->addWidget(m_pattern, 0, 1);
    auto* search = new QPushButton(QStringLiteral("Search"), this);
    search->setObjectName(QStringLiteral("1138"));
    search->setDefault(true);
    grid->addWidget(search, 0, 2);

    grid->addWidget(new QLabel(QStringLiteral("Search in:"), this), 1, 0);
    m_scope = new QComboBox(this);
    m_scope->setObjectName(QStringLiteral("1101"));
    // Item data carries the gallery ID. The 0 of the first entry stands for all galleries, which
    // OnSearch tests for.
    m_scope->addItem(QStringLiteral("All galleries"), 0);
    for (const GalleryRecord& gallery : m_db.Galleries())
        m_scope->addItem(gallery.Name, gallery.GalleryID);
    m_scope->setCurrentIndex(0);
    grid->addWidget(m_scope, 1, 1);
    m_goto = new QPushButton(QStringLiteral("Goto gallery"), this);
    m_goto->setObjectName(QStringLiteral("1137"));
    m_goto->setEnabled(false);
    grid->addWidget(m_goto, 1, 2);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("1134"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(zel::dialogs::kFindThumbnailSize, zel::dialogs::kFindThumbnailSize));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    // Several hits can be selected at once, but OnGoto takes only the topmost one.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumSize(480, 300);
    grid->addWidget(m_list, 2, 0, 1, 3);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    grid->addWidget(close, 3, 2);

    connect(search, &QPushButton::clicked, this, &CFindDlg::OnSearch);
    connect(m_goto, &QPushButton::clicked, this, &CFindDlg::OnGoto);
    connect(close, &QPushButton::clicked, this, [this] { closeSaving(Accepted); });
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_goto->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CFindDlg::OnGoto);

    if (SkinDialogForm(this))
        SkinDialogControls(this);
    m_pattern->LoadEntries(zel::settings::kSection, QStringLiteral("Find"));
}

void CFindDlg::OnSearch()
{
    // An empty pattern returns early, so the previous results and their list stay as they are.
    const QString pattern = m_pattern->currentText();
    if (pattern.isEmpty())
        return;
    const int scope = m_scope->currentData().toInt();
    m_allGalleries = scope == 0;
    // A chosen gallery narrows the walk to itself.
    m_results = zel::dialogs::findImages(m_db, pattern, scope);
    rebuildList();
}

void CFindDlg::rebuildList()
{
    // Clearing also drops the old items, so "Goto gallery" is disabled until a new hit is
    // selected.
    m_list->clear();
    m_goto->setEnabled(false);
    for (const zel::dialogs::FindResult& result : m_results) {
        // Only the fields known from the hit are filled in; the record exists just to ask the
        // database for the root path.
        GalleryRecord gallery;
        gallery.GalleryID = result.galleryId;
        gallery.RootID = result.rootId;
        gallery.Name = result.galleryName;
        // cleanPath folds doubled separators: a root of "D:/Pics/" with gallery "Trip" and file
        // "a.jpg" joins to "D:/Pics//Trip/a.jpg" and becomes "D:/Pics/Trip/a.jpg".
        const QString path = QDir::cleanPath(m_db.GetGalleryRootPath(gallery) + QLatin1Char('/') +
                                             result.galleryName + QLatin1Char('/') + result.fileName);
        auto* item = new QListWidgetItem(zel::dialogs::findItemText(result, m_allGalleries), m_list);
        const QImage thumbnail = zel::dialogs::findThumbnail(path, m_resizeParam);
        // A hit without a thumbnail still keeps its item, text only; skipping it would shift the
        // later rows away from m_results.
        if (!thumbnail.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
    }
}

void CFindDlg::OnGoto()
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (!m_list->item(row)->isSelected())
            continue;
        // Valid because rows and m_results are always rebuilt together and the list is not sorted
        // here.
        const zel::dialogs::FindResult& result = m_results[size_t(row)];
        m_resultGallery = result.galleryId;
        m_resultImage = result.imageId;
        m_found = true;
        closeSaving(Accepted);
        return;
    }
}

void CFindDlg::reject()
{
    // Escape closes the dialog as Close does.
    closeSaving(Accepted);
}

// The one exit of the dialog: the pattern history is saved before done() ends the modal loop,
// whether or not a hit was chosen.
void CFindDlg::closeSaving(int result)
{
    m_pattern->SaveEntries(true);
    done(result);
}
