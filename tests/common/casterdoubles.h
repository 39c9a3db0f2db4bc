// Small fixed stand-ins for the program's adapters, for tests that build a
// caster from its parts: a caster table host with plain values (a test sets
// the few it looks at), the account switches read from the account store,
// and an adapter that releases removed connections from their accounts as the
// program's adapter does.
#pragma once

#include "accounts/useraccountstore.h"
#include "caster/server/accountswitches.h"
#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/connection/connectionaccounts.h"

namespace testdoubles {

// The getters read the public fields at each call, so a test may change a value between two calls.
// The index arguments are ignored: whichever caster or listener is asked about, the answer is the
// same.
class TableHost : public CasterTableHost
{
public:
    bool noNet = false;
    QString opName = QStringLiteral("Op");
    QString opWeb = QStringLiteral("none");
    QString opEmail = QStringLiteral("op@example.org");
    QString home = QStringLiteral("USA");
    // Serves as both the caster's and the server's running time, so the two always agree; the
    // default is 100 seconds.
    qint64 upTimeMs = 100000;

    bool acceptAllNMEA() const override { return false; }
    bool truncateCasterTables() const override { return false; }
    bool supressNET() const override { return noNet; }
    QString networkId() const override { return QStringLiteral("VESK"); }
    QString operatorName() const override { return opName; }
    QString operatorWebPage() const override { return opWeb; }
    QString operatorEmail() const override { return opEmail; }
    QString operatorPhone() const override { return QString(); }
    QString homeCountry() const override { return home; }
    bool useTableFormats() const override { return false; }
    // The address and port also appear in the advertised and combined texts below as separate
    // literals, so change them together.
    QString casterAddress(int, int) const override { return QStringLiteral("127.0.0.1"); }
    quint16 casterPort(int, int) const override { return 2101; }
    QString advertisedHost(int) const override { return QStringLiteral("127.0.0.1"); }
    QString advertisedPortText(int) const override { return QStringLiteral("2101"); }
    QString casterHostPort(int) const override { return QStringLiteral("127.0.0.1:2101"); }
    int listenerPublicMode(int) const override { return 0; }
    QString listenerPublicIp(int) const override { return QString(); }
    QString listenerPublicDns(int) const override { return QString(); }
    QString listenerPublicPort(int) const override { return QString(); }
    qint64 casterUpTimeMs(int) const override { return upTimeMs; }
    qint64 serverRunningMs() const override { return upTimeMs; }
    // No process or near streams exist here: lookups give nullptr and the list is empty.
    ProcessStreamView *findProcessStream(const MountPt *) const override { return nullptr; }
    NearestView *nearStreamByName(const QString &) const override { return nullptr; }
    QList<NearestView *> nearStreams() const override { return {}; }
    QString mountPtDebugText(const MountPt *) const override { return QString(); }
    void checkInactiveNameConflict(const MountPt *) override {}
};

// Nothing is cached: each question goes to the store, so a switch changed there counts at once.
class Switches : public AccountSwitches
{
public:
    // Must be set before the first question, as it is used without a null check. The store isn't
    // owned and must outlive its use here.
    UserAccountStore *store = nullptr;
    bool isAnonymousAllowed() const override { return store->isAnonymousAllowed(); }
    bool isEmailRequiredForAnonymous() const override { return store->isEmailRequiredForAnonymous(); }
};

class Accounts : public ConnectionAccounts
{
public:
    bool isBusy() const override { return false; }
    // Releases the account but doesn't delete the connection. The cast gives null for connections
    // that are not an aClient, and for a null pointer, and those are passed over.
    void removeConnection(CasterConnection *c) override
    {
        if (auto *a = qobject_cast<aClient *>(c))
            a->releaseAccount();
    }
};

} // namespace testdoubles
