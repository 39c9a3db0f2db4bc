// The relay connection record, its text form, the saved configurations and
// the "Relay" group of saved slots as the program reads and writes them.
#include "support/relayrig.h"

#include "caster/sources/relaycastermanagement.h"
#include "common/testkit.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

using namespace relaytest;

// Follows a relay's connection settings along their whole path: from the
// user:[base64]@host:port/mount text into a CasterConnectionDetails record and back, and from the
// saved settings groups through RelayCasterManagement or the slot loader into slots and out again.
// The tests share one AppSettings instance, so those that write groups clear them before and
// after. What was refused is read from the console's messages, and the last test listens on a
// local TCP port to see which slots really connect.
class TestRelaySettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    void detailText_data();
    void detailText();
    void passwordsRoundTrip();
    void resetAndCopy();
    void configurationsSkipInvalidAndReserved();
    void configurationsSave();
    void relayGroupLoadsAndSavesBack();
    void tlsDoubtNeverConnects();

private:
    // Members rather than locals, so that the folders outlast initTestCase() and stay for the
    // tests that follow.
    QTemporaryDir m_home, m_data;
};

// Each row gives a text, whether it is accepted, and the five fields it must yield. Rows with ok
// false leave the fields blank, because detailText() returns before it fetches them.
void TestRelaySettings::detailText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("mount");

    // Square brackets mark a password held as base64; without them it is taken as it stands.
    const QString b64 = QString::fromLatin1(QByteArray("s3cret").toBase64());
    QTest::newRow("bracketed") << "usr:[" + b64 + "]@caster.example:2101/MNT" << true << "usr" << "s3cret"
                               << "caster.example" << 2101 << "MNT";
    // The first colon ends the user name and the last @ ends the password, so p:w@x may hold both
    // signs. The first slash after the port starts the mount point, which keeps its own slash.
    QTest::newRow("plain password, slash in mount") << "usr:p:w@x@h:2102/A/B" << true << "usr" << "p:w@x" << "h" << 2102
                                                    << "A/B";
    // Without a colon before the @ the text there is dropped, not refused: the user name comes out
    // empty.
    QTest::newRow("no user part") << "usr@h:2101/M" << true << "" << "" << "h" << 2101 << "M";
    QTest::newRow("empty credentials") << ":[]@h:2101/M" << true << "" << "" << "h" << 2101 << "M";
    QTest::newRow("user only") << "bob:[]@h:2101/M" << true << "bob" << "" << "h" << 2101 << "M";
    // Leading blanks go, and so does everything from the semicolon on, with the blank before it.
    QTest::newRow("after semicolon and blanks") << "  a:b@h:80/M ;junk" << true << "a" << "b" << "h" << 80 << "M";
    // A port that cannot be used does not reject the text; it reads as 0 and the other fields are
    // still filled.
    QTest::newRow("port not a number") << "a:b@h:x1/M" << true << "a" << "b" << "h" << 0 << "M";
    // Cut to 16 bits, 70000 would come out as 4464, a valid but wrong port; 0 is expected instead.
    QTest::newRow("port above 65535") << "a:b@h:70000/M" << true << "a" << "b" << "h" << 0 << "M";
    // From here on the whole text is refused: first for a missing separator, then for characters a
    // field may not hold.
    QTest::newRow("no colon after @") << "a:b@h/M" << false << "" << "" << "" << 0 << "";
    QTest::newRow("no slash after port") << "a:b@h:2101" << false << "" << "" << "" << 0 << "";
    QTest::newRow("no @") << "h:2101/M" << false << "" << "" << "" << 0 << "";
    // The mount point becomes part of the request, where a line break would begin a header line of
    // its own.
    QTest::newRow("CR LF in mount") << "a:b@h:2101/M\r\nX-Evil: 1" << false << "" << "" << "" << 0 << "";
    QTest::newRow("blank in host") << "a:b@h x:2101/M" << false << "" << "" << "" << 0 << "";
    QTest::newRow("control in user") << QString("a\nb:c@h:2101/M") << false << "" << "" << "" << 0 << "";
    // The base64 text itself holds no line break, so the check has to look at the decoded
    // password.
    QTest::newRow("CR LF in coded password")
        << "a:[" + QString::fromLatin1(QByteArray("p\r\nX: y").toBase64()) + "]@h:2101/M" << false << "" << ""
        << "" << 0 << "";
}

