/*
 * Builds caster tables in memory from a fixture with settable host, account, remote and location
 * doubles, and compares the replies with stored fixtures, byte for byte or field by field. The
 * test functions that touch the table each make their own fixture, so counters, cached tables and
 * the clock start fresh. Entries go in through the fixture or AddUniqueMountPt, and asking for a
 * reply text is what triggers a build. Time moves through the manual clock alone, so Date headers
 * and table ages are exact numbers. After a switch changes, the table has to be invalidated before
 * a new reply can show it.
 */
#include "caster/sourcetable/castertablemanagement.h"
#include "foundation/timetexts.h"
#include "foundation/clock.h"
#include "support/castertestdoubles.h"
#include "support/tablefixtures.h"
#include "common/fetchvalue.h"

#include <QFile>
#include <QtTest>

namespace {

// The bytes after the header's blank line, and the Content-Length the header gives.
void splitReply(const QByteArray &reply, QByteArray *body, qint64 *contentLength)
{
    // The first blank line ends the header, and the 4 skips its two CR LF pairs, so the body
    // starts at the first table byte. The length stays -1 when the header names none, a value no
    // body size can equal.
    const int end = reply.indexOf("\r\n\r\n");
    *body = reply.mid(end + 4);
    *contentLength = -1;
    // Splitting at LF leaves a CR on each header line, which trimmed removes before the number is
    // read. The 16 is the length of the text "Content-Length: " with its space.
    for (const QByteArray &line : reply.left(end).split('\n')) {
        if (line.startsWith("Content-Length: "))
            *contentLength = line.mid(16).trimmed().toLongLong();
    }
}

} // namespace

class TestSourcetable : public QObject
{
    Q_OBJECT

private slots:
    void repliesMatchFixtures_data();
    void repliesMatchFixtures();
    void dateIsTheRequestTime();
    void entriesFollowTheSettings();
    void truncatedTableCutsMisc();
    void workingEntrySurvivesRev2Build();
    void pendingRebuildsAreThrottled();
    void pendingEntriesResolve();
    void locationFromIp();
    void countersAndClamping();
};

void TestSourcetable::repliesMatchFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kind"); // 1 Rev1, 2 Rev2, 3 HEAD
    QTest::addColumn<bool>("entries");
    // Stored inverted: a row with false sets noNet in the host double, and the fixture then has to
    // match a table without the NET line.
    QTest::addColumn<bool>("net");
    QTest::newRow("Rev1, two entries") << "rev1_two.txt" << 1 << true << true;
    QTest::newRow("Rev2, two entries") << "rev2_two.txt" << 2 << true << true;
    QTest::newRow("Rev1 without NET") << "rev1_two_nonet.txt" << 1 << true << false;
    QTest::newRow("Rev2 without NET") << "rev2_two_nonet.txt" << 2 << true << false;
    QTest::newRow("Rev1, no content") << "rev1_empty.txt" << 1 << false << true;
    QTest::newRow("Rev2, no content") << "rev2_empty.txt" << 2 << false << true;
    QTest::newRow("HEAD") << "head.txt" << 3 << true << true;
}

void TestSourcetable::repliesMatchFixtures()
{
    QFETCH(int, kind);
    CasterTableFixture f;
    f.host.noNet = !FETCH(bool, net);
    if (FETCH(bool, entries)) {
        QVERIFY(f.add(MountPtType::Serial, 2, "ABD", kAbd));
        QVERIFY(f.add(MountPtType::Relay, 1, "abc", kAbc));
        // Hidden entries are never listed.
        MountPt *hidden = f.add(MountPtType::Relay, 3, "HID", "STR;HID;;RTCM 3;;;;;CHE;1;2;0;0;g;none;N;N;0;none");
        // Hidden after it was added, so the entry is in the table's list and has to be left out
        // while the text is built. The fixtures and the count of 2 below would both show a third
        // entry.
        hidden->setHidden(true);
    }
    const QByteArray reply = kind == 1 ? f.table->rev1TableText(0)
                           : kind == 2 ? f.table->rev2TableText(0)
                                       : f.table->headReplyText(0);
    const QByteArray expected = tableFixture(FETCH(QString, file));
    // An empty fixture would also equal an empty reply, so it is refused before the comparison.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(reply, expected);

    QByteArray body;
    qint64 length = 0;
    splitReply(reply, &body, &length);
    // This runs for HEAD rows too: there the length given must equal the bytes that follow the
    // header in that same reply.
    QCOMPARE(length, qint64(body.size()));
    // The comparison binds tighter than the and, so 2 is expected for a Rev1 row with entries and
    // 0 for the rest. Rev2 and HEAD replies thus leave this count at 0.
    QCOMPARE(f.table->listedEntryCount(0), kind == 1 && FETCH(bool, entries) ? 2 : 0);
    // Clients count the fields: 19 in every STR line, and a NET fee of N or Y.
    for (const QByteArray &line : body.split('\n')) {
        // Splitting keeps empty fields, so 19 fields means 18 semicolons, however many of the
        // fields are blank. Trimming takes off the CR left by the split at LF.
        const QList<QByteArray> fields = line.trimmed().split(';');
        if (line.startsWith("STR;"))
            QCOMPARE(fields.size(), 19);
        // value gives an empty array when the line has too few fields, so a short NET line fails
        // the check instead of reading past the list.
        if (line.startsWith("NET;"))
            QVERIFY2(fields.value(4) == "N" || fields.value(4) == "Y", line.constData());
    }
}

