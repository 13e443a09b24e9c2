#pragma once

// Qt
#include <QComboBox>
#include <QString>

// A combo box that remembers what was typed into it, most recent first and
// without duplicates, in string values "<prefix><index>" of one profile
// section. An editable combo box is the old drop-down style; a non-editable
// one the drop-down list.
class CRecentCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit CRecentCombo(QWidget* parent = nullptr);

    // Inserts the trimmed text at the top, drops an equal entry further down
    // (letter case ignored) and selects the top; the index of the text.
    // Without section or prefix the text is simply appended.
    int AddEntry(const QString& text);
    // Fills the list from the profile; the last value read. A null prefix or
    // an empty section changes nothing.
    QString LoadEntries(const QString& section, const QString& prefix, bool keepCurrent = true,
                        const QString& currentKey = QString());
    void SaveEntries(bool addCurrent);

    int maximum() const { return m_maximum; }
    void setMaximum(int maximum) { m_maximum = maximum; }

private:
    QString currentValueName() const;

    QString m_section;
    QString m_prefix;
    QString m_currentKey;
    bool m_keepCurrent = true;
    int m_maximum = 10;
};
