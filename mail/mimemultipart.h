// A part made of parts, separated by a random boundary.
#pragma once

#include "mail/mimepart.h"

#include <vector>

namespace SimpleMail {

class MimeMultiPart : public MimePart
{
public:
    enum MultiPartType { Mixed = 0, Digest = 1, Alternative = 2, Related = 3, Report = 4, Signed = 5, Encrypted = 6 };

    explicit MimeMultiPart(MultiPartType type = Related);
    ~MimeMultiPart() override;

    // Takes ownership.
    void addPart(MimePart *part);
    bool writeData(QIODevice *device) override;
    QByteArray boundary() const { return m_boundary; }
    MultiPartType type() const { return m_type; }

private:
    std::vector<std::unique_ptr<MimePart>> m_parts;
    MultiPartType m_type;
};

} // namespace SimpleMail
