// Geolocation look-ups against an HTTPS service in this process that counts
// its requests: nothing is sent by default; with a service set, one request
// per new public address, none for local ranges, at most four at a time; a
// silent service does not hold up connections; answers attach only to the
// address asked for and never create records on their own.

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "protection/ipgeolookup.h"
#include "protection/iplist.h"

#include "common/geoservice.h"
#include "common/testkit.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Only the address varies between these peers. The caller owns the result, and in the loops below
// it is destroyed at the end of each pass, while its look-up may still be open.
std::unique_ptr<MountPt> peerAt(const QString &ip)
{
    auto m = std::make_unique<MountPt>();
    m->setIpAddress(ip);
    m->setPort(4000);
    m->setName(QStringLiteral("MP"));
    m->setUserName(QStringLiteral("u"));
    return m;
}

} // namespace

// Qt runs the slots in the order declared, and they share one service. What a test leaves in its
// answer, hold, held and open reaches the next one unless that test sets it again.
class TestGeoLookup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingSentByDefault();
    void onePerNewPublicAddress();
    void silentServiceDelaysNothing();
    void answersAttachOnlyToTheirAddress();

private:
    QString serviceUrl() const { return QStringLiteral("https://127.0.0.1:%1/geo?ip=").arg(m_service.serverPort()) + QStringLiteral("%1"); }
    // An IP list on a settings file naming the service (empty: none).
    IPlist *makeList(const QString &url);

    QTemporaryDir m_dir;
    QTemporaryDir m_certs;
    ManualClock m_clock;
    Console m_console;
    GeoService m_service;
    // Declared before m_lists so that the lists, which were given raw pointers to these settings,
    // are destroyed first.
    QList<QSharedPointer<AppSettings>> m_settings;
    QList<QSharedPointer<IPlist>> m_lists;
};

void TestGeoLookup::initTestCase()
{
    QVERIFY(m_service.listenTrusted(m_certs.path()));
}

// m_lists owns the returned list, so the pointer holds until its entry is removed. Earlier lists
// stay alive beside the new one.
IPlist *TestGeoLookup::makeList(const QString &url)
{
    // Numbered by the lists now held, so a name comes back after a removal:
    // silentServiceDelaysNothing drops its list on s3.ini, and the next test gets s3.ini again
    // with the same URL.
    const QString ini = m_dir.filePath(QStringLiteral("s%1.ini").arg(m_lists.size()));
    if (!url.isEmpty())
        writeFile(ini, QStringLiteral("[IPbanSettings]\ngeoLookupUrl=%1\n").arg(url).toUtf8());
    m_settings << QSharedPointer<AppSettings>::create(ini, QString());
    m_lists << QSharedPointer<IPlist>::create(&m_clock, m_settings.last().data());
    m_lists.last()->init(false, &m_console, nullptr);
    // Only the request log and the peak are reset here; hold, answer and open are left to the
    // tests.
    m_service.asked.clear();
    m_service.maxOpen = 0;
    return m_lists.last().data();
}

void TestGeoLookup::nothingSentByDefault()
{
    // Neither a missing URL nor one with plain http may lead to a request.
    for (const QString &url : {QString(), QStringLiteral("http://127.0.0.1:%1/geo?ip=%2").arg(m_service.serverPort())}) {
        IPlist *list = makeList(url);
        const auto m = peerAt(QStringLiteral("192.0.2.1"));
        list->addConnect(m.get(), QStringLiteral("NTRIP a"), false, false);
        list->lookUpIPForOperator(QStringLiteral("198.51.100.1"));
        // An absence cannot be waited for, so the event loop runs for a while to let a wrongly
        // started request show up.
        QTest::qWait(300);
        // Checked on the sending side as well, because a request that fails before the service
        // reads it would not appear in asked.
        QCOMPARE(list->geoLookup()->sentCount(), qint64(0));
        QVERIFY(m_service.asked.isEmpty());
    }
}

