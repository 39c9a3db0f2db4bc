// The real program, started through the run script with a data folder of
// fixture settings, accounts and push-in reservations, against Debian's
// str2str and curl as NTRIP servers and clients: two reserved streams are
// pushed in (NTRIP 1 SOURCE and NTRIP 2 chunked POST), pulled by four
// clients at once, listed while they are pushed, and their use is on disk
// after SIGTERM. Every peer runs on 127.0.0.1 and every wait is bounded.
#include "support/casterrun.h"

#include <QSettings>

#include <cstdlib>
#include <memory>

namespace {

QDateTime lastUsedOf(QSettings &s, const QString &name, int *useCount)
{
    s.beginGroup(QStringLiteral("PushedInReservations"));
    QDateTime last;
    for (const QString &g : s.childGroups()) {
        if (s.value(g + QStringLiteral("/mountPt")).toString() == name) {
            *useCount = s.value(g + QStringLiteral("/useCount")).toInt();
            last = s.value(g + QStringLiteral("/lastUsed")).toDateTime();
        }
    }
    s.endGroup();
    return last;
}

} // namespace

class TestNtrip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusals();
    void pushedStreamsReachEveryClient();
    void sigtermSavesTheUse();

private:
    void makeInput();
    // Both pushers get the bytes, in the same uneven pieces.
    void pushToBoth(Peer &one, Peer &two, const QByteArray &bytes);
    bool listed(const QByteArray &table, const char *name) const { return table.contains(QByteArray("STR;") + name + ';'); }
    QString url(const QString &path) const { return m_run.url(path); }

    CasterRun m_run;
    QString m_dir;
    quint16 m_port = 0;
    QByteArray m_file;
    QByteArray m_warm;
    QDateTime m_startedUtc;
};

void TestNtrip::makeInput()
{
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    // The warm-up frame belongs to a station that the file never names.
    m_warm = stationFrame(rtcm, 1005, 4095, 0.0);
    QVERIFY(!m_warm.isEmpty());
    // One frame whose CRC ends in CR LF, so nothing may strip line ends.
    QByteArray crlf;
    for (int k = 0; k < 2000000 && crlf.isEmpty(); ++k) {
        const QByteArray f = stationFrame(rtcm, 1005, 7, k * 0.0001);
        if (f.endsWith("\r\n"))
            crlf = f;
    }
    QVERIFY(!crlf.isEmpty());
    for (int k = 0; m_file.size() < 60000; ++k) {
        const QByteArray f = stationFrame(rtcm, k % 3 ? 1005 : 1006, k % 4000, k * 0.001);
        QVERIFY(!f.isEmpty());
        m_file += f;
        if (k == 1000)
            m_file += crlf;
    }
    free_rtcm(rtcm);
    std::free(rtcm);
    QVERIFY(!m_file.startsWith(m_warm));
    QVERIFY(m_file.size() > 50000);
}

void TestNtrip::initTestCase()
{
    // Missing peers fail the test: it must not pass by doing nothing.
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    makeInput();

    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_dir = m_run.dataDir();
    m_port = m_run.port();
    // Caster 1 on the port, push-in on and parsed (clients are still to see
    // the very bytes the servers sent), no relays; MP1 and MP2 reserved; one user.
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    m_startedUtc = QDateTime::currentDateTimeUtc();
    m_run.start();
}

