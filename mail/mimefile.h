// A file attachment, sent base64; the reader learns its name from the
// content type's "name" parameter.
#pragma once

#include "mail/mimepart.h"

class QFile;

namespace SimpleMail {

class MimeFile : public MimePart
{
public:
    // Takes ownership of the file, open or not.
    explicit MimeFile(QFile *file);
};

} // namespace SimpleMail
