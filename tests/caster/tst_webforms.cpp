/*
 * Checks what a caster table gives to web clients: two JSON forms, the HTML page, the ban page,
 * the block of formerly active streams and the memory report. Each test builds its own
 * CasterTableFixture, so no table state passes from one test to the next. A test adds mount points
 * or sets fields of the fixture, asks the table for a reply and compares it with expected text.
 * Replies with an HTTP header go through split(), and JSON bodies then through parse(), which
 * leaves judging the parse error to the caller.
 */
#include "caster/sourcetable/castertablemanagement.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "support/castertestdoubles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The third of the 19 fields holds markup, so one record shows both that JSON hands it on
// unchanged and that the HTML page escapes it.
const QString kScriptLine = QStringLiteral(
    "STR;SCR;<script>alert(1)</script>;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;g;none;B;N;0;none");

struct Reply
{
    QByteArray header;
    QByteArray body;
    // Stays -1 when no Content-Length line is found, which equals no body size, so the length
    // comparisons then fail.
    qint64 contentLength = -1;
};

Reply split(const QByteArray &reply)
{
    Reply r;
    const int end = reply.indexOf("\r\n\r\n");
    // The 4 is the length of the blank-line separator, which stays with the header. Without a
    // separator end is -1 and the cut falls after three bytes, so the header checks of the calling
    // test fail.
    r.header = reply.left(end + 4);
    r.body = reply.mid(end + 4);
    for (const QByteArray &line : r.header.split('\n')) {
        if (line.startsWith("Content-Length: "))
            r.contentLength = line.mid(16).trimmed().toLongLong();
    }
    return r;
}

// The body as one JSON document; a parse error fails the calling test.
QJsonObject parse(const QByteArray &body, QJsonParseError *error)
{
    // object() is empty for a body that is not a JSON object, so callers compare the error before
    // they read the keys.
    return QJsonDocument::fromJson(body, error).object();
}

} // namespace

class TestWebForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void jsonForms();
    void jsonFormsOfAnEmptyTable();
    void strLineJsonPadsShortLines();
    void htmlPage();
    void htmlPageAddressFollowsListenerZeroMode_data();
    void htmlPageAddressFollowsListenerZeroMode();
    void bannedPage();
    void priorStreamsBlock();
    void priorStreamsLineLayoutWraps();
    void memoryReportOfAnEmptyTable();
};