void TestRelaySettings::detailText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    CasterConnectionDetails r;
    r.host = QStringLiteral("before");
    readConnectionDetails(-1, QStringLiteral("cfg"), text, &r, true);
    // Checked ahead of the ok branch: the name comes from its own argument and is set even when
    // the text is rejected.
    QCOMPARE(r.configurationName, QStringLiteral("cfg"));
    if (!ok) {
        QCOMPARE(r.host, QStringLiteral("before")); // a rejected text changes nothing
        return;
    }
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, mount);
    QCOMPARE(r.user, user);
    QCOMPARE(r.password, password);
    QCOMPARE(r.host, host);
    QCOMPARE(int(r.port), port);
    QCOMPARE(r.mountPt, mount);
    // The way back is compared just for bracketed rows with a real port. A plain password is
    // written in brackets, and a port read as 0 has lost its original text, so those rows could
    // not match.
    if (text.contains(QLatin1Char('[')) && port > 0)
        QCOMPARE(RelayCasterManagement::detailText(r), text.trimmed());
}

void TestRelaySettings::passwordsRoundTrip()
{
    // Non-ASCII passwords come back unchanged; an older file's Latin-1 bytes
    // still read as the password they were.
    CasterConnectionDetails r;
    r.user = QStringLiteral("jörg");
    // The euro sign is not in Latin-1, so this password survives only if the writer codes it in a
    // wider encoding.
    r.password = QStringLiteral("pässwörd€");
    r.host = QStringLiteral("h");
    r.port = 2101;
    r.mountPt = QStringLiteral("M");
    CasterConnectionDetails back;
    readConnectionDetails(-1, QString(), RelayCasterManagement::detailText(r), &back, true);
    QCOMPARE(back.password, r.password);
    QCOMPARE(back.user, r.user);

    // In Latin-1 the ä is the byte E4, and E4 followed by a plain s is not valid UTF-8. That is
    // what lets a reader tell the older form from the newer one.
    const QString old = "u:[" + QString::fromLatin1(QString("pässwörd").toLatin1().toBase64()) + "]@h:2101/M";
    readConnectionDetails(-1, QString(), old, &back, true);
    QCOMPARE(back.password, QStringLiteral("pässwörd"));
}

void TestRelaySettings::resetAndCopy()
{
    CasterConnectionDetails fresh;
    QVERIFY(fresh.zide_SendDuringUDecode);
    QCOMPARE(fresh.extraTime, 0);
    QVERIFY(fresh.configurationName.isEmpty() && fresh.manCasterEntry.isEmpty());

    // The values differ from what clearEntry() sets, for example loggingPt 5 against 1 and parsing
    // false against true, so a field that was reset can be told from one left alone.
    CasterConnectionDetails r;
    r.host = QStringLiteral("h");
    r.port = 9;
    r.parsing = false;
    r.loggingPt = 5;
    r.extraTime = 400;
    r.configurationName = QStringLiteral("cfg");
    r.manCasterEntry = QStringLiteral("STR;x");
    r.zide_SendDuringUDecode = false;
    r.zide_ForceEmptyMT1230 = true;
    r.zide_Filter = {1004, 1012};
    r.zide_Add = QStringList{QStringLiteral("a")};

    // A copy must own its lists: what is appended to the copy may not show up in the original.
    CasterConnectionDetails copy = r;
    copy.zide_Filter << 1230;
    copy.zide_Add << QStringLiteral("b");
    QCOMPARE(r.zide_Filter, (QList<int>{1004, 1012}));
    QCOMPARE(r.zide_Add, QStringList{QStringLiteral("a")});

    relayBaseStation slot;
    // A null record is reported by false and is not touched.
    QVERIFY(!slot.clearEntry(nullptr));
    QVERIFY(slot.clearEntry(&r));
    QVERIFY(r.host.isEmpty() && r.port == 0 && r.zide_Filter.isEmpty() && r.zide_Add.isEmpty());
    QVERIFY(r.parsing);
    QCOMPARE(r.loggingPt, 1);
    // Clearing is not the same as assigning a fresh record. The extra time, the configuration
    // name, the manual caster entry and these two zide flags stay; a fresh record would have
    // extraTime 0 and zide_SendDuringUDecode true.
    QCOMPARE(r.extraTime, 400);
    QCOMPARE(r.configurationName, QStringLiteral("cfg"));
    QCOMPARE(r.manCasterEntry, QStringLiteral("STR;x"));
    QVERIFY(!r.zide_SendDuringUDecode);
    QVERIFY(r.zide_ForceEmptyMT1230);
}

