// The MOUNTPT page of a pushed-in stream as the web serves it: everyone gets
// the station's section, only the administrator's session from its own
// address gets its source; an anonymous request leaves no session behind,
// and requests for two names at the same instant get two pages.
#include "support/webrig.h"

#include "caster/pushedinreservations.h"

using namespace webtest;

class TestMountPtPage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void viewsFollowTheSession()
    {
        WebRig w;
        w.openReservations();
        w.rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
        QVERIFY(w.rig.start());
        QTcpSocket *source = w.rig.connect();
        QVERIFY(source);
        QCOMPARE(inbound::Rig::exchange(source, "SOURCE PW /BASE1\r\nSource-Agent: NTRIP s\r\n\r\n", 12),
                 QByteArray("ICY 200 OK\r\n"));

        const QByteArray anonymous = w.curl({w.url(QStringLiteral("VESK::MOUNTPT?baseName=BASE1"))});
        QVERIFY2(anonymous.contains("Base Station Mount Point Details: <big><b>BASE1</b></big>"), anonymous.constData());
        QVERIFY(anonymous.contains("Current Caster Table Entry"));
        QVERIFY(!anonymous.contains("Coming from IP Source"));
        QVERIFY(!anonymous.contains("tk="));
        QCOMPARE(w.sessions().count(), 0);

        // Another name at the same instant gets its own page.
        const QByteArray other = w.curl({w.url(QStringLiteral("VESK::MOUNTPT?baseName=NOPE"))});
        QVERIFY(other.contains("No such Mount Point ever present or revealed. It may be off-line."));
        QVERIFY(!other.contains("BASE1"));

        const QString token = WebRig::tokenOf(w.login(kAdminEmail, kAdminRo, QString()));
        QVERIFY(!token.isEmpty());
        const QStringList post {QStringLiteral("-d"), QStringLiteral("baseName=BASE1&tk=") + token,
                                w.url(QStringLiteral("VESK::MOUNTPT"))};
        const QByteArray admin = w.curl(post);
        // The source address links to its IP report, with the session.
        QVERIFY2(admin.contains("Coming from IP Source: <b><a href=\"http://") && admin.contains("/VESK::IPREPORT?IP=127.0.0.1&amp;")
                     && admin.contains("&amp;tk=" + token.toLatin1()) && admin.contains(">127.0.0.1</a></b>"),
                 admin.constData());

        // The same token from another address is not the administrator.
        const QByteArray away = w.curl(post, QStringLiteral("127.0.0.2"));
        QVERIFY(!away.contains("Coming from IP Source"));

        // A customer's session is not the stream's owner.
        const QString customer = WebRig::tokenOf(w.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!customer.isEmpty());
        const QByteArray foreign = w.curl({QStringLiteral("-d"), QStringLiteral("baseName=BASE1&tk=") + customer,
                                           w.url(QStringLiteral("VESK::MOUNTPT"))});
        QVERIFY(foreign.contains("Base Station Mount Point Details"));
        QVERIFY(!foreign.contains("Coming from IP Source"));
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMountPtPage)
#include "tst_mountptpage.moc"
