// The connection alert engine: when repeated failures make a mail due, who
// gets it, and what it may carry. Mails are read from the mail service's
// queue; the account owners and customers are small fakes.
#include "accounts/customerdirectory.h"
#include "alerts/alertengine.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "model/mountpt.h"
#include "support/mailcapture.h"

#include <QtTest>

namespace {
// Knows a single customer. The '#' is dropped before comparing, so "#CA000007" and "CA000007" both
// match, and the id is handed back in the form it was asked for.
class Customers : public CustomerDirectory
{
public:
    bool findCustomer(const QString &id, CustomerContact *out) const override
    {
        if (QString(id).remove(QLatin1Char('#')) != QLatin1String("CA000007"))
            return false;
        if (out)
            *out = {id, QStringLiteral("Ann"), QStringLiteral("Ann Owner"), QStringLiteral("ann@example.com")};
        return true;
    }
    QString ownerSummaryHtml(const QString &) const override { return QString(); }
    QString ownerDetailsHtml(const QString &) const override { return QString(); }
    QStringList customerChoices() const override { return {}; }
};

// Address, mount point and user name are the parts the tests vary; the rest of the identity is
// fixed.
std::unique_ptr<MountPt> client(const QString &ip, const QString &mount, const QString &user)
{
    auto m = std::make_unique<MountPt>();
    m->setIdentity(MountPtType::Client, 0, 0, 0, ip, 2101, QString(), mount, QString(), QString(), user,
                  QStringLiteral("pw"), QString(), false);
    return m;
}

// The clock, console, server, customers and mail client are declared before the engine that is
// given pointers to them, so they are destroyed after it. The console also has to precede the
// server, which takes its address on construction.
struct EngineFixture
{
    ManualClock clock;
    Console console;
    TheServer server{nullptr, false, &console};
    Customers customers;
    MailCapture mail;
    AlertEngine engine;
    EngineFixture()
    {
        engine.setClock(&clock);
        engine.setServer(&server);
        engine.setMailClient(&mail.client);
        engine.setCustomers(&customers);
        // Three kinds of user: "owned" leads to the customer the fake directory knows, "house" to
        // the caster's own account, which that directory does not know, and any other name to no
        // account at all.
        engine.setOwnerLookup([](const QString &user) {
            if (user == QLatin1String("owned"))
                return QStringLiteral("#CA000007");
            if (user == QLatin1String("house"))
                return QStringLiteral("CA000000");
            return QString();
        });
        engine.init(QStringLiteral("eRpts"), QStringLiteral("eRpts"));
        // Assigned after init(), so each test starts from default settings whatever init() put
        // there.
        engine.settings() = AutoReportSettings();
        engine.settings().veskMemSize = 850;
    }
    // Reports the same failure `times` times without moving the clock; `near` makes the engine
    // judge it by the separate threshold for NEAR mount points.
    void fail(const MountPt &m, int times, bool near = false)
    {
        for (int i = 0; i < times; ++i)
            engine.onClientDisconnected(&m, QStringLiteral("line one<br>line two"), -1, near);
    }
};
} // namespace

// Qt Test runs initTestCase() first and calls a slot once for each row of the _data slot of the
// same name. Each test builds its own EngineFixture, so counts, clock and queue start afresh.
class TestAlertEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void thresholdAndPeriod();
    void nearUsesItsOwnThreshold();
    void eventsExpireAfterEightHours();
    void groupOffStillAdvances();
    void listIsCapped();
    void recipients_data();
    void recipients();
    void outsideTextIsMaskedAndEscaped();
    void banMails_data();
    void banMails();

private:
    // Members rather than locals, because the folders are deleted with these objects and the paths
    // set in initTestCase() must last for all tests.
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestAlertEngine::initTestCase()
{
    // Redirected before the data folder is established, so settings and data go to temporary
    // folders and not to the home of whoever runs the tests.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
}

