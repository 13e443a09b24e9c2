#include "service/client/FullSizeBody.h"

// System
#include <algorithm>
#include <cstring>

CFullSizeBody::CFullSizeBody() = default;
CFullSizeBody::~CFullSizeBody() = default;
CFullSizeBody::CFullSizeBody(CFullSizeBody&&) noexcept = default;
CFullSizeBody& CFullSizeBody::operator=(CFullSizeBody&&) noexcept = default;

std::int64_t CFullSizeBody::fail(const QString& text)
{
    if (m_error.isEmpty())
        m_error = text;
    return -1;
}

std::int64_t CFullSizeBody::Read(char* to, std::int64_t max)
{
    if (!m_error.isEmpty())
        return -1;
    std::int64_t done = 0;
    while (done < max && m_position < Length()) {
        const std::int64_t fileStart = m_prefix.size();
        const std::int64_t fileEnd = fileStart + m_fileSize;
        std::int64_t n = 0;
        if (m_position < fileStart) {
            n = std::min(max - done, fileStart - m_position);
            std::memcpy(to + done, m_prefix.constData() + m_position, static_cast<std::size_t>(n));
        } else if (m_position < fileEnd) {
            // A file cut or grown under us would send a body that is not the
            // image, or run past the length announced to the service: a cut
            // shows as a read that comes short, growth at the file's end.
            const std::int64_t want = std::min(max - done, fileEnd - m_position);
            n = m_file ? m_file->read(to + done, want) : -1;
            if (n < 0)
                return fail(QString("Can not read file %1. %2").arg(m_path, m_file ? m_file->errorString() : QString()));
            if (n == 0 || (m_position + n == fileEnd && m_file->size() != m_fileSize))
                return fail(QString("File %1 changed while it was being uploaded.").arg(m_path));
        } else {
            n = std::min(max - done, Length() - m_position);
            std::memcpy(to + done, m_suffix.constData() + (m_position - fileEnd), static_cast<std::size_t>(n));
        }
        m_position += n;
        done += n;
    }
    return done;
}

bool CFullSizeBody::Rewind()
{
    if (!m_error.isEmpty() || !m_file)
        return false;
    if (!m_file->seek(0)) {
        fail(QString("Can not read file %1. %2").arg(m_path, m_file->errorString()));
        return false;
    }
    m_position = 0;
    return true;
}
