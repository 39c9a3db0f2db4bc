// The map pages of the web commands: the script string every outside text
// enters a page script as, and the push-in reservations map served through
// the caster's own web command interface to curl (whole reply, markers,
// hostile names kept inside their strings, a customer's own reservations
// only, a token used from another address refused).
#include "web/support/webrig.h"
#include "support/pagescripts.h"

#include "foundation/clock.h"
#include "foundation/timetexts.h"
#include "caster/pushin/pushedinreservations.h"
#include "web/mappages.h"
#include "web/mappieces.h"
#include "web/mapsettings.h"
#include "web/mapscript.h"
#include "web/maptemplates.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace webtest;

namespace {
const QString kHostilePageName = QStringLiteral("'\";</script><img src=x onerror=alert(1)>*/\\") + QChar(0x2028) + QChar(0x2029);

// The source goes in as a global property, not pasted into the code, so it needs no escaping here.
// `new Function` parses the text without running it: a syntax error is caught, while names such as
// google or map may stay undefined. On success why holds the function's own text.
bool compiles(const QString &script, QString *why)
{
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("src"), script);
    const QJSValue f = engine.evaluate(QStringLiteral("new Function(src)"));
    *why = f.toString();
    return !f.isError();
}
} // namespace

// The two directories belong to the test object and serve the whole run, since the program is set
// up in them once. Each test then builds its own rig, settings or script engine, so no test
// depends on what an earlier one left behind.
class TestMapPages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them if a check in it fails, so a failed
    // template installation shows up here and not as odd page content later.
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
        QVERIFY(installMapTemplates());
    }

    void scriptStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("BASE1");
        QTest::newRow("quotes") << QStringLiteral("it's \"x\"");
        QTest::newRow("backslash") << QStringLiteral("a\\b\\");
        QTest::newRow("comment end") << QStringLiteral("*/ alert(1) /*");
        QTest::newRow("script end") << QStringLiteral("</script><script>alert(1)</script>");
        QTest::newRow("line separators") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029);
        // JSON forbids raw control characters below 0x20 in a string, so 0x01 has to be escaped as
        // the line ends are; 0x7f lies outside that range and must come back too.
        QTest::newRow("controls") << QStringLiteral("l1\r\nl2\tt") + QChar(0x01) + QChar(0x7f);
        QTest::newRow("markup") << QStringLiteral("<b>&amp;</b>");
        // The four-byte UTF-8 sequence gives a character outside the basic plane. QString holds it
        // as two QChars, and both halves must come back in order.
        QTest::newRow("non-ASCII") << QStringLiteral("Zürich 東京 ") + QString::fromUtf8("\xF0\x9F\x93\xA1");
        QTest::newRow("hostile") << kHostilePageName;
    }
    void scriptStrings()
    {
        QFETCH(QString, text);
        // The result carries its own quotes, so callers put it into a script without adding any.
        // The characters checked next may occur only as escapes, whatever the text.
        const QString s = MapScript::jsString(text);
        for (const QChar c : {QChar('<'), QChar('>'), QChar('&'), QChar('\n'), QChar('\r'), QChar(0x2028), QChar(0x2029)})
            QVERIFY2(!s.contains(c), qPrintable(s));
        // The same text back, read as JSON and run as a script.
        const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(s).toUtf8());
        // If the string were not valid JSON, the document would be null, its array empty and the
        // value read an empty string, which differs from the text of every row.
        QCOMPARE(doc.array().at(0).toString(), text);
        QJSEngine engine;
        QCOMPARE(engine.evaluate(QStringLiteral("(function(){ /* %1 */ return %1; })()").arg(s)).toString(), text);
    }

    // The list is filled before the rig starts, then the same command is posted four times: as
    // administrator with all bases and with active ones only, as a customer, and with the
    // customer's token from a second address.
    void reservationsMap()
    {
        WebRig web;
        PushedInReservations *list = web.openReservations();
        QVERIFY(list);
        const QDateTime now = Clock::instance()->nowUtc();
        const auto add = [&](const QString &name, const QString &owner, const QString &lat, const QString &lon,
                             bool connected) {
            PushInReservation r;
            // Only ACME1 gets a time of last use, two hours back. The others keep the default,
            // which the popup of ZETA1 must show as never.
            if (name == QLatin1String("ACME1"))
                r.lastUsed = now.addSecs(-7200);
            r.mountPt = name;
            r.password = QStringLiteral("pw-") + name;
            r.contact = owner;
            r.connected = connected;
            r.useCount = 3;
            // In a sourcetable STR record the latitude and longitude are the tenth and eleventh
            // fields, which is where %1 and %2 stand. The map has no other source for the position
            // here.
            r.casterEntry = QStringLiteral("STR;X;X;RTCM 3.2;1005(10);2;GPS;NET;DEU;%1;%2;0;0;x;none;B;N;9600;")
                                .arg(lat, lon);
            list->addReservation(r);
        };
        const QString acme = QStringLiteral("#CA000042 Ann <owner@acme.example> ");
        const QString zeta = QStringLiteral("#CA000077 Zed <zed@zeta.example> ");
        // The four differ so that each view gives another number of markers. All bases: 4 less
        // ACME2 without a place is 3. Active only: ZETA1 drops out too, which leaves 2. The owner
        // of the ACME pair: 2 less ACME2 is 1.
        add(QStringLiteral("ACME1"), acme, QStringLiteral("48.10"), QStringLiteral("11.50"), true);
        add(QStringLiteral("ACME2"), acme, QStringLiteral("0.00"), QStringLiteral("0.00"), true); // no place
        add(QStringLiteral("ZETA1"), zeta, QStringLiteral("52.50"), QStringLiteral("13.40"), false);
        add(kHostilePageName, zeta, QStringLiteral("40.00"), QStringLiteral("-3.70"), true);
        QVERIFY(web.rig.start());

        QString admin;
        QVERIFY(web.sessions().getAdminNonce(0, &admin, false, true));
        const QString page = QString::fromUtf8(
            web.postForm(QStringLiteral("PUSH_IN_RESERVATIONS"), QStringLiteral("tk=%1&showAllBases=Y").arg(admin)));
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY(page.contains(QLatin1String("Cache-Control: no-store")));
        QVERIFY(page.contains(QLatin1String("<title>Showing ALL Push-In Reservations (Active or not)</title>")));
        QCOMPARE(page.count(QLatin1String("new google.maps.Marker(")), 3);
        // A leftover `$$` would mean that some placeholder of the template was not filled.
        QVERIFY(!page.contains(QLatin1String("$$")));
        // When each base last pushed: a date and its age, or never.
        const QDateTime last = now.addSecs(-7200);
        // The C locale gives English day and month names whatever the host's language. The age is
        // worked out again from the current time, because the clock has moved on since the
        // reservation was made.
        const QString lastAt = QStringLiteral("Last at: %1 (UTC), %2 ago")
                                   .arg(QLocale::c().toString(last, QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss")),
                                        durationText(last.msecsTo(Clock::instance()->nowUtc()), false, false));
        QVERIFY2(page.contains(lastAt), qPrintable(page.mid(page.indexOf(QLatin1String("Last at")) - 200, 600)));
        QVERIFY2(page.contains(QLatin1String("ZETA1\\u003c\\/b\\u003e\\u003cbr\\u003eConnected: 3 times\\u003cbr\\u003eLast at: never\\u003cbr")), qPrintable(page.mid(page.indexOf(QLatin1String("eZETA1")), 300)));
        // Libraries and pins come from this listener.
        const QString host = QStringLiteral("http://127.0.0.1:%1/").arg(web.rig.port());
        QVERIFY(page.contains(host + QStringLiteral("maps/gmapshim.js")));
        QVERIFY(page.contains(QLatin1String("/mapfiles/kml/paddle/grn-diamond.png")));
        // The counts: 4 reservations, 3 connected, 3 shown, 1 without place.
        QVERIFY(page.contains(QLatin1String("Plotting <b>004</b>")));
        // Counts are padded to three digits. "Plotting" counts the reservations selected, not the
        // markers drawn, so it says 004 while the page has 3 markers.
        QVERIFY(page.contains(QLatin1String("<b>003</b> are currently connected")));
        QVERIFY(page.contains(QLatin1String("<b>001</b> has not provided")));
        // The hostile name is inside its strings only, and the script still compiles.
        QVERIFY(!page.contains(QLatin1String("<img src=x")));
        const QString script = drawingScript(page);
        // Makes sure the script picked out is the one that draws the map; an empty text would
        // compile as well and prove nothing.
        QVERIFY(script.contains(QLatin1String("google.maps.Marker")));
        QString why;
        QVERIFY2(compiles(script, &why), qPrintable(why));

        // Active only: the disconnected one is left out.
        const QString active = QString::fromUtf8(
            web.postForm(QStringLiteral("PUSH_IN_RESERVATIONS"), QStringLiteral("tk=%1").arg(admin)));
        // ACME1 and the hostile name remain. ACME2 is connected but has no place, so it gets no
        // marker in this view either.
        QCOMPARE(active.count(QLatin1String("new google.maps.Marker(")), 2);
        QVERIFY(!active.contains(QLatin1String("ZETA1")));

        // A customer sees its own reservations, no one else's name.
        const QString customer = WebRig::tokenOf(web.login(kCustomerEmail, kCustomerRw, QString()));
        // Without this check a failed login would send an empty token, and the checks below would
        // fail for a reason hard to see.
        QVERIFY(!customer.isEmpty());
        const QString own = QString::fromUtf8(
            web.postForm(QStringLiteral("PUSH_IN_RESERVATIONS"), QStringLiteral("tk=%1&showAllBases=Y").arg(customer)));
        // The request asks for all bases, as the administrator's did, but for a customer that does
        // not reach beyond its own two reservations, of which one has a place.
        QCOMPARE(own.count(QLatin1String("new google.maps.Marker(")), 1);
        QVERIFY(own.contains(QLatin1String("ACME1")));
        QVERIFY(!own.contains(QLatin1String("ZETA1")) && !own.contains(QLatin1String("Zed")));
        QVERIFY(own.contains(QLatin1String("Plotting <b>002</b>")));

        // The token used from another address: rejected, not drawn.
        const QByteArray other = web.postForm(QStringLiteral("PUSH_IN_RESERVATIONS"),
                                              QStringLiteral("tk=%1&showAllBases=Y").arg(customer), {},
                                              QStringLiteral("127.0.0.2"));
        // The token and the form are those that just worked; only the sender's address differs, so
        // the refusal can come from nothing else.
        QVERIFY2(other.contains("Bad request or expired session"), other.left(400).constData());
        QVERIFY(!other.contains("google.maps.Marker"));
    }

    void styleIndexes()
    {
        // The values are positions in the script's baseMapStyles object, so their order must match
        // it. An unknown name gives 0, and the page receives a number instead of the name itself.
        const QList<QPair<QString, QString>> cases = {{"STREETS", "0"}, {"TOPO", "6"}, {"OPENSTREETMAP", "7"},
                                                      {"OCEAN", "8"},   {"streets", "0"}, {"<b>", "0"}};
        for (const auto &c : cases)
            QCOMPARE(MapPieces::mapStyleIndex(c.first), c.second);
        // The switcher needs only the style name, so it must work without settings.
        QVERIFY(MapPieces(nullptr).styleSwitcherScript(QStringLiteral("TOPO")).contains(
            QLatin1String("Object.keys(baseMapStyles)[6]")));
    }

    // The stations map from the settings: ring constants, which rings are
    // drawn and how, and a page whose every script compiles with hostile
    // names, tips and placeholder values.
    void stationsMapPieces()
    {
        MapSettings settings;
        // values() is taken into a copy, so the edits count only after setValues. The array starts
        // at 0 while the page counts rings from 1: rings[0] is r1, and hiding rings[3] removes
        // circleD.
        MapSettingsValues v = settings.values();
        v.rings[0].radius = 10;
        v.rings[1].radius = 10;
        v.rings[3].shown = false;
        v.osmClusters = false;
        settings.setValues(v);
        const MapPieces pieces(&settings);
        const QString constants = pieces.mapConstants();
        QVERIFY(constants.contains(QLatin1String("const r1_size = 10; ")));
        // Both rings were given radius 10, yet r1_size is 10 and r2_size is 10000: the first goes
        // out unchanged, the second multiplied by 1000.
        QVERIFY(constants.contains(QLatin1String("const r2_size = 10000; ")));
        // The %1 places have no quotes because jsString brings them. GeoJSON puts longitude before
        // latitude, the reverse of the order in fillMapTemplate below. The comma after the feature
        // is allowed because the list is read as a JavaScript array, not as JSON.
        const QString feature = QStringLiteral("{ \"type\": \"Feature\", \"properties\": { \"mPt\": %1, \"tip\": %1, "
                                               "\"icon\": \"grnPt\"}, \"geometry\": { \"type\": \"Point\", "
                                               "\"coordinates\": [ 11.5, 48.1, 500 ] } }, \r\n")
                                    .arg(MapScript::jsString(kHostilePageName));
        const QString body = pieces.stationsMapBody(QStringLiteral(" \"type\": \"FeatureCollection\", \"features\": [ %1 ] ").arg(feature));
        QVERIFY(!body.contains(QLatin1String("circleD")));
        QVERIFY(body.contains(QLatin1String("map.addLayer(circleB);")) && body.contains(QLatin1String("map.addLayer(circleC);")));
        QVERIFY(body.contains(QLatin1String("map.addLayer(marker);")));
        QCOMPARE(pieces.stationsMapBody(QString()), QStringLiteral("<h3>No Data was provided</h3><p>Aboring.</p>"));

        QString page = pieces.osmPage(kHostilePageName);
        // The body goes in before the other placeholders are filled, so the checks below cover the
        // page and its body together.
        page.replace(QLatin1String("$$OSM_BODY$$"), body);
        // Values of the wrong kind are replaced, not escaped: the latitude `48.1'; alert(1)`
        // becomes 0, the zoom x becomes 2 and an unknown style becomes STREETS, while the valid
        // longitude 11.5 stays.
        QVERIFY(pieces.fillMapTemplate(&page, QStringLiteral("48.1'; alert(1)"), QStringLiteral("11.5"), QStringLiteral("x"),
                                       QStringLiteral("k'ey"), kHostilePageName, kHostilePageName, kHostilePageName, QStringLiteral("NOPE"),
                                       QStringLiteral("<b>"), QString(), QString()));
        // This one placeholder may remain in the filled page. It is removed from a copy, since the
        // later checks need the page unchanged.
        QString rest = page;
        rest.remove(QLatin1String("http://$$IP$$:$$PORT$$")); // the sender's listener
        QVERIFY2(!rest.contains(QLatin1String("$$")), qPrintable(rest.mid(rest.indexOf(QLatin1String("$$")) - 40, 80)));
        QVERIFY2(!page.contains(QLatin1String("<img")), qPrintable(page.mid(page.indexOf(QLatin1String("<img")) - 60, 120)));
        QVERIFY(!page.contains(QLatin1String("'; alert(1)")));
        QVERIFY(page.contains(QLatin1String("center: [0, 11.5], zoom: 2,")));
        QVERIFY(page.contains(QLatin1String("L.maptilerStyle.STREETS")));
        QVERIFY(page.contains(QLatin1String("const key = '';"))); // a key with a quote is no key
        // The shortest match ends at the first `</script>`, as a browser does, so a raw one inside
        // a name would cut the script short and the piece would not compile. Script tags with
        // attributes are not matched.
        const QRegularExpression re(QStringLiteral("<script>(.*?)</script>"), QRegularExpression::DotMatchesEverythingOption);
        int scripts = 0;
        for (auto it = re.globalMatch(page); it.hasNext(); ++scripts) {
            QString why;
            QVERIFY2(compiles(it.next().captured(1), &why), qPrintable(why));
        }
        // Guards the loop above, which would pass without testing anything if the expression
        // matched nothing.
        QCOMPARE(scripts, 2);

        // The base-station tooltip goes in as a script string.
        QString one = QStringLiteral("var tip = $$TOOLTIP$$; var z = $$ZOOM$$; // $$MOUNTPTNAME$$");
        pieces.fillMapTemplate(&one, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("13"), QString(), QString(),
                               kHostilePageName, kHostilePageName, QString(), QString(), QString(), QString());
        QJSEngine engine;
        // Only the part before `//` is run, as the mount point's name stands in the comment after
        // it. The closing `; tip` makes the variable's value the result.
        QCOMPARE(engine.evaluate(one.section(QLatin1String("//"), 0, 0) + QStringLiteral("; tip")).toString(), kHostilePageName);
    }

    // A marker's script with every text hostile still compiles and keeps the
    // texts as they were.
    void markerScript()
    {
        QString page = QStringLiteral("$$MAP_CONTENT$$");
        MapDrawSettings d;
        d.activeRadius = 160000;
        // One coordinate is NaN. The marker is still added, and the run below shows that its
        // script raises no error.
        QVERIFY(MapPages::appendBaseMarker(&page, d, kHostilePageName, kHostilePageName, 48.1, qQNaN(), true, true));
        QVERIFY(!page.contains(QLatin1String("<img")));
        // The marker goes in before the placeholder, which stays at the end so that another marker
        // can follow.
        QVERIFY(page.endsWith(QLatin1String("$$MAP_CONTENT$$")));
        QVERIFY(page.contains(QLatin1String("circleR_")));
        QVERIFY(page.contains(QLatin1String("icon: nearImage")));
        // Left in, the placeholder would be read as an undefined name and stop the script.
        page.remove(QLatin1String("$$MAP_CONTENT$$"));
        QJSEngine engine;
        engine.evaluate(QStringLiteral(
            "var map = {}; var seen = []; var google = { maps: {"
            " LatLng: function (a, b) { this.a = a; this.b = b; },"
            " Marker: function (o) { seen.push(o.title); this.addListener = function () {}; },"
            " InfoWindow: function (o) { seen.push(o.content); }, Circle: function (o) { seen.push(o.radius); } } };"));
        // The icon constants go first because the marker's script refers to icons such as
        // nearImage.
        const QJSValue run = engine.evaluate(MapPages::iconConstants() + page + QStringLiteral("; seen"));
        QVERIFY2(!run.isError(), qPrintable(run.toString()));
        QCOMPARE(run.property(0).toString(), kHostilePageName);
        QCOMPARE(run.property(1).toString(), kHostilePageName);
        // Index 0 is the marker's title and 1 the popup's content, so the circles start at 2 and
        // index 5 is the fourth radius, the activeRadius set above.
        QCOMPARE(run.property(5).toInt(), 160000);
    }
};

#include "common/testmain.h"
// The .moc include has to follow, because the Q_OBJECT class is declared in a .cpp; without it the
// meta-object code would be missing at link time.
VESK_TEST_GUILESS_MAIN(TestMapPages)
#include "tst_mappages.moc"
