// An HTML part in UTF-8, sent quoted-printable.
#pragma once

#include "mail/mimetext.h"

namespace SimpleMail {

class MimeHtml : public MimeText
{
public:
    explicit MimeHtml(const QString &html = QString());
};

} // namespace SimpleMail