void TestRelaySettings::configurationsSkipInvalidAndReserved()
{
    AppSettings *s = AppSettings::instance();
    // Also removed at the start, because a failed check leaves a test at once and skips the
    // removal at its end.
    s->remove(QStringLiteral("RelayCasterConfig"));
    // cHc= is the base64 form of pw, the password expected below.
    const QString good = QStringLiteral("u:[cHc=]@good.example:2101/GOOD");
    // Misc and misc differ in case alone, and both hold a good text. Misc is to be skipped and
    // misc loaded, so the names have to be compared with case.
    s->setRelayCasterConfig(QStringLiteral("Misc/mountPtDetail"), good);
    s->setRelayCasterConfig(QStringLiteral("misc/mountPtDetail"), good);
    s->setRelayCasterConfig(QStringLiteral("misc/description"), QString());
    // The text is well formed, but port 9 is too low for a saved configuration; reading the text
    // alone would not refuse it for that.
    s->setRelayCasterConfig(QStringLiteral("lowport/mountPtDetail"), QStringLiteral("u:[cHc=]@h:9/M"));
    s->setRelayCasterConfig(QStringLiteral("nohost/mountPtDetail"), QStringLiteral("u:[cHc=]@:2101/M"));
    // Besides the empty mount point, the name holds markup, for the check of the console text
    // below.
    s->setRelayCasterConfig(QStringLiteral("x<b>nomount/mountPtDetail"), QStringLiteral("u:[cHc=]@h:2101/"));
    // Switches a filter on without giving a filter list.
    s->setRelayCasterConfig(QStringLiteral("misc/zide_FilterActive"), true);
    s->setRelayCasterConfig(QStringLiteral("slip/mountPtDetail"), good);
    // Neither true nor false. Taking it as false would load a configuration that connects without
    // TLS, so the group is skipped.
    s->setRelayCasterConfig(QStringLiteral("slip/useSSL"), QStringLiteral("ture"));
    QVERIFY(s->status() == QSettings::NoError);
    s->sync();
    // Read after sync(), so that the bytes on disk already hold the settings written above.
    const QByteArray before = readAll(s->fileName());

    Console console;
    RelayCasterManagement store(nullptr, &console);
    QCOMPARE(store.configurations.size(), 1);
    const CasterConnectionDetails &c = store.configurations.at(0);
    QCOMPARE(c.configurationName, QStringLiteral("misc"));
    QCOMPARE(c.password, QStringLiteral("pw"));
    QVERIFY(c.description.isEmpty() && c.vanityName.isEmpty());
    // The flag was saved as true, but with no list to filter by it loads as off.
    QVERIFY(!c.zide_FilterActive && c.zide_Filter.isEmpty());

    s->sync();
    QCOMPARE(readAll(s->fileName()), before); // skipped groups stay in the file
    // Six groups were written and one was loaded; the five are Misc, lowport, nohost, the one
    // ending in nomount, and slip.
    QCOMPARE(consoleCount(&console, QStringLiteral("was skipped")), 5);
    QCOMPARE(consoleCount(&console, QStringLiteral("its useSSL reads neither true nor false")), 1);
    // The console shows HTML, so a name taken from the settings file has to be escaped.
    QVERIFY(consoleText(&console).contains(QStringLiteral("x&lt;b&gt;nomount")));
    s->remove(QStringLiteral("RelayCasterConfig"));
}

void TestRelaySettings::configurationsSave()
{
    AppSettings *s = AppSettings::instance();
    s->remove(QStringLiteral("RelayCasterConfig"));
    RelayCasterManagement store;
    QVERIFY(store.configurations.isEmpty());
    CasterConnectionDetails r;
    r.configurationName = QStringLiteral("one");
    r.host = QStringLiteral("h.example");
    r.port = 2101;
    r.mountPt = QStringLiteral("M");
    r.user = QStringLiteral("u");
    r.password = QStringLiteral("pw");
    r.extraTime = 250;
    r.useManCasterEntry = true; // with an empty line it is stored off
    store.addConfiguration(r);
    QVERIFY(store.saveConfigurations());
    QCOMPARE(s->getRelayCasterConfig(QStringLiteral("one/useManCasterEntry")).toBool(), false);
    // The record's separate fields are saved as one text, with the password in base64.
    QCOMPARE(s->getRelayCasterConfig(QStringLiteral("one/mountPtDetail")).toString(),
             QStringLiteral("u:[cHc=]@h.example:2101/M"));
    // Reading the group again shows that the 250 reached the settings and was not just kept in the
    // store's list.
    QCOMPARE(store.reloadConfigurations().size(), 1);
    QCOMPARE(store.configurations.at(0).extraTime, 250);
    s->remove(QStringLiteral("RelayCasterConfig"));
}

