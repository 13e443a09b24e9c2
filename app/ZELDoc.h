#pragma once

// Qt
#include <QString>

// The program's single document: no data of its own, a title and the
// modified flag.
class CZELDoc
{
public:
    // A new document is titled "ZEL".
    bool OnNewDocument();
    QString GetTitle() const { return m_title; }
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }

private:
    QString m_title;
    bool m_modified = false;
};
