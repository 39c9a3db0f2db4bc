// What every part of the caster table shares: the console it writes trace
// entries to, the server that hosts it (or a stand-in answering as a caster
// with nothing set), the neighbouring services, and the verbose switches.
// The caster table management owns one and hands it to each of its parts, so
// a service set once reaches them all.
#pragma once

#include <QString>

class AccountSwitches;
class CasterTableHost;
class Console;
class IpLocations;
class MountPt;
class ProcessStreamView;
class RemoteTableLookup;

class CasterTableContext
{
public:
    CasterTableContext();

    void init(bool verbose, Console *console, CasterTableHost *host);
    // Never null: without a server a stand-in answers.
    CasterTableHost *host() const { return m_host; }

    // The neighbouring services; each may be absent (null): then anonymous
    // access counts as not allowed, no IP has a location, and remote look-ups fail.
    void setAccountSwitches(const AccountSwitches *switches) { m_accounts = switches; }
    void setIpLocations(IpLocations *locations) { m_ipLocations = locations; }
    void setRemoteTables(RemoteTableLookup *reader) { m_reader = reader; }
    IpLocations *ipLocations() const { return m_ipLocations; }
    RemoteTableLookup *remoteTables() const { return m_reader; }

    bool verbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }
    bool verboseAdds() const { return m_verboseAdds; }
    void setVerboseAdds(bool on) { m_verboseAdds = on; }
    bool verboseRemovals() const { return m_verboseRemovals; }
    void setVerboseRemovals(bool on) { m_verboseRemovals = on; }

    void log(int level, const QString &text, bool plain = false) const;
    bool anonymousAllowed() const;
    bool authenticationRequired() const;
    // The processor of the record's stream; null when none.
    ProcessStreamView *streamOf(const MountPt *mp) const;
    QString listenerName(int index) const;

    // The name the caster gives in its "Server:" lines.
    static const QString &serverText();
    // The product's web address (a build setting), and a page under it; both
    // empty without one, so that links never point back at the caster.
    static const QString &productUrl();
    static QString productPage(const QString &path);

private:
    bool m_verbose = false;
    bool m_verboseAdds = false;
    bool m_verboseRemovals = false;
    Console *m_console = nullptr;
    QString m_ownerTag;
    QString m_streamTag;
    CasterTableHost *m_host = nullptr;
    const AccountSwitches *m_accounts = nullptr;
    IpLocations *m_ipLocations = nullptr;
    RemoteTableLookup *m_reader = nullptr;
};
