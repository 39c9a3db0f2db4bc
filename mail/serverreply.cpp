/*
 * Latches the first outcome and stores it before signalling, so slots read final values.
 */
#include "mail/serverreply.h"

namespace SimpleMail {

void ServerReply::finish(bool error, int code, const QString &text)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = error;
    m_code = code;
    m_text = text;
    emit finished();
}

} // namespace SimpleMail
