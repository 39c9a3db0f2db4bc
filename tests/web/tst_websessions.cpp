// The web session table as the running caster keeps it: sessions bound to
// the address that logged in, ten idle minutes of life on the caster's clock
// (also ended by the five-minute tasks), tokens of the wrong length refused
// without a purge, a failed login that leaves others' sessions alone, the
// removals that keep only the operator's built-in session, and a listing that
// never shows a token or password.
#include "support/webrig.h"

#include "caster/upkeep/periodictasks.h"

using namespace webtest;

class TestWebSessions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

    static QString adminLogin(WebRig &w, aClient *client)
    {
        QString token, name, message;
        if (!w.sessions().getNonce(client, kAdminEmail, kAdminRw, -1, -1, false, true, true, &token, &name, &message))
            return QString();
        return token;
    }

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void idleLifeAndPurge()
    {
        WebRig w;
        aClient *client = w.peer(QStringLiteral("127.0.0.1"));
        const QString kept = adminLogin(w, client);
        QCOMPARE(kept.size(), 20);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-HJKMNP-Za-km-z2-9]{20}$")).match(kept).hasMatch());

        // Exactly ten idle minutes: still alive; a use renews it.
        w.rig.clock.advanceMs(600000);
        QCOMPARE(w.sessions().purge(), 0);
        QVERIFY(w.sessions().refresh(client, kept));
        w.rig.clock.advanceMs(600001);
        QCOMPARE(w.sessions().purge(), 1);
        QVERIFY(!w.sessions().isValidNonce(kept));

        // The five-minute tasks of the server end idle sessions too.
        const QString other = adminLogin(w, client);
        w.rig.clock.advanceMs(600001);
        QCOMPARE(w.sessions().count(), 1);
        w.rig.server->tasks().do5MinuteTasks(w.rig.clock.nowUtc());
        QCOMPARE(w.sessions().count(), 0);
        QVERIFY(!w.sessions().refresh(client, other));
    }

    void tokensOfWrongLengthAreRefusedWithoutPurge()
    {
        WebRig w;
        aClient *client = w.peer(QStringLiteral("127.0.0.1"));
        const QString token = adminLogin(w, client);
        w.rig.clock.advanceMs(700000); // idle past its life, not yet purged
        for (const QString &bad : {token.left(19), token + QLatin1Char('x')}) {
            QVERIFY(!w.sessions().isValidNonce(bad));
            QVERIFY(!w.sessions().refresh(client, bad));
            QCOMPARE(w.sessions().count(), 1);
        }
        QVERIFY(!w.sessions().isValidNonce(token));
        QCOMPARE(w.sessions().count(), 0);
    }

    void sessionIsBoundToItsAddress()
    {
        WebRig w;
        aClient *home = w.peer(QStringLiteral("127.0.0.1"));
        aClient *away = w.peer(QStringLiteral("127.0.0.2"));
        const QString token = adminLogin(w, home);
        QVERIFY(!w.sessions().refresh(away, token));
        QVERIFY(w.sessions().isValidNonce(token));
        QVERIFY(w.sessions().refresh(home, token));
        QCOMPARE(away->mountPt().accountName(), QString());
        QCOMPARE(home->mountPt().accountName(), QStringLiteral("CA000000"));
        QVERIFY(w.sessions().isAdminSession(token));
        QVERIFY(w.sessions().isReadWrite(token));
        QCOMPARE(w.sessions().sessionAddressOf(token), QStringLiteral("127.000.000.001"));
    }

    void loginsReplaceOnlyTheirOwnSession()
    {
        WebRig w;
        aClient *home = w.peer(QStringLiteral("127.0.0.1"));
        const QString first = adminLogin(w, home);
        QString token, name, message;
        // A wrong password for the same e-mail from the same address ends nothing.
        QVERIFY(!w.sessions().getNonce(home, kAdminEmail, QStringLiteral("guess"), -1, -1, false, true, true, &token,
                                       &name, &message));
        QVERIFY(w.sessions().refresh(home, first));
        // A good login of the same e-mail (any letter case) replaces it...
        const QString second = [&] {
            QString t;
            w.sessions().getNonce(home, kAdminEmail.toUpper(), kAdminRw, -1, -1, false, true, true, &t, &name, &message);
            return t;
        }();
        QVERIFY(!second.isEmpty());
        QVERIFY(!w.sessions().isValidNonce(first));
        // ...but one from another address adds its own.
        const QString third = adminLogin(w, w.peer(QStringLiteral("127.0.0.2")));
        QVERIFY(w.sessions().isValidNonce(second) && w.sessions().isValidNonce(third));
        QCOMPARE(message, QStringLiteral("Good; Read-Write Admin access granted."));
    }

    void removeAllButBuiltinAdmin()
    {
        WebRig w;
        QString admin, adminRw;
        QVERIFY(w.sessions().getAdminNonce(-1, &admin, true, false));
        QVERIFY(w.sessions().getAdminNonce(0, &adminRw, false, true));
        aClient *home = w.peer(QStringLiteral("127.0.0.1"));
        const QString login = adminLogin(w, home);
        QCOMPARE(w.sessions().count(), 3);
        // The built-in admin session is bound to the listener's local address.
        QCOMPARE(w.sessions().sessionAddressOf(admin), QStringLiteral("127.000.000.001"));
        QVERIFY(!w.sessions().isAdminSession(admin)); // its owner is "na"
        w.sessions().removeAllButBuiltinAdmin();
        QCOMPARE(w.sessions().count(), 2);
        QVERIFY(w.sessions().isValidNonce(admin) && w.sessions().isValidNonce(adminRw));
        QVERIFY(!w.sessions().isValidNonce(login));
        w.sessions().clearAll();
        QCOMPARE(w.sessions().count(), 0);

        // With the web interface off the operator's windows still get theirs
        // only when they ask to be served always.
        AppSettings::instance()->setMisc(QStringLiteral("webApiState"), false);
        w.rig.server->webSettings().readSettings();
        QString refused;
        QVERIFY(!w.sessions().getAdminNonce(-1, &refused, true, false));
        QVERIFY(w.sessions().getAdminNonce(-1, &refused, true, true));
        AppSettings::instance()->setMisc(QStringLiteral("webApiState"), true);
    }

    void passwordIsComparedNeverShown()
    {
        WebRig w;
        aClient *home = w.peer(QStringLiteral("127.0.0.1"));
        const QString token = adminLogin(w, home);
        QVERIFY(w.sessions().passwordMatches(token, kAdminRw));
        QVERIFY(!w.sessions().passwordMatches(token, kAdminRw + QLatin1Char('x')));
        QVERIFY(!w.sessions().passwordMatches(token, QString()));
        QVERIFY(!w.sessions().passwordMatches(QStringLiteral("none"), kAdminRw));

        QCOMPARE(WebSessionTable().list(),
                 QStringLiteral("There are <b>0</b> nonce entries as follows:<br>&nbsp;&nbsp;No entries present."));
        QStringList tokens {token};
        for (int i = 0; i < 10; ++i) {
            QString t;
            w.sessions().getAdminNonce(0, &t, true, true);
            tokens << t;
        }
        const QString listing = w.sessions().list();
        QVERIFY(listing.startsWith(QStringLiteral("There are <b>11</b> nonce entries as follows:<br>")));
        for (int i = 0; i <= 10; ++i)
            QVERIFY2(listing.contains(QStringLiteral("%1, User:").arg(i, 3, 10, QLatin1Char('0'))), qPrintable(listing));
        QVERIFY(!listing.contains(QStringLiteral("011, User:")));
        for (const QString &t : tokens)
            QVERIFY(!listing.contains(t));
        QVERIFY(!listing.contains(kAdminRw));
        QVERIFY(listing.contains(QStringLiteral("[****]")));
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWebSessions)
#include "tst_websessions.moc"