void TestNtrip::refusals()
{
    // A wrong push password: exactly the refusal, for a raw server, curl and str2str.
    QCOMPARE(exchange(m_port, "SOURCE wrong /MP1\r\nSource-Agent: NTRIP e2e\r\nSTR: \r\n\r\n" + m_warm),
             QByteArray("ICY 401 Unauthorized\r\n"));

    Peer curl(QStringLiteral("curl"), {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "-A", "NTRIP curl", "-X", "POST",
                                       "-T", "-", "-H", "Ntrip-Version: Ntrip/2.0", "-H", "Transfer-Encoding: chunked",
                                       "-u", "s2:wrong", url(QStringLiteral("MP2"))});
    QVERIFY(curl.started());
    curl.write(m_warm);
    curl.endInput();
    QVERIFY(curl.finished(15000));
    QCOMPARE(curl.out(), QByteArray("401"));

    Peer str2str(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:wrong@127.0.0.1:%1/MP1").arg(m_port)});
    QVERIFY(str2str.started());
    // str2str retries; it reports the closed connection and never a link to MP1.
    QElapsedTimer t;
    t.start();
    while (!str2str.err().contains("disconnected") && t.elapsed() < 15000) {
        str2str.write(m_warm);
        QTest::qWait(200);
    }
    QVERIFY2(str2str.err().contains("disconnected"), str2str.err().constData());
    QVERIFY(!str2str.err().contains("/MP1"));
    const QByteArray table = rev1Table(m_port);
    str2str.stop();
    QVERIFY(!listed(table, "MP1"));
    QVERIFY(!listed(table, "MP2"));

    // An unknown mount point gets the table and then the connection ends.
    const QByteArray reply = exchange(m_port, "GET /NOSUCH HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\n"
                                              "Authorization: Basic " + kRover.toLatin1().toBase64() + "\r\n\r\n");
    QVERIFY2(reply.startsWith("SOURCETABLE 200 OK\r\n"), reply.constData());
    QVERIFY(reply.endsWith("ENDSOURCETABLE\r\n"));
    QVERIFY(!reply.contains(m_warm));
}

void TestNtrip::pushToBoth(Peer &one, Peer &two, const QByteArray &bytes)
{
    static const int pieces[] = {1, 13, 700, 2900, 64, 5000, 333, 2};
    int k = 0;
    for (int at = 0; at < bytes.size(); at += pieces[k++ % 8]) {
        const QByteArray piece = bytes.mid(at, pieces[k % 8]);
        one.write(piece);
        two.write(piece);
        QTest::qWait(5);
    }
}

void TestNtrip::pushedStreamsReachEveryClient()
{
    Peer mp1(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(m_port)});
    Peer mp2(QStringLiteral("curl"), {"-sS", "-A", "NTRIP curl", "-X", "POST", "-T", "-", "-H", "Ntrip-Version: Ntrip/2.0",
                                      "-H", "Transfer-Encoding: chunked", "-u", "s2:pw2", url(QStringLiteral("MP2"))});
    QVERIFY(mp1.started());
    QVERIFY(mp2.started());
    auto warmUpUntil = [&](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) {
            mp1.write(m_warm);
            mp2.write(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY2(warmUpUntil([&] {
                 const QByteArray table = rev1Table(m_port);
                 return listed(table, "MP1") && listed(table, "MP2");
             }),
             (mp1.err() + mp2.err()).constData());

    std::vector<std::unique_ptr<Peer>> clients;
    for (const char *name : {"MP1", "MP2"}) {
        clients.emplace_back(new Peer(QStringLiteral("str2str"),
                                      {"-in", QStringLiteral("ntrip://%1@127.0.0.1:%2/%3").arg(kRover).arg(m_port).arg(name)}));
        clients.emplace_back(new Peer(QStringLiteral("curl"), {"-sS", "-N", "-A", "NTRIP curl", "-H", "Ntrip-Version: Ntrip/2.0",
                                                               "-u", kRover, url(QLatin1String(name))}));
    }
    for (auto &c : clients)
        QVERIFY(c->started());
    QVERIFY2(warmUpUntil([&] {
                 for (auto &c : clients) {
                     if (c->out().isEmpty())
                         return false;
                 }
                 return true;
             }),
             (clients[0]->err() + clients[1]->err() + clients[2]->err() + clients[3]->err()).constData());

    pushToBoth(mp1, mp2, m_file);
    waitFor([&] {
        for (auto &c : clients) {
            if (!c->out().endsWith(m_file))
                return false;
        }
        return true;
    }, 15000);
    for (auto &c : clients) {
        const QByteArray got = c->out();
        QVERIFY2(isWarmUpThenFile(got, m_warm, m_file),
                 qPrintable(QStringLiteral("%1 bytes of %2, error: %3").arg(got.size()).arg(m_file.size())
                                .arg(QString::fromLocal8Bit(c->err()))));
    }

    // Both streams are listed while they are pushed, in both table forms.
    const QByteArray rev1 = rev1Table(m_port);
    const QByteArray rev2 = rev2Table(m_port);
    for (const QByteArray &table : {rev1, rev2}) {
        QVERIFY2(listed(table, "MP1"), table.constData());
        QVERIFY2(listed(table, "MP2"), table.constData());
    }

    // The servers end: curl with its last chunk, str2str on its signal.
    mp2.endInput();
    QVERIFY(mp2.finished(15000));
    QCOMPARE(mp2.exitCode(), 0);
    mp1.stop();
    QVERIFY(waitFor([&] {
        const QByteArray table = rev1Table(m_port);
        return !listed(table, "MP1") && !listed(table, "MP2");
    }, 15000));
    const QByteArray after = rev2Table(m_port);
    QVERIFY2(after.contains("ENDSOURCETABLE") && !listed(after, "MP1") && !listed(after, "MP2"), after.constData());
    clients.clear();
}

void TestNtrip::sigtermSavesTheUse()
{
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());

    QSettings saved(m_dir + QStringLiteral("/reservations"), QSettings::IniFormat);
    saved.setIniCodec("UTF-8");
    // Read as the program reads it: its stored dates are binary values whose
    // high bytes are written as UTF-8.
    saved.setIniCodec("UTF-8");
    QCOMPARE(saved.status(), QSettings::NoError);
    const struct {
        const char *name;
        int useCount;
    } expected[] = {{"MP1", 4}, {"MP2", 8}}; // one above the fixture's
    for (const auto &e : expected) {
        int useCount = -1;
        const QDateTime last = lastUsedOf(saved, QLatin1String(e.name), &useCount);
        QCOMPARE(useCount, e.useCount);
        QVERIFY2(last.isValid() && last.toUTC() >= m_startedUtc.addSecs(-1), qPrintable(last.toString(Qt::ISODate)));
        QVERIFY2(last.toUTC() <= QDateTime::currentDateTimeUtc().addSecs(1), qPrintable(last.toString(Qt::ISODateWithMs) + QLatin1String(" now ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestNtrip)
#include "tst_ntrip.moc"