void TestSourcetable::dateIsTheRequestTime()
{
    CasterTableFixture f;
    f.add(MountPtType::Relay, 1, "abc", kAbc);
    const QByteArray first = f.table->rev1TableText(0);
    f.clock->advanceMs(1000);
    const QByteArray second = f.table->rev1TableText(0);
    // The table built by the first call still counts as fresh after a second, so the second reply
    // reuses it and differs in its date alone.
    QVERIFY(!f.table->isRev1Stale(0));
    QVERIFY(first.contains("Date: Thu, 10 Dec 2026 03:00:37 GMT\r\n"));
    QByteArray patched = second;
    // Setting the second back from 38 to 37 must give the first reply again. The inequality below
    // is needed because two replies with the same date would pass this step as well.
    patched.replace("03:00:38 GMT", "03:00:37 GMT");
    QCOMPARE(patched, first);
    QVERIFY(second != first);
    // A "$$" text inside an outside STR line changes neither header nor count.
    f.table->setMountPtStrLine("abc", "STR;abc;$$DATE_TIME$$ $$LENGTH$$;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;N;0;none");
    // No invalidateTables call comes before this, so setting the line through the table must
    // itself be enough for the next reply to carry it.
    const QByteArray third = f.table->rev1TableText(0);
    QVERIFY(third.contains("STR;abc;$$DATE_TIME$$ $$LENGTH$$;"));
    QByteArray body;
    qint64 length = 0;
    splitReply(third, &body, &length);
    QCOMPARE(length, qint64(body.size()));
}

void TestSourcetable::entriesFollowTheSettings()
{
    CasterTableFixture f;
    // Open access turns the authentication field to N, and the fee field with it: the FEE entry
    // comes in with B;Y and is expected as N;N.
    f.accounts.anonymous = true;
    MountPt *fee = f.add(MountPtType::Relay, 1, "FEE", "STR;FEE;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;Y;0;none");
    MountPt *hidden = f.add(MountPtType::Relay, 2, "HID", "STR;HID;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;Y;0;none");
    hidden->setHidden(true);
    MountPt *unnamed = f.add(MountPtType::Relay, 3, "NONAME");
    unnamed->setStrMountpoint(QString(), true); // a line that starts "STR;;"
    MountPt *withStream = f.add(MountPtType::Serial, 4, "NMEA", "STR;NMEA;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;N;0;none");
    TestStream *stream = f.attachStream(withStream);
    // The stream keeps a plain pointer to this local record, so the record has to be alive during
    // the builds below. It supplies the 1 after the coordinates, where the entry's own line has 0.
    MountPt processorRecord;
    processorRecord.setStrLine(QStringLiteral("STR;NMEA;;;;;;;;;;1"), false);
    stream->mountPt = &processorRecord;
    f.add(MountPtType::Relay, 5, "abb", "STR;abb;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;N;0;none");

    const QString text = QString::fromUtf8(f.table->rev1TableText(0));
    const QStringList lines = text.mid(text.indexOf("\r\n\r\n") + 4).split("\r\n", Qt::SkipEmptyParts);
    // Six lines are the four visible entries, NET and the end mark; HID is missing. The text after
    // the last CR LF is empty and was dropped by the split.
    QCOMPARE(lines.size(), 6);
    // The order ignores case: abb was added last and comes before FEE, while a plain byte order
    // would put capitals first.
    QVERIFY(lines.at(0).startsWith("STR;abb;"));
    QVERIFY(lines.at(1).startsWith("STR;FEE;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;N;N;"));
    QVERIFY(lines.at(2).startsWith("STR;NMEA;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;1;"));
    QVERIFY2(lines.at(3).startsWith("STR;NONAME;;RAW;PENDING;"), qPrintable(lines.at(3)));
    QVERIFY(lines.at(4).startsWith("NET;VESK;Test Operator;N;N;"));
    QCOMPARE(lines.at(5), QStringLiteral("ENDSOURCETABLE"));
    // A hidden entry is brought in line too.
    QCOMPARE(hidden->strAuthentication(true), QStringLiteral("N"));
    QCOMPARE(hidden->strFee(false), QStringLiteral("N"));
    // The empty name was set on the copy chosen by true, and the build fills it from the mount
    // point's own name. The copy chosen by false has it too.
    QCOMPARE(unnamed->strMountpoint(false), QStringLiteral("NONAME"));
    QCOMPARE(fee->strFee(true), QStringLiteral("N"));

    // With the e-mail requirement the caster needs authentication although access is open.
    f.accounts.emailRequired = true;
    // The switch is a plain field of the double, so the table does not hear of the change. The
    // entry goes back to B while its fee stays N.
    f.table->invalidateTables();
    QVERIFY(f.table->rev2TableText(0).contains("STR;FEE;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;N;"));
}

