// What the reservation store's web elements need of the web interface: its
// links and forms, its form page, and the session a request's token stands
// for as the session table verified it for that request. The web layer
// implements it and the program installs it on the store; without one the
// store's web elements are empty.
#pragma once

#include <QString>

class CustomerStore;

struct ReservationWebSession
{
    bool known = false;     // the token is a live session of this request
    bool operatorSession = false;
    bool readWrite = false;
    QString realm;          // "CA000000" for the operator, else the customer id
};

class ReservationWebHost
{
public:
    virtual ~ReservationWebHost() = default;
    // scheme://host:port of a listener; addressKind as the links use it
    // (-1 advertised address, 0 local, 1 public IP, 2 public DNS name).
    virtual QString casterBaseUrl(bool secure, int listener, int addressKind) const = 0;
    virtual QString createPostForm(const QString &action, const QString &label, const QString &title,
                                   const QString &hiddenHtml, bool newWindow, bool isInline, int marginPx) const = 0;
    // A hidden input whose value is quoted and escaped.
    virtual QString hiddenInput(const QString &name, const QString &value) const = 0;
    virtual QString formTemplate() const = 0;
    virtual ReservationWebSession sessionOf(const QString &token) const = 0;
    // The customers the owner rows read and offer; may be null.
    virtual CustomerStore *customers() const = 0;
};
