#pragma once

// Qt
#include <QByteArray>
#include <QFile>
#include <QString>

// System
#include <cstdint>
#include <memory>

// The full-size upload body as it goes out: the text parts and the file
// part's head (the prefix), the image file itself, then the rest (the
// suffix). The file is read as the body is sent and never held whole; it
// stays open from the building of the body until the body is destroyed.
//
// Its bytes equal CVelmoraServer::BuildUploadForm's full-size body. A file
// that no longer reads as it did when the body was built (shorter, longer,
// unreadable) fails the read with a text for the user: the body is never
// finished with bytes that are not the image.
//
// One thread at a time.
class CFullSizeBody
{
public:
    CFullSizeBody();
    ~CFullSizeBody();
    CFullSizeBody(CFullSizeBody&&) noexcept;
    CFullSizeBody& operator=(CFullSizeBody&&) noexcept;

    // Prefix, file and suffix together; 0 before the body is built.
    std::int64_t Length() const { return m_prefix.size() + m_fileSize + m_suffix.size(); }
    std::int64_t FileSize() const { return m_fileSize; }
    std::int64_t Position() const { return m_position; }
    const QString& FilePath() const { return m_path; }

    // Copies the next body bytes, at most `max`, and moves on. Returns the
    // count (0 at the end), or -1 when the file changed or failed to read;
    // ErrorText() then says which, and the body stays failed.
    std::int64_t Read(char* to, std::int64_t max);
    // Back to the first byte, so the same body can be read again.
    bool Rewind();
    const QString& ErrorText() const { return m_error; }

private:
    friend class CVelmoraServer;

    std::int64_t fail(const QString& text);

    QByteArray m_prefix;
    QByteArray m_suffix;
    std::unique_ptr<QFile> m_file;
    QString m_path;
    std::int64_t m_fileSize = 0;
    std::int64_t m_position = 0;
    QString m_error;
};
