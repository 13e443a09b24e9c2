/*
 * Keeps a most-recent-first list in step with numbered profile values. LoadEntries must run first:
 * it stores the section and prefix that AddEntry and SaveEntries work from, and without a section
 * SaveEntries writes nothing.
 */
#include "controls/combo/RecentCombo.h"

#include "platform/registry/Profile.h"

// Qt
#include <QLineEdit>

using zel::profile::GetProfileString;
using zel::profile::WriteProfileString;

CRecentCombo::CRecentCombo(QWidget* parent) : QComboBox(parent)
{
    // New entries are placed by AddEntry, never by the combo box itself.
    setInsertPolicy(QComboBox::NoInsert);
}

int CRecentCombo::AddEntry(const QString& text)
{
    if (m_section.isEmpty() || m_prefix.isEmpty()) {
        addItem(text);
        return count() - 1;
    }
    const QString entry = text.trimmed();
    insertItem(0, entry);
    // Starts at 1 to skip the entry just inserted, and stops after the first match.
    for (int i = 1; i < count(); ++i) {
        if (QString::compare(itemText(i), entry, Qt::CaseInsensitive) == 0) {
            removeItem(i);
            break;
        }
    }
    setCurrentIndex(0);
    return 0;
}

QString CRecentCombo::currentValueName() const
{
    if (!m_currentKey.isEmpty())
        return m_currentKey;
    // With the prefix "Find" the entries are "Find0", "Find1" and so on, and the current text is
    // "Find".
    return m_prefix.isEmpty() ? QStringLiteral("Last") : m_prefix;
}

QString CRecentCombo::LoadEntries(const QString& section, const QString& prefix, bool keepCurrent,
                                  const QString& currentKey)
{
    if (section.isEmpty() || prefix.isNull())
        return QString();
    m_section = section;
    m_prefix = prefix;
    m_keepCurrent = keepCurrent;
    m_currentKey = currentKey.isNull() ? QString() : currentKey;

    QString value;
    // The first empty value ends the list, so indexes must have no gap: without entry 3, entry 4
    // is not read.
    for (int i = 0;; ++i) {
        value = GetProfileString(section, m_prefix + QString::number(i), QString());
        if (value.isEmpty())
            break;
        addItem(value);
    }
    if (!keepCurrent)
        return QString();
    value = GetProfileString(section, currentValueName(), QString());
    if (!value.isEmpty()) {
        const int found = findText(value, Qt::MatchFixedString);
        if (found >= 0)
            setCurrentIndex(found);
        else if (isEditable())
            setEditText(value);
    }
    return value;
}

void CRecentCombo::SaveEntries(bool addCurrent)
{
    if (m_section.isEmpty())
        return;
    // Read before AddEntry, which selects the trimmed entry; the current value is saved as typed,
    // outer spaces included.
    const QString edited = currentText();
    if (addCurrent) {
        const QString text = edited.trimmed();
        if (!text.isEmpty())
            AddEntry(text);
    }
    // One more than the maximum is written: the list may hold the maximum
    // plus the text just added.
    const int n = std::min(count(), m_maximum + 1);
    for (int i = 0; i < n; ++i)
        WriteProfileString(m_section, m_prefix + QString::number(i), itemText(i));
    if (m_keepCurrent)
        WriteProfileString(m_section, currentValueName(), edited);
}
