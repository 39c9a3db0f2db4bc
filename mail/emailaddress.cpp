/*
 * Keeps a mailbox's two texts in one block behind a QSharedDataPointer; a setter writes through d,
 * which first detaches a block that other copies still hold.
 */
#include "mail/emailaddress.h"

namespace SimpleMail {

class EmailAddressData : public QSharedData
{
public:
    QString name;
    QString address;
};

EmailAddress::EmailAddress() : d(new EmailAddressData) {}

EmailAddress::EmailAddress(const QString &address, const QString &name) : d(new EmailAddressData)
{
    d->address = address;
    d->name = name;
}

EmailAddress::EmailAddress(const QString &nameAndAddress) : d(new EmailAddressData)
{
    const int open = nameAndAddress.indexOf(QLatin1Char('<'));
    if (open < 0) {
        d->address = nameAndAddress;
        return;
    }
    d->name = nameAndAddress.left(open);
    const int close = nameAndAddress.indexOf(QLatin1Char('>'), open + 1);
    // For "A <b@c>" open is 2 and close 6, so the three characters from 3 on are taken; a ">"
    // ahead of the "<" is ignored.
    d->address = close < 0 ? nameAndAddress.mid(open + 1) : nameAndAddress.mid(open + 1, close - open - 1);
}

// Defaulted here, not in the header, because QSharedDataPointer needs the complete
// EmailAddressData to copy or delete it.
EmailAddress::EmailAddress(const EmailAddress &other) = default;
EmailAddress &EmailAddress::operator=(const EmailAddress &other) = default;
EmailAddress::~EmailAddress() = default;

QString EmailAddress::name() const { return d->name; }
QString EmailAddress::address() const { return d->address; }
void EmailAddress::setName(const QString &name) { d->name = name; }
void EmailAddress::setAddress(const QString &address) { d->address = address; }

} // namespace SimpleMail