void TestWebForms::jsonForms()
{
    CasterTableFixture f;
    f.add(MountPtType::Relay, 1, "SCR", kScriptLine);
    // Split at the semicolons this has 20 fields, one more than a full record: the last two, a and
    // b, must come back joined as Misc.
    f.add(MountPtType::Relay, 2, "ABC", "STR;ABC;Zürich;RTCM 3;;2;GPS;VESK;CHE;47.37;8.54;0;0;g;none;B;N;0;a;b");
    MountPt *hidden = f.add(MountPtType::Relay, 3, "HID", "STR;HID;;RTCM 3");
    hidden->setHidden(true);

    const Reply v2 = split(f.table->json().jsonTable(0));
    QVERIFY(v2.header.startsWith("HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.2\r\nNtrip-Flags: tbd\r\nServer: "));
    QVERIFY(v2.header.contains("\r\nContent-Type: application/json; charset=utf-8 \r\n"));
    // size() counts bytes: the ü of Zürich takes two in UTF-8, so a header length counted in
    // characters would come out too small.
    QCOMPARE(v2.contentLength, qint64(v2.body.size()));
    QJsonParseError error;
    const QJsonObject doc2 = parse(v2.body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray strs = doc2.value("STR").toArray();
    // Three records were added and the hidden one is left out. SCR comes before ABC, so the array
    // is not sorted by name.
    QCOMPARE(strs.size(), 2);
    QCOMPARE(strs.at(0).toObject().value("identifer").toString(), QStringLiteral("<script>alert(1)</script>"));
    QCOMPARE(strs.at(1).toObject().value("identifer").toString(), QStringLiteral("Zürich"));
    const QJsonObject net = doc2.value("NET").toArray().at(0).toObject();
    QCOMPARE(net.value("web-str").toString(), QStringLiteral("http://caster.example:2101/VESK::STATUS"));
    QCOMPARE(net.value("p_ContactPhone").toString(), QStringLiteral("+1 555 0100"));

    const Reply v1 = split(f.table->json().jsonTableWithHelp(0));
    QCOMPARE(v1.header, QByteArray("HTTP/1.1 200 OK\r\nContent-Type:application/json; charset=utf-8 \r\nContent-Length: ")
                            + QByteArray::number(v1.body.size()) + "\r\n\r\n");
    const QJsonObject doc1 = parse(v1.body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc1.value("AAA_Help_Details").toObject().value("03").toString(), QStringLiteral("Last line here"));
    QCOMPARE(doc1.value("Date").toString(), QStringLiteral("Thu, 10 Dec 2026 03:00:37 GMT"));
    // Here STR is an object keyed by mount point name, not an array as in the other form.
    const QJsonObject abc = doc1.value("STR").toObject().value("ABC").toObject();
    QCOMPARE(abc.value("City").toString(), QStringLiteral("Zürich"));
    QCOMPARE(abc.value("Authenication").toString(), QStringLiteral("B"));
    // The record's CR LF stays out of its last field.
    QCOMPARE(abc.value("Misc").toString(), QStringLiteral("a;b"));
    QVERIFY(!doc1.value("STR").toObject().contains("HID"));
    QCOMPARE(doc1.value("NET").toObject().value("Test Operator").toObject().value("Caster_URL").toString(),
             QStringLiteral("caster.example:2101"));
    QVERIFY(doc1.value("CAS").toObject().isEmpty());
}

void TestWebForms::jsonFormsOfAnEmptyTable()
{
    CasterTableFixture f;
    QJsonParseError error;
    const QJsonObject v2 = parse(split(f.table->json().jsonTable(0)).body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The two forms differ when there are no records: this one drops the STR key, the one with
    // help keeps it as an empty object.
    QVERIFY(!v2.contains("STR"));
    QVERIFY(v2.contains("NET"));
    const QJsonObject v1 = parse(split(f.table->json().jsonTableWithHelp(0)).body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(v1.value("STR").isObject());
    QVERIFY(v1.value("STR").toObject().isEmpty());
    QVERIFY(v1.value("CAS").isObject());
}

void TestWebForms::strLineJsonPadsShortLines()
{
    const QJsonObject o = SourcetableJson::strLineJson(QStringLiteral("STR;M;City;RTCM 3;1005;2;GPS;VESK;DEU;50.1"));
    QCOMPARE(o.value("Lat").toString(), QStringLiteral("50.1"));
    QCOMPARE(o.value("Long").toString(), QString());
    QCOMPARE(o.value("BitRate").toString(), QString());
    QCOMPARE(o.value("Misc").toString(), QString());
    // The ten fields given end at Lat. A missing key would also read as an empty string, so the
    // member count is what proves that the other nine were added.
    QCOMPARE(o.size(), 19);
}

void TestWebForms::htmlPage()
{
    CasterTableFixture f;
    f.table->setUserCasterHtml(QStringLiteral("<p id=op>Operator note</p>"));
    f.add(MountPtType::Relay, 1, "SCR", kScriptLine);
    const QByteArray reply = f.table->htmlTablePage(3);
    const Reply r = split(reply);
    QCOMPARE(r.contentLength, qint64(r.body.size()));
    QVERIFY(r.header.contains("\r\nConnection: close\r\n"));
    QVERIFY(r.header.contains("Date: Thu, 10 Dec 2026 03:00:37 GMT\r\n"));
    QVERIFY(r.header.contains("Last-Modified: Thu, 10 Dec 2026 03:00:37 GMT\r\n"));
    const QString body = QString::fromUtf8(r.body);
    QVERIFY(!body.contains("<script>"));
    QVERIFY(body.contains("STR;SCR;&lt;script&gt;alert(1)&lt;/script&gt;;RTCM 3.2"));
    QVERIFY(body.contains("SOURCETABLE 200 OK"));
    const int closed = body.indexOf("This is a CLOSED NTRIP Caster");
    QVERIFY(closed > 0);
    // The operator's HTML goes in unescaped, after the notice. Were it missing, indexOf() would
    // give -1 and this comparison would fail too.
    QVERIFY(closed < body.indexOf("<p id=op>Operator note</p>"));
    // Has to come before the second page request below, as the count is expected to be 1 after one
    // page.
    QCOMPARE(f.table->tableRequestCount(), qint64(1));

    f.accounts.anonymous = true;
    QVERIFY(!f.table->htmlTablePage(0).contains("CLOSED"));
}

void TestWebForms::htmlPageAddressFollowsListenerZeroMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");
    QTest::newRow("public DNS") << 2 << "l3.caster.example:2203";
    QTest::newRow("public IP") << 1 << "203.0.113.4:2203";
    QTest::newRow("local") << 0 << "10.0.0.4:2104";
}

void TestWebForms::htmlPageAddressFollowsListenerZeroMode()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    CasterTableFixture f;
    f.host.publicMode = mode;
    QVERIFY(f.table->htmlTablePage(3).contains("NTRIP Caster Table Contents, at " + address.toUtf8() + "</h1>"));
}

void TestWebForms::bannedPage()
{
    CasterTableFixture f;
    const QDateTime ends(QDate(2026, 3, 5), QTime(14, 3, 9), Qt::UTC);
    const Reply r = split(f.table->bannedIpPage(QStringLiteral("10.1.2.3"), QStringLiteral("more than 70 connections in one minute"), ends));
    QCOMPARE(r.contentLength, qint64(r.body.size()));
    // A refusal, never a success status.
    QVERIFY(r.header.startsWith("HTTP/1.1 403 Forbidden\r\nDate: "));
    QVERIFY(r.header.contains("\r\nConnection: close\r\n\r\n"));
    QVERIFY(r.body.contains("The IP address <b>10.1.2.3</b> has been <b>Banned</b>"));
    QVERIFY(r.body.contains("Rule: <b>more than 70 connections in one minute</b>"));
    QVERIFY(r.body.contains("The ban ends at <b>Thu, 05 Mar 2026 14:03:09 GMT</b>"));
    QVERIFY(split(f.table->bannedIpPage(QStringLiteral("10.1.2.3"), QStringLiteral("x"), QDateTime())).body.contains("The ban has no end."));
    // Each argument is tried with markup by itself. The page has bold tags of its own, so the next
    // check looks for the tag together with the letter that follows it.
    QVERIFY(!f.table->bannedIpPage(QStringLiteral("<i>x"), QStringLiteral("<b>y"), ends).contains("<i>x"));
    QVERIFY(!f.table->bannedIpPage(QStringLiteral("1.2.3.4"), QStringLiteral("<b>y"), ends).contains("<b>y"));
}

void TestWebForms::priorStreamsBlock()
{
    for (bool tableLayout : {false, true}) {
        CasterTableFixture f;
        f.host.tableFormats = tableLayout;
        QString out = QStringLiteral("before");
        // With nothing recorded the count is 0 and the caller's text stays as it was.
        QCOMPARE(f.table->priorMountPts().priorStreamsHtml(&out, false), 0);
        QCOMPARE(out, QStringLiteral("before"));

        f.table->recordPriorMountPt(QStringLiteral("<script>x"));
        f.table->recordPriorMountPt(QStringLiteral("VESK::STATUS"));
        MountPt *live = f.add(MountPtType::Relay, 1, "LIVE");
        QVERIFY(live);
        out.clear();
        QCOMPARE(f.table->priorMountPts().priorStreamsHtml(&out, false), 2);
        QVERIFY(!out.contains("<script>"));
        QVERIFY(out.contains("&lt;script&gt;x"));
        QVERIFY(out.contains("VESK::STATUS"));
        QVERIFY(out.contains("commands are also shown"));
        QVERIFY(!out.contains("LIVE"));
        QCOMPARE(out.contains("<table id=btbl>"), tableLayout);

        out.clear();
        // With true, VESK::STATUS is left out along with the sentence about commands, so one of
        // the two recorded names is counted.
        QCOMPARE(f.table->priorMountPts().priorStreamsHtml(&out, true), 1);
        QVERIFY(!out.contains("VESK::STATUS"));
        QVERIFY(!out.contains("commands are also shown"));
        // Without an output string the call returns 0, although two names are recorded.
        QCOMPARE(f.table->priorMountPts().priorStreamsHtml(nullptr, false), 0);
    }
}

void TestWebForms::priorStreamsLineLayoutWraps()
{
    CasterTableFixture f;
    f.table->recordPriorMountPt(QStringLiteral("ONE"));
    QString shortList;
    f.table->priorMountPts().priorStreamsHtml(&shortList, true);
    QVERIFY(shortList.endsWith("But were active at least once since startup, &nbsp; 01:00:00 (H:M:S) ago."));
    for (int i = 0; i < 5; ++i)
        f.table->recordPriorMountPt(QStringLiteral("STREAM%1").arg(i));
    QString longList;
    f.table->priorMountPts().priorStreamsHtml(&longList, true);
    // Six names make the list wrap; the closing sentence then gets a line of its own and no longer
    // gives the age.
    QVERIFY(longList.contains("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<nobr>"));
    QVERIFY(longList.endsWith("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;But were active at least once since startup."));
}

void TestWebForms::memoryReportOfAnEmptyTable()
{
    CasterTableFixture f;
    QString out;
    const qint64 total = f.table->memoryReport(&out, true);
    QVERIFY(total > 724);
    QVERIFY(out.startsWith("<br>Memory use for CasterTableManagement() instance&nbsp; This "));
    QVERIFY(out.endsWith("bytes [0 Bytes per member]"));
    QCOMPARE(f.console->entryCount(), 1);
}

#include "common/testmain.h"
// The Q_OBJECT class is defined in a source file, so its moc output has to be included here as
// well; without it the program does not link.
VESK_TEST_GUILESS_MAIN(TestWebForms)
#include "tst_webforms.moc"