void TestSourcetable::truncatedTableCutsMisc()
{
    CasterTableFixture f;
    f.host.truncate = true;
    f.add(MountPtType::Relay, 1, "CUT", "STR;CUT;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;N;0;long misc;x");
    const QByteArray reply = f.table->rev1TableText(0);
    // The misc text contains a semicolon itself, so cutting must drop both "long misc" and "x".
    // The semicolon in front of it stays, which keeps the line at 19 fields with an empty last
    // one.
    QVERIFY(reply.contains("STR;CUT;;RTCM 3;;2;GPS;VESK;CHE;1.00;2.00;0;0;g;none;B;N;0;\r\nNET;"));
}

void TestSourcetable::workingEntrySurvivesRev2Build()
{
    CasterTableFixture f;
    MountPt *mp = f.add(MountPtType::Relay, 1, "abc", kAbc);
    // The flag picks one of two copies of the entry. Changing one and building Rev2 must neither
    // overwrite that copy nor leak the change into the other, which still says 3.2.
    mp->setStrFormat(QStringLiteral("RTCM 3.3"), false);
    f.table->buildRev2Table(0);
    QCOMPARE(mp->strFormat(false), QStringLiteral("RTCM 3.3"));
    QCOMPARE(mp->strFormat(true), QStringLiteral("RTCM 3.2"));
    QByteArray rev1, rev2;
    qint64 length = 0;
    splitReply(f.table->rev1TableText(0), &rev1, &length);
    splitReply(f.table->rev2TableText(0), &rev2, &length);
    QCOMPARE(rev2, rev1);
}

void TestSourcetable::pendingRebuildsAreThrottled()
{
    CasterTableFixture f;
    f.remote.loaded = false; // the remote table never arrives: the entry stays pending
    MountPt *relay = f.add(MountPtType::Relay, 1, "PEND");
    QVERIFY(f.table->hasPendingEntries());
    f.table->rev1TableText(0);
    QCOMPARE(f.remote.lookups, 1);
    QVERIFY(f.table->hasPendingEntries());
    QCOMPARE(f.table->msecsSinceRev1Build(0), qint64(0));

    // A later change reaches the served table only with the next rebuild.
    relay->setStrLine(QStringLiteral("STR;PEND;Changed;RAW;PENDING;;;VESK;XXX;0.0;0.0;0;0;kNTRIP;none;B;N;0;none"), true);
    // Four steps of 1000 ms bring the age to 4000 ms, and each reply still comes from the first
    // build. The fifth step reaches 5000 ms, where the rebuild runs and makes the second remote
    // lookup.
    for (int i = 0; i < 4; ++i) {
        f.clock->advanceMs(1000);
        QVERIFY(!f.table->rev1TableText(0).contains("Changed"));
    }
    QCOMPARE(f.remote.lookups, 1);
    QCOMPARE(f.table->msecsSinceRev1Build(0), qint64(4000));
    f.clock->advanceMs(1000);
    QVERIFY(f.table->rev1TableText(0).contains("Changed"));
    QCOMPARE(f.remote.lookups, 2);
    QCOMPARE(f.table->msecsSinceRev1Build(0), qint64(0));
}

