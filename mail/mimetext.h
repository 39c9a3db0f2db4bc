// A plain-text part in UTF-8, sent quoted-printable.
#pragma once

#include "mail/mimepart.h"

namespace SimpleMail {

class MimeText : public MimePart
{
public:
    explicit MimeText(const QString &text = QString());
    void setText(const QString &text) { setContent(text); }
};

} // namespace SimpleMail
