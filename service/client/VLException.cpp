/*
 * Stores the message beside a UTF-8 copy that what() points into.
 */
#include "service/client/VLException.h"

CVLException::CVLException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

const char* CVLException::what() const noexcept { return m_utf8.constData(); }