void TestSourcetable::pendingEntriesResolve()
{
    CasterTableFixture f;
    f.host.acceptAll = true;
    // The remote line is found under the local name REL although it calls itself REMOTE. Taking it
    // over replaces the name by REL, the 0 after the coordinates by 1 since the host accepts all,
    // other by VESK and N by B; place, format, network, country and position stay.
    f.remote.lines.insert("REL", "STR;REMOTE;Remote Town;RTCM 3.2;1005(1);2;GPS;NET;DEU;50.00;8.00;0;0;other;none;N;N;0;none");
    MountPt *relay = f.add(MountPtType::Relay, 1, "REL");
    MountPt *serial = f.add(MountPtType::Serial, 1, "SER");
    serial->setStrFormat(QStringLiteral("CMR+"), true);
    QVERIFY(f.table->hasPendingEntries());
    f.table->rev1TableText(0);

    QCOMPARE(relay->workingStrLine(),
             QStringLiteral("STR;REL;Remote Town;RTCM 3.2;1005(1);2;GPS;NET;DEU;50.00;8.00;1;0;VESK;none;B;N;0;none\r\n"));
    // A stream that is not RTCM has no message list to wait for; it still
    // counts as pending in the run that finds out.
    QCOMPARE(serial->strFormatDetails(true), QString());
    QCOMPARE(serial->strFormatDetails(false), QString());
    QVERIFY(f.table->hasPendingEntries());
    // Advancing by exactly the constant must already be enough for a rebuild. The relay was
    // resolved in the first run, so the lookup count stays at 1.
    f.clock->advanceMs(CasterTableManagement::kPendingRebuildMs);
    f.table->rev1TableText(0);
    QVERIFY(!f.table->hasPendingEntries());
    QCOMPARE(f.remote.lookups, 1);
}

void TestSourcetable::locationFromIp()
{
    CasterTableFixture f;
    f.ipLocations.records.insert("010.000.000.007", {QStringLiteral("Zürich"), QStringLiteral("ZH"), QStringLiteral("CHE")});
    f.ipLocations.records.insert("010.000.000.008", {QStringLiteral("Bern"), QStringLiteral("BE"), QStringLiteral("CHE")});
    MountPt *near = makeMountPt(&f.owner, MountPtType::Relay, 1, "GEO");
    near->setIpAddress(QStringLiteral("10.0.0.7"));
    QVERIFY(f.table->AddUniqueMountPt(near));
    MountPt *named = makeMountPt(&f.owner, MountPtType::Relay, 2, "TOWN",
                                 "STR;TOWN;Somewhere;RTCM 3;;2;GPS;VESK;XXX;1.00;2.00;0;0;g;none;B;N;0;none");
    named->setIpAddress(QStringLiteral("10.0.0.8"));
    QVERIFY(f.table->AddUniqueMountPt(named));
    f.table->setPendingEntries(false);
    f.table->rev1TableText(0);
    // An entry without a line of its own gets city and region behind "Is near:", with the umlaut
    // written as a plain u. The entry that came with a line gets the bare city instead, in place
    // of Somewhere, and CHE in place of XXX.
    QCOMPARE(near->strIdentifier(true), QStringLiteral("Is near: Zurich, ZH"));
    QCOMPARE(near->strCountry(false), QStringLiteral("CHE"));
    QCOMPARE(named->strIdentifier(true), QStringLiteral("Bern"));
    QCOMPARE(named->strCountry(true), QStringLiteral("CHE"));
}

void TestSourcetable::countersAndClamping()
{
    CasterTableFixture f;
    f.table->countListenerConnection(9);
    f.table->countListenerConnection(-1);
    f.table->countListenerConnection(3);
    // Listener numbers out of range are counted for listener 0, so 9 and -1 together make 2 there.
    QCOMPARE(f.table->listenerConnectionsText(0), QStringLiteral("2"));
    QCOMPARE(f.table->listenerConnectionsText(3), QStringLiteral("1"));
    f.table->headReplyText(0);
    QCOMPARE(f.table->texts().headRequestCount(), qint64(1));
    QCOMPARE(f.table->tableRequestCount(), qint64(0));
    f.table->rev1TableText(2);
    f.table->rev2TableText(7);
    QCOMPARE(f.table->tableRequestCount(), qint64(2));
    // Staleness is kept per listener and per form. Request 7 falls back to listener 0 but asks for
    // Rev2, so the Rev1 table of listener 0 is still unbuilt.
    QVERIFY(f.table->isRev1Stale(0));
    QVERIFY(!f.table->isRev1Stale(2));
    auto lineWithFee = [](const QString &fee) {
        QVector<QString> parts(19);
        parts[0] = QStringLiteral("STR");
        parts[16] = fee;
        return parts.toList().join(QLatin1Char(';'));
    };
    // The fee is field 16 of a line. " yes" becomes Y, "0" and "N" both become N and are merged,
    // and the three-field line has no such field and adds nothing. N comes first although the Y
    // line was given first.
    QCOMPARE(SourcetableTexts::feeSummary({lineWithFee(" yes"), lineWithFee("0"), lineWithFee("N"), "STR;short;Y"}),
             QStringLiteral("N,Y"));
    QCOMPARE(SourcetableTexts::feeSummary({}), QString());
}

#include "common/testmain.h"
// The Q_OBJECT class is defined in this source file, so the moc output has to be included at its
// end, after the class is known.
VESK_TEST_GUILESS_MAIN(TestSourcetable)
#include "tst_sourcetable.moc"
