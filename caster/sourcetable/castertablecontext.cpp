#include "caster/sourcetable/castertablecontext.h"

#include "caster/server/accountswitches.h"
#include "caster/sourcetable/castertablehost.h"
#include "foundation/console.h"
#include "model/mountpt.h"

namespace {

// The answers of a caster without a server: nothing listens, nothing is set.
class DefaultHost : public CasterTableHost
{
public:
    bool acceptAllNMEA() const override { return false; }
    bool truncateCasterTables() const override { return false; }
    bool supressNET() const override { return false; }
    QString networkId() const override { return QStringLiteral("VESK"); }
    QString operatorName() const override { return QString(); }
    QString operatorWebPage() const override { return QString(); }
    QString operatorEmail() const override { return QStringLiteral("none"); }
    QString operatorPhone() const override { return QString(); }
    QString homeCountry() const override { return QStringLiteral("XXX"); }
    bool useTableFormats() const override { return false; }
    QString casterAddress(int, int) const override { return QString(); }
    quint16 casterPort(int, int) const override { return 0; }
    QString advertisedHost(int) const override { return QString(); }
    QString advertisedPortText(int) const override { return QString(); }
    QString casterHostPort(int) const override { return QString(); }
    int listenerPublicMode(int) const override { return 0; }
    QString listenerPublicIp(int) const override { return QString(); }
    QString listenerPublicDns(int) const override { return QString(); }
    QString listenerPublicPort(int) const override { return QString(); }
    qint64 casterUpTimeMs(int) const override { return 0; }
    qint64 serverRunningMs() const override { return 0; }
    ProcessStreamView *findProcessStream(const MountPt *) const override { return nullptr; }
    NearestView *nearStreamByName(const QString &) const override { return nullptr; }
    QList<NearestView *> nearStreams() const override { return {}; }
    QString mountPtDebugText(const MountPt *mp) const override
    {
        return mp ? mp->displayName().toHtmlEscaped() : QString();
    }
    void checkInactiveNameConflict(const MountPt *) override {}
};

DefaultHost g_defaultHost;

} // namespace

CasterTableContext::CasterTableContext()
    : m_host(&g_defaultHost)
{
}

void CasterTableContext::init(bool verbose, Console *console, CasterTableHost *host)
{
    // Only the general switch is set here; those for adds and removals keep their values.
    m_verbose = verbose;
    m_console = console;
    m_host = host ? host : &g_defaultHost;
    m_ownerTag = QStringLiteral("SVR");
    m_streamTag = QStringLiteral("SVR");
}

void CasterTableContext::log(int level, const QString &text, bool plain) const
{
    // Without a console the entry is dropped, so callers may log before init().
    if (m_console)
        m_console->addEntry(m_ownerTag, m_streamTag, text, plain, level, 0);
}

bool CasterTableContext::anonymousAllowed() const
{
    return m_accounts && m_accounts->isAnonymousAllowed();
}

bool CasterTableContext::authenticationRequired() const
{
    // The null test must come first, as the later terms read through the pointer. Anonymous access
    // that demands an e-mail address still counts as authentication.
    return !m_accounts || m_accounts->isEmailRequiredForAnonymous() || !m_accounts->isAnonymousAllowed();
}

ProcessStreamView *CasterTableContext::streamOf(const MountPt *mp) const
{
    return mp ? m_host->findProcessStream(mp) : nullptr;
}

QString CasterTableContext::listenerName(int index) const
{
    // Listeners are numbered from 0 but named from 1: index 0 gives "Caster-1", 7 gives
    // "Caster-8", and a negative index is taken as 0.
    return QStringLiteral("Caster-%1").arg(qMax(index, 0) + 1);
}

const QString &CasterTableContext::serverText()
{
    // VESK_RELEASE must be a string literal, because it is joined to the text at compile time.
    static const QString text = QStringLiteral("Tarvane Systems Corp VESK veskNTRIP_Caster_R" VESK_RELEASE);
    return text;
}

const QString &CasterTableContext::productUrl()
{
    static const QString url = QStringLiteral(VESK_PRODUCT_URL);
    return url;
}

QString CasterTableContext::productPage(const QString &path)
{
    // The path is appended as it stands; no slash is added between the two.
    return productUrl().isEmpty() ? QString() : productUrl() + path;
}
