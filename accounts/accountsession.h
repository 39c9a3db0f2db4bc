// What the user accounts need of one live connection that an account counts:
// its credentials and mount point, the counters booked against the account,
// the use-time notices, and the means to end it. The caster's connection
// implements it, so the accounts never depend on the caster.
#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

class MountPt;
struct AccountBooking;

class AccountSession
{
public:
    virtual ~AccountSession() = default;

    // The object whose destruction ends the session; an account notices a
    // connection that is gone through it.
    virtual QObject *sessionObject() = 0;

    // Credentials (user name, password) and the mount point the session uses.
    virtual MountPt &mountPt() = 0;
    virtual const MountPt &mountPt() const = 0;

    // Age on the monotonic clock, and the UTC milliseconds of the last
    // use-time booking.
    virtual qint64 getConnectedMsecs() const = 0;
    virtual qint64 connectedAtMsecs() const = 0;
    virtual void setConnectedAtMsecs(qint64 ms) = 0;

    virtual qint64 bytesIn() const = 0;
    virtual qint64 bytesOut() const = 0;
    virtual qint64 nmeaCount() const = 0;
    // What of the counters has been booked to the accounts so far.
    virtual AccountBooking &accountBooking() = 0;
    virtual const AccountBooking &accountBooking() const = 0;

    virtual bool isRegisteredUser() const = 0;
    virtual bool isAccountReleased() const = 0;
    virtual void setAccountReleased(bool on) = 0;

    // Use-time states: 0 none, 1 alert given and mail due, 2 mail handled.
    virtual int useTimeNotice50() const = 0;
    virtual int useTimeNotice20() const = 0;
    virtual int useTimeExpired() const = 0;
    virtual int useTimeEndNotice() const = 0;
    virtual void setUseTimeNotice50(int v) = 0;
    virtual void setUseTimeNotice20(int v) = 0;
    virtual void setUseTimeExpired(int v) = 0;
    virtual void setUseTimeEndNotice(int v) = 0;

    // Marks the session for closing at the next sweep; closing the socket
    // ends it at once.
    virtual void setDisconnect(bool on, const QString &reason) = 0;
    virtual bool isDisconnectRequested() const = 0;
    virtual void closeSocket() = 0;
};

// A session an account holds: null once the connection behind it is gone.
class AccountSessionRef
{
public:
    AccountSessionRef(AccountSession *session = nullptr)
        : m_session(session), m_object(session ? session->sessionObject() : nullptr)
    {
    }
    AccountSession *data() const { return m_object ? m_session : nullptr; }
    bool isNull() const { return m_object.isNull(); }
    operator AccountSession *() const { return data(); }
    AccountSession *operator->() const { return data(); }
    bool operator==(const AccountSessionRef &other) const { return data() == other.data(); }

private:
    AccountSession *m_session = nullptr;
    QPointer<QObject> m_object;
};