void TestGeoLookup::onePerNewPublicAddress()
{
    IPlist *list = makeList(serviceUrl());
    m_service.answer = located;
    // With answers held back, open requests pile up and the limit of four becomes visible.
    m_service.hold = true;
    // Six different public addresses, one of them repeated, then four local ones: six requests are
    // due.
    for (const QString &ip : {QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2"), QStringLiteral("192.0.2.3"),
                              QStringLiteral("192.0.2.4"), QStringLiteral("192.0.2.5"), QStringLiteral("192.0.2.6"),
                              QStringLiteral("192.0.2.1"), QStringLiteral("10.0.0.1"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("fe80::1"), QStringLiteral("::1")}) {
        const auto m = peerAt(ip);
        list->addConnect(m.get(), QStringLiteral("NTRIP a"), false, false);
        // The second agent name gives the address another record, which must not cause another
        // request.
        list->addConnect(m.get(), QStringLiteral("NTRIP b"), false, false);
    }
    QVERIFY(waitFor([&]() { return m_service.asked.size() == 4; }, 10000));
    QTest::qWait(300);
    QCOMPARE(m_service.asked.size(), 4); // the others wait their turn
    m_service.releaseHeld();
    // Four released answers make room for the last two. Waiting until both are open ensures that
    // the next release reaches them both.
    QVERIFY2(waitFor([&]() { return m_service.asked.size() == 6 && m_service.open == 2; }, 10000), qPrintable(m_service.asked.join(",") + QString::number(m_service.open)));
    m_service.releaseHeld();
    QVERIFY(waitFor([&]() { return list->getIPCountryCode(QStringLiteral("192.0.2.6")) == QLatin1String("AUT"); }, 10000));
    QCOMPARE(m_service.maxOpen, 4);
    // Requests sent side by side may arrive in any order, so the log is sorted before comparing.
    QStringList asked = m_service.asked;
    asked.sort();
    QCOMPARE(asked, (QStringList{QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2"), QStringLiteral("192.0.2.3"),
                                 QStringLiteral("192.0.2.4"), QStringLiteral("192.0.2.5"), QStringLiteral("192.0.2.6")}));
    // Both records of an address get the location; local ones are marked.
    QString city, state, country;
    for (int i = 0; i < list->getUsageEntryCount(); ++i) {
        const IpUsageEntry &e = list->usageEntries().at(i);
        QVERIFY2(e.geo, qPrintable(e.ipText));
        if (e.ipText.startsWith(QLatin1String("192.000.002.")))
            QCOMPARE(e.geo->city, QStringLiteral("Graz"));
        else
            QVERIFY(!e.geo->message.isEmpty());
    }
    QVERIFY(list->getIPLocation(QStringLiteral("192.0.2.3"), &city, &state, &country));
    QCOMPARE(city + state + country, QStringLiteral("GrazStyriaAUT"));
    QCOMPARE(list->usageEntries().at(list->findUsageIndex(0, QStringLiteral("192.0.2.3"))).geo->latitude, 47.07);
}

void TestGeoLookup::silentServiceDelaysNothing()
{
    IPlist *list = makeList(serviceUrl());
    m_service.hold = true;
    QElapsedTimer t;
    t.start();
    for (int k = 1; k <= 20; ++k) {
        const auto m = peerAt(QStringLiteral("198.51.100.%1").arg(k));
        list->addConnect(m.get(), QStringLiteral("NTRIP a"), false, false);
    }
    // A look-up that blocked its connection would break this limit, as the service answers none of
    // the twenty.
    QVERIFY(t.elapsed() < 1000);
    // The first four requests run out of time together; the margin covers their handling.
    QVERIFY(waitFor([&]() { return list->geoLookup()->failedCount() >= 4; }, IpGeoLookup::kTimeoutMs + 5000));
    QVERIFY(!list->hasIPLocation(QStringLiteral("198.51.100.1")));
    // The list goes with its requests still queued.
    m_lists.removeLast();
    // From here list points to a destroyed object. The held requests are dropped unanswered, so
    // open is set back by hand.
    m_service.held.clear();
    m_service.hold = false;
    m_service.open = 0;
}

void TestGeoLookup::answersAttachOnlyToTheirAddress()
{
    IPlist *list = makeList(serviceUrl());
    m_service.hold = false;
    m_service.open = 0;
    // An answer naming another address attaches nothing, there or here.
    m_service.answer = [](const QString &) { return located(QStringLiteral("203.0.113.9")); };
    const auto m = peerAt(QStringLiteral("203.0.113.1"));
    list->addConnect(m.get(), QStringLiteral("NTRIP a"), false, false);
    QVERIFY(waitFor([&]() { return list->geoLookup()->refusedCount() == 1; }, 10000));
    QVERIFY(!list->hasIPLocation(QStringLiteral("203.0.113.1")));
    QCOMPARE(list->findUsageIndex(0, QStringLiteral("203.0.113.9")), -1);

    // An answer for an address with no record creates none ...
    m_service.answer = located;
    m_service.hold = true;
    const auto gone = peerAt(QStringLiteral("203.0.113.2"));
    list->addConnect(gone.get(), QStringLiteral("NTRIP a"), false, false);
    // The request must have reached the service before the records are cleared, so that its answer
    // comes back to an address without one.
    QVERIFY(waitFor([&]() { return m_service.held.size() == 1; }, 10000));
    list->clearLists();
    // Switched off before the release so that the operator's look-up further down is answered at
    // once.
    m_service.hold = false;
    m_service.releaseHeld();
    QVERIFY(waitFor([&]() { return m_service.open == 0; }, 10000));
    // The service being done does not mean the list has handled the answer, hence the extra wait.
    QTest::qWait(300);
    QCOMPARE(list->getUsageEntryCount(), 0);
    // ... except the operator's own look-up, with no connection counted.
    list->lookUpIPForOperator(QStringLiteral("203.0.113.3"));
    QVERIFY(waitFor([&]() { return list->hasIPLocation(QStringLiteral("203.0.113.3")); }, 10000));
    QCOMPARE(list->getUsageEntryCount(), 1);
    QCOMPARE(list->usageEntries().first().connectionCount, qint64(0));
    QVERIFY(!list->countersOf(QStringLiteral("203.0.113.3")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestGeoLookup)
#include "tst_geolookup.moc"
