/*
 * Lets a test script what the main view and left panel answer, and read back what the frame asked
 * of them. Queries are answered from plain public fields that the test fills in. Commands change
 * none of those fields; they leave a record, mostly as text in one list that keeps their order.
 * The catalogue builder is separate and writes a real database file, which must be in place before
 * the code under test opens it.
 */
#pragma once

// Doubles of the main view and the left panel, and a catalogue made by the
// test, for the main frame's tests.

#include "app/MainView.h"
#include "platform/db/Database.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QString>
#include <QStringList>

// System
#include <map>
#include <set>

// Test
#include <gtest/gtest.h>

struct ViewDouble : IMainView
{
    std::map<int, int> items, selected;
    int orderImages = 0;
    bool httpRunning = false;
    std::set<int> inTransfer;
    std::map<int, std::pair<bool, bool>> viewRules; // id: enabled, checked
    // Arguments are part of the text, so comparing the whole list catches a missing call, an extra
    // one, a wrong order or a wrong argument.
    mutable QStringList calls;
    int saveDirty = 0;

    // A kind the test never set counts as 0; the count() guard is needed because at() throws on a
    // missing key.
    int ItemCount(int kind) const override { return items.count(kind) ? items.at(kind) : 0; }
    int SelectedCount(int kind) const override { return selected.count(kind) ? selected.at(kind) : 0; }
    int OrderImageCount() const override { return orderImages; }
    void OnViewCommand(int id) override { calls << QStringLiteral("View %1").arg(id); }
    // An id without a rule is both disabled and unchecked.
    bool IsViewCommandEnabled(int id) const override { return viewRules.count(id) && viewRules.at(id).first; }
    bool IsViewCommandChecked(int id) const override
    {
        return viewRules.count(id) && viewRules.at(id).second;
    }
    void SelectAll() override { calls << QStringLiteral("SelectAll"); }
    void DeselectAll() override { calls << QStringLiteral("DeselectAll"); }
    void DeleteSelected() override { calls << QStringLiteral("DeleteSelected"); }
    void Sort(int command, bool descending) override
    {
        calls << QStringLiteral("Sort %1 %2").arg(command).arg(descending);
    }
    void UploadFullImages() override { calls << QStringLiteral("UploadFullImages"); }
    bool IsGalleryInTransfer(int id) const override { return inTransfer.count(id) > 0; }
    bool IsFullSizeHttpDialogRunning() const override { return httpRunning; }
    void ForgetGallery(int id) override { calls << QStringLiteral("Forget %1").arg(id); }
    void Kill_TN_Provider() override { calls << QStringLiteral("Kill_TN_Provider"); }
    void StopProcessing() override { calls << QStringLiteral("StopProcessing"); }
    // Counted apart from calls, so a save does not upset a test that compares that list.
    void SaveDirtyStore() override { ++saveDirty; }
};

struct PanelDouble : ILeftPanel
{
    int current = -1;
    QList<int> removed;
    int CurrentGallery() const override { return current; }
    // Only records the id; current keeps its value until the test changes it.
    void RemoveGallery(int id) override { removed << id; }
};

struct GalleryRow
{
    int id;
    int root;
    QString name;
    int creationType = 0;
};

// A catalogue of version 5 with root 0 and the galleries in display order.
inline void makeCatalogue(const QString& path, const QString& root0, const std::vector<GalleryRow>& rows)
{
    QString error;
    zel::store::registerCatalogueCollation();
    auto db = zel::db::Connection::open(path, &error, zel::db::Connection::Mode::Create);
    // A failed ASSERT leaves this function only, so the calling test runs on unless it checks for
    // the failure itself.
    ASSERT_TRUE(db) << error.toStdString();
    ASSERT_TRUE(zel::store::CreateCatalogueSchema(*db, &error)) << error.toStdString();
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE Version SET Version=5")));
    ASSERT_TRUE(
        db->exec(QStringLiteral("INSERT INTO GalleryRoots (RootID, RootPath) VALUES (0, '%1')").arg(root0)));
    // Display order follows the vector, not the ids: rows with ids 7 and 3 get SeqNumber 1 and 2.
    int seq = 1;
    for (const GalleryRow& row : rows) {
        QString name = row.name;
        // The name is pasted into the SQL text, so a quote is doubled: Ann's becomes Ann''s.
        name.replace(QLatin1Char('\''), QStringLiteral("''"));
        ASSERT_TRUE(db->exec(
            QStringLiteral("INSERT INTO Galleries (GalleryID, RootID, SeqNumber, Name, CreationType, "
                           "Deleted) VALUES (%1, %2, %3, '%4', %5, 0)")
                .arg(row.id)
                .arg(row.root)
                .arg(seq++)
                .arg(name)
                .arg(row.creationType)));
    }
}