void TestRelaySettings::relayGroupLoadsAndSavesBack()
{
    AppSettings *s = AppSettings::instance();
    s->remove(QStringLiteral("Relay"));
    const QString detail0 = QStringLiteral("u:[cHc=]@127.0.0.1:2101/ONE");
    // Empty credentials and a slash in the mount point also have to survive loading and saving.
    const QString detail1 = QStringLiteral(":[]@127.0.0.1:2102/TWO/B");
    s->setRelay(QStringLiteral("0/mountPtDetail"), detail0);
    // Loads as the number 42, yet the comparison at the end wants the same nine digits back, so
    // saving has to pad with zeros.
    s->setRelay(QStringLiteral("0/baseNum"), QStringLiteral("000000042"));
    s->setRelay(QStringLiteral("0/extraTime"), 300);
    s->setRelay(QStringLiteral("0/zide_Filter"), QStringLiteral("1004, 1012"));
    s->setRelay(QStringLiteral("0/zide_FilterActive"), true);
    s->setRelay(QStringLiteral("0/vanityName"), QStringLiteral("LOCAL1"));
    s->setRelay(QStringLiteral("1/mountPtDetail"), detail1);
    s->setRelay(QStringLiteral("1/useRev2"), true);
    s->setRelay(QStringLiteral("1/zide_Add"), QString());
    // Active with an empty list: the loaded slot must hold this flag as off.
    s->setRelay(QStringLiteral("1/zide_AddActive"), true);
    s->sync();
    // Takes the group as text, so that a number and its string form compare equal. Inside
    // beginGroup() the keys come without the Relay prefix; endGroup() has to follow, or later
    // calls on the shared settings object would still be inside the group.
    auto snapshot = [&]() {
        QMap<QString, QString> out;
        s->beginGroup(QStringLiteral("Relay"));
        for (const QString &k : s->allKeys())
            out.insert(k, s->value(k).toString());
        s->endGroup();
        return out;
    };

    Rig rig;
    rig.server->slotLoader().loadRelaySettings();
    const QList<relayBaseStation *> relays = rig.relays();
    QCOMPARE(relays.size(), 2);
    const CasterConnectionDetails &d0 = relays.at(0)->connectionDetails();
    QCOMPARE(d0.mountPt, QStringLiteral("ONE"));
    QCOMPARE(d0.password, QStringLiteral("pw"));
    QCOMPARE(d0.zide_Filter, (QList<int>{1004, 1012}));
    QCOMPARE(relays.at(0)->getExtraTime(), 300);
    QCOMPARE(relays.at(0)->slotMountPt()->baseNumber(), 42);
    QCOMPARE(relays.at(0)->slotMountPt()->displayName(), QStringLiteral("LOCAL1"));
    QCOMPARE(relays.at(1)->connectionDetails().mountPt, QStringLiteral("TWO/B"));
    QVERIFY(relays.at(1)->slotMountPt()->isRev2());
    QVERIFY(!relays.at(1)->connectionDetails().zide_AddActive);
    // Loading makes the slots but does not connect them.
    for (relayBaseStation *r : relays)
        QCOMPARE(r->connectionState(), int(StreamSlot::Idle));

    // The slots write their group back with the same values.
    const auto before = snapshot();
    rig.server->slotGroups().saveRelaySettings();
    const auto after = snapshot();
    // Runs over the keys from before, so saving may add keys but not change one. This includes
    // 1/zide_AddActive, which the slot holds as off and which still has to be written back as
    // true.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
    s->remove(QStringLiteral("Relay"));
}