// A mail needs both 100 failures since the last one and the period elapsed. Here failure 100 mails
// and 101 does not; an hour later the count reaches 201, enough but too early; at three hours
// failure 202 mails.
void TestAlertEngine::thresholdAndPeriod()
{
    EngineFixture f;
    const auto m = client(QStringLiteral("10.0.0.1"), QStringLiteral("MNT"), QStringLiteral("owned"));
    f.fail(*m, 99);
    QCOMPARE(f.mail.mails().size(), 0);
    f.fail(*m, 1);
    QCOMPARE(f.mail.mails().size(), 1);
    f.fail(*m, 1);
    QCOMPARE(f.mail.mails().size(), 1);
    // 100 more, but within the period of the last mail: none.
    f.clock.advanceMs(3600 * 1000);
    f.fail(*m, 100);
    QCOMPARE(f.mail.mails().size(), 1);
    // Past the period, one more failure with 100+ new ones mails again.
    f.clock.advanceMs(2 * 3600 * 1000);
    f.fail(*m, 1);
    QCOMPARE(f.mail.mails().size(), 2);
    QCOMPARE(f.engine.connectionMailCount(), 2);
    // The mail carries the count at the moment it was sent, 100, although more failures followed.
    QVERIFY(f.mail.mails().first().body.contains(QStringLiteral("This has now occurred <b>100</b> times")));
    // A different user name is an event of its own.
    f.fail(*client(QStringLiteral("10.0.0.1"), QStringLiteral("MNT"), QStringLiteral("other")), 1);
    // Address and mount point are the same in both, so the user name must be part of what tells
    // events apart.
    QCOMPARE(f.engine.clientEventCount(), 2);
}

// The 15th failure mails here, far below the 100 that other clients need.
void TestAlertEngine::nearUsesItsOwnThreshold()
{
    EngineFixture f;
    const auto m = client(QStringLiteral("10.0.0.2"), QStringLiteral("NEAR1"), QStringLiteral("owned"));
    f.fail(*m, 14, true);
    QCOMPARE(f.mail.mails().size(), 0);
    f.fail(*m, 1, true);
    QCOMPARE(f.mail.mails().size(), 1);
    QCOMPARE(f.engine.nearMailCount(), 1);
    // A NEAR mail counts in both totals.
    QCOMPARE(f.engine.connectionMailCount(), 1);
    // The copy flag of NEAR mails is the dialog's own one.
    f.engine.settings().nearCCadmin = false;
    f.clock.advanceMs(4 * 3600 * 1000);
    f.fail(*m, 15, true);
    QCOMPARE(f.mail.mails().size(), 2);
    // The queue keeps its order: the first mail was made while the copy was on, the last after it
    // was switched off.
    QVERIFY(f.mail.mails().first().cc.contains(QStringLiteral("admin@example.org")));
    QVERIFY(f.mail.mails().last().cc.isEmpty());
}

void TestAlertEngine::eventsExpireAfterEightHours()
{
    EngineFixture f;
    const auto m = client(QStringLiteral("10.0.0.3"), QStringLiteral("MNT"), QStringLiteral("owned"));
    f.fail(*m, 60);
    // One second past the lifetime. Had the first 60 been kept, the next 60 would make 120 and
    // send a mail.
    f.clock.advanceMs(qint64(AlertEngine::kEventLifetimeSecs) * 1000 + 1000);
    f.fail(*m, 60);
    // The first 60 are forgotten: 60 in the new event, no mail.
    QCOMPARE(f.mail.mails().size(), 0);
    QCOMPARE(f.engine.clientEventCount(), 1);
}

// The switch holds back only the mail. The engine still counts it as made and starts counting
// afresh from there.
void TestAlertEngine::groupOffStillAdvances()
{
    EngineFixture f;
    f.engine.settings().groupClients = false;
    const auto m = client(QStringLiteral("10.0.0.4"), QStringLiteral("MNT"), QStringLiteral("owned"));
    f.fail(*m, 100);
    QCOMPARE(f.mail.mails().size(), 0);
    QCOMPARE(f.engine.connectionMailCount(), 1);
    // Switched on again: the burst already counted, the next 99 send nothing.
    f.engine.settings().groupClients = true;
    // 99 is one short of the next 100. Had the first burst not been counted as mailed, the first
    // failure here would be number 101 and would send a mail.
    f.fail(*m, 99);
    QCOMPARE(f.mail.mails().size(), 0);
}

