// One mailbox: a display name (may be empty) and an address. Copies share
// their data until one is changed.
#pragma once

#include <QSharedDataPointer>
#include <QString>

namespace SimpleMail {

class EmailAddressData;

class EmailAddress
{
public:
    EmailAddress();
    EmailAddress(const QString &address, const QString &name);
    // "Name <address>": without "<" the whole text is the address; without a
    // closing ">" everything after "<" is. The name is taken untrimmed.
    explicit EmailAddress(const QString &nameAndAddress);
    EmailAddress(const EmailAddress &other);
    EmailAddress &operator=(const EmailAddress &other);
    virtual ~EmailAddress();

    QString name() const;
    QString address() const;
    void setName(const QString &name);
    void setAddress(const QString &address);

private:
    QSharedDataPointer<EmailAddressData> d;
};

} // namespace SimpleMail