// A relay and a push-out whose useSSL does not read ("ture") would send
// their account's credentials in clear were it taken as off: neither
// connects, the console says why, and the value is written back as it was.
// A plain relay to the same server shows that attempts do reach it.
void TestRelaySettings::tlsDoubtNeverConnects()
{
    AppSettings *s = AppSettings::instance();
    s->remove(QStringLiteral("Relay"));
    s->remove(QStringLiteral("Pushed-Out"));
    QTcpServer srv;
    // Port 0 lets the system choose a free port, which then goes into the settings. The server
    // never answers; it just shows who connected.
    QVERIFY(srv.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(srv.serverPort());
    // An unusual word, so that finding it in the console text could not be chance.
    const QString secret = QStringLiteral("Zq7secret");
    s->setRelay(QStringLiteral("0/mountPtDetail"), QStringLiteral("usr:[%1]@127.0.0.1:%2/SECRETMNT")
                                                      .arg(QString::fromLatin1(secret.toLatin1().toBase64()), port));
    s->setRelay(QStringLiteral("0/useSSL"), QStringLiteral("ture"));
    // No credentials and no useSSL key, so nothing holds this relay back.
    s->setRelay(QStringLiteral("1/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:%1/PLAIN").arg(port));
    s->setPushedOut(QStringLiteral("0/sourceMountPt"), QStringLiteral("SRC"));
    s->setPushedOut(QStringLiteral("0/targetMountPt"), QStringLiteral("OUT"));
    s->setPushedOut(QStringLiteral("0/host"), QStringLiteral("127.0.0.1"));
    s->setPushedOut(QStringLiteral("0/port"), port);
    s->setPushedOut(QStringLiteral("0/user"), QStringLiteral("usr"));
    s->setPushedOut(QStringLiteral("0/password"), secret);
    s->setPushedOut(QStringLiteral("0/useSSL"), QStringLiteral("ture"));
    s->sync();

    Rig rig;
    rig.server->slotLoader().loadRelaySettings();
    rig.server->slotLoader().loadPushOutSettings();
    rig.server->slotLoader().reloadRelaySettings(true);
    rig.factory->startSavedPushOutSlots(rig.server.data());

    QVERIFY(waitFor([&] { return srv.hasPendingConnections(); }, 30000));
    // Only the plain relay came; its request is read to its end.
    QScopedPointer<QTcpSocket> plain(srv.nextPendingConnection());
    // The request may arrive in pieces, so it is gathered up to the blank line that ends its
    // headers.
    QByteArray request;
    QVERIFY(waitFor([&] {
        request += plain->readAll();
        return request.contains("\r\n\r\n");
    }, 30000));
    // The path tells which slot connected: the refused relay would have asked for SECRETMNT.
    QVERIFY2(request.startsWith("GET /PLAIN "), request.constData());
    QVERIFY(!srv.hasPendingConnections());

    const QList<relayBaseStation *> relays = rig.relays();
    QCOMPARE(relays.size(), 2);
    QCOMPARE(relays.at(0)->connectionState(), int(StreamSlot::Idle));
    QCOMPARE(relays.at(0)->socketState(), int(QAbstractSocket::UnconnectedState));
    QVERIFY(!relays.at(0)->isRetryTimerActive()); // no attempt planned either
    const QVector<StreamSlot *> outs = rig.server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut);
    QCOMPARE(outs.size(), 1);
    QCOMPARE(outs.at(0)->connectionState(), int(StreamSlot::Idle));
    const QString text = consoleText(&rig.console);
    // One message from the relay and one from the push-out.
    QCOMPARE(consoleCount(&rig.console, QStringLiteral("does <b>not connect</b>: its <b>useSSL</b> setting reads \"ture\"")), 2);
    // The relay's settings hold the password in base64, so that form must not reach the console
    // either.
    QVERIFY(!text.contains(secret) && !text.contains(QString::fromLatin1(secret.toLatin1().toBase64())));

    // Started again (the window's start), it still refuses.
    relays.at(0)->setConnectionState(StreamSlot::Reconnecting);
    relays.at(0)->retryConnectLogic();
    QCOMPARE(relays.at(0)->socketState(), int(QAbstractSocket::UnconnectedState));
    // The state was set to Reconnecting by hand above, so Idle here shows that the refusal itself
    // put the slot back.
    QCOMPARE(relays.at(0)->connectionState(), int(StreamSlot::Idle));

    rig.server->slotGroups().saveRelaySettings();
    rig.server->slotGroups().savePushOutSettings();
    s->sync();
    // Were false written instead, the next start would read a clear "off" and connect without TLS.
    QCOMPARE(s->getRelay(QStringLiteral("0/useSSL")).toString(), QStringLiteral("ture"));
    QCOMPARE(s->getPushedOut(QStringLiteral("0/useSSL")).toString(), QStringLiteral("ture"));
    // A push-out's password is saved as plain text under its own key, unlike a relay's, which sits
    // in base64 inside mountPtDetail.
    QCOMPARE(s->getPushedOut(QStringLiteral("0/password")).toString(), secret);
    s->remove(QStringLiteral("Relay"));
    s->remove(QStringLiteral("Pushed-Out"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRelaySettings)
#include "tst_relaysettings.moc"