void TestAlertEngine::listIsCapped()
{
    EngineFixture f;
    for (int i = 0; i < AlertEngine::kMaxEvents + 5; ++i)
        f.fail(*client(QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250), QStringLiteral("MNT"),
                       QStringLiteral("u")),
               1);
    QCOMPARE(f.engine.clientEventCount(), AlertEngine::kMaxEvents);
}

// `to` is the one expected recipient and `cc` tells whether the admin gets a copy. Where the admin
// is the recipient, no copy is expected.
void TestAlertEngine::recipients_data()
{
    QTest::addColumn<bool>("pushIn");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("cc");
    QTest::newRow("e-mail user name without account: admin only")
        << false << "victim@example.org" << "admin@example.org" << false;
    QTest::newRow("owned account: its customer") << false << "owned" << "ann@example.com" << true;
    QTest::newRow("caster's own account: admin only") << false << "house" << "admin@example.org" << false;
    QTest::newRow("push-in: the reservation contact") << true << "victim@example.org" << "joe@example.com" << true;
}

void TestAlertEngine::recipients()
{
    QFETCH(bool, pushIn);
    QFETCH(QString, user);
    QFETCH(QString, to);
    QFETCH(bool, cc);
    EngineFixture f;
    // With this setting on, a user name that looks like an e-mail address must still not become a
    // recipient: a client can send any name it likes.
    f.server.settings().setAutoEmailAnUsers(true);
    auto m = client(QStringLiteral("10.0.0.5"), QStringLiteral("BASE1"), user);
    if (pushIn) {
        f.server.stores().openReservations();
        PushInReservation r;
        r.mountPt = QStringLiteral("BASE1");
        // Only the address between the angle brackets is expected as recipient. The reservation is
        // found by its mount point, BASE1, not by the user name.
        r.contact = QStringLiteral("#CA000001 Joe <joe@example.com>");
        f.server.reservations()->addReservation(r);
        // Replaces the client identity made above, so the same object now stands for a base
        // pushing in.
        m->setIdentity(MountPtType::PushIn, 0, 0, 0, QStringLiteral("10.0.0.5"), 2101, QString(),
                      QStringLiteral("BASE1"), QString(), QString(), user, QStringLiteral("pw"), QString(), false);
        // Push-ins report through another handler, and 50 refusals are enough for exactly one
        // mail.
        for (int i = 0; i < 50; ++i)
            f.engine.onBadClientConnection(*m, QStringLiteral("refused"), -1);
    } else {
        f.fail(*m, 100);
    }
    const QList<CapturedMail> mails = f.mail.mails();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().to, QStringList{to});
    QCOMPARE(mails.first().cc, cc ? QStringList{"admin@example.org"} : QStringList());
    QVERIFY(!mails.first().to.contains(QStringLiteral("victim@example.org")));
    QVERIFY(!mails.first().cc.contains(QStringLiteral("victim@example.org")));
}

// The reason and the user name come from the connecting side and end up in an HTML mail. The
// credentials after "Basic" must be gone, and the markup in the name must arrive as visible text,
// "<b>x" as "&lt;b&gt;x".
void TestAlertEngine::outsideTextIsMaskedAndEscaped()
{
    EngineFixture f;
    auto m = client(QStringLiteral("10.0.0.6"), QStringLiteral("MNT"), QStringLiteral("<b>x"));
    for (int i = 0; i < 100; ++i)
        f.engine.onClientDisconnected(m.get(), QStringLiteral("GET /MNT<br>Authorization: Basic dXNlcjpzZWNyZXQ="), -1, false);
    const QList<CapturedMail> mails = f.mail.mails();
    QCOMPARE(mails.size(), 1);
    QVERIFY(!mails.first().body.contains(QStringLiteral("dXNlcjpzZWNyZXQ=")));
    QVERIFY(!mails.first().body.contains(QStringLiteral("<b>x")));
    QVERIFY(mails.first().body.contains(QStringLiteral("&lt;b&gt;x")));
}

