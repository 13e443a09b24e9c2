#pragma once

// Qt
#include <QByteArray>
#include <QString>

// System
#include <exception>

// A failed step of a chunked upload, carrying the text the user and the log
// see. Thrown by value and caught inside the chunk sender; it never leaves it.
class CVLException : public std::exception
{
public:
    explicit CVLException(QString message);

    const QString& Message() const { return m_message; }
    const char* what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};