// Bans differ from repeated failures: a client without a customer account mails nobody, not even
// the admin. A push-in without a reservation falls back to the admin, but only while the admin
// copy is on.
void TestAlertEngine::banMails_data()
{
    QTest::addColumn<bool>("pushIn");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("adminCopy");
    QTest::addColumn<QString>("to"); // empty: no mail
    QTest::addColumn<bool>("cc");
    QTest::newRow("owned account: its customer") << false << "owned" << "MNT" << true << "ann@example.com" << true;
    QTest::newRow("e-mail user name without account: nobody")
        << false << "victim@example.org" << "MNT" << true << "" << false;
    QTest::newRow("caster's own account: nobody") << false << "house" << "MNT" << true << "" << false;
    // An address banned without a user name names no account on the console.
    QTest::newRow("no user name: nobody") << false << "" << "MNT" << true << "" << false;
    QTest::newRow("push-in: the reservation contact") << true << "u" << "BASE1" << true << "joe@example.com" << true;
    QTest::newRow("push-in without reservation: admin") << true << "u" << "OTHER" << true << "admin@example.org"
                                                        << false;
    QTest::newRow("push-in without reservation, no admin copy: nobody") << true << "u" << "OTHER" << false << ""
                                                                        << false;
}

// A single ban event is enough for a mail; no threshold has to be reached first.
void TestAlertEngine::banMails()
{
    QFETCH(bool, pushIn);
    QFETCH(QString, user);
    QFETCH(QString, mount);
    QFETCH(bool, adminCopy);
    QFETCH(QString, to);
    QFETCH(bool, cc);
    EngineFixture f;
    f.server.settings().setAutoEmailAnUsers(true);
    f.engine.settings().piBanCCadmin = adminCopy;
    f.server.stores().openReservations();
    // Added for every row, so the row with mount point OTHER shows that a reservation for a
    // different mount point is not used.
    PushInReservation r;
    r.mountPt = QStringLiteral("BASE1");
    r.contact = QStringLiteral("#CA000001 Joe <joe@example.com>");
    f.server.reservations()->addReservation(r);
    BanRecord ban;
    ban.ip = QStringLiteral("10.9.9.9");
    // Taken from the fixture's clock, which the engine also uses, so the ban ends an hour ahead in
    // engine time.
    ban.endsUtc = f.clock.nowUtc().addSecs(3600);
    ban.reason = QStringLiteral("GET /MNT<br>Authorization: Basic dXNlcjpzZWNyZXQ=");
    ban.mountPt = mount;
    ban.userName = user;
    ban.pushIn = pushIn;
    if (pushIn)
        f.engine.onBaseIpBanEvent(ban);
    else
        f.engine.onIpBanEvent(ban);
    const QList<CapturedMail> mails = f.mail.mails();
    QCOMPARE(mails.size(), to.isEmpty() ? 0 : 1);
    QString said;
    for (const ConsoleEntry &e : f.console.snapshot())
        said += e.text + QLatin1Char('\n');
    // An empty user name must not leave an empty pair of bold tags on the console. Checked before
    // the early return, so the rows that expect no mail are covered too.
    QVERIFY2(!said.contains(QLatin1String("<b></b>")), qPrintable(said));
    if (to.isEmpty())
        return;
    QCOMPARE(mails.first().to, QStringList{to});
    QCOMPARE(mails.first().cc, cc ? QStringList{"admin@example.org"} : QStringList());
    QVERIFY(!mails.first().body.contains(QStringLiteral("dXNlcjpzZWNyZXQ=")));
    // Masking must leave the useful part: the banned address still has to be in the mail.
    QVERIFY(mails.first().body.contains(QStringLiteral("10.9.9.9")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAlertEngine)
#include "tst_alertengine.moc"
