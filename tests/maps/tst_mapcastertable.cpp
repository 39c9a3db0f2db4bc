// The sourcetable map: one marker per stream entry with its fields in an
// info window and its coverage circles, entries without a position spread
// around 0, 0, the caster and network records below the map, every field
// from the (outside) table kept as text, run in a script engine against
// stand-ins of the web map service's names; and the geo-fence map's centre.
#include "inbound/support/inboundrig.h"
#include "support/pagescripts.h"

#include "accounts/useraccount.h"
#include "foundation/cpuload.h"
#include "web/mappages.h"
#include "web/mapsettings.h"
#include "web/maptemplates.h"
#include "web/reportshtml.h"

#include <QFile>
#include <QJSEngine>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A table field holds no ";" (the separator); everything else may come.
const QString kHostileTableName = QStringLiteral("'\"</script><img src=x onerror=alert(1)>*/\\%2") + QChar(0x2028);

// Reads the template afresh on each call, so every test fills its own copy and geoFenceCentre can
// compare its page with an unaltered one. A file that cannot be opened gives an empty string,
// which tableAsMap checks before it builds anything.
QString templateText()
{
    QFile f(mapTemplatePath(QStringLiteral("BaseUsersView.html")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs the page's script against recording stand-ins: per marker its title,
// position and icon; per info window its content; per circle its radius.
QJSValue run(QJSEngine &engine, const QString &page)
{
    engine.evaluate(QStringLiteral(
        "var seen = { titles: [], lats: [], lngs: [], icons: [], tips: [], radii: [], zoom: -1 };"
        "var document = { getElementById: function () { return {}; } };"
        "var veskMaps = { start: function (url, init) { init(); } };"
        "var google = { maps: {"
        " Map: function (e, o) { seen.zoom = o.zoom; seen.centre = [o.center.lat, o.center.lng]; },"
        " LatLng: function (a, b) { this.a = a; this.b = b; },"
        " Marker: function (o) { seen.titles.push(o.title); seen.lats.push(o.position.a); seen.lngs.push(o.position.b);"
        "   seen.icons.push(o.icon); this.addListener = function () {}; },"
        " InfoWindow: function (o) { seen.tips.push(o.content); },"
        " Circle: function (o) { seen.radii.push(o.radius); } } };"));
    // The closing expression makes the recorder the value of the whole script. If the page's
    // script throws, evaluate returns the error object instead, so callers test isError before
    // they read any property.
    return engine.evaluate(drawingScript(page) + QStringLiteral("\n; seen"));
}

} // namespace

// Qt Test runs initTestCase first and skips the other tests if it fails, so they can rely on the
// templates being installed. The two temporary directories are shared by all tests, while each
// test makes its own rig, report frame and page builder.
class TestMapCasterTable : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private Q_SLOTS:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        QVERIFY(installMapTemplates());
    }

    void tableAsMap()
    {
        inbound::Rig rig;
        MapSettings maps;
        rig.server->setMapSetupDialog(&maps);
        ReportsHtml frame(rig.server.data());
        MapPages pages(rig.server.data(), &frame);
        // Each arg() call fills only the literal it is attached to, and replaces every %1 in it
        // with the hostile text. The %2 inside that text survives because no second arg() follows.
        // The four streams cover a complete entry, a hostile one, one cut off after the 16th
        // field, and a second MUC1 whose coordinates are empty instead of 0.
        const QString table =
            QStringLiteral("STR;MUC1;Munich;RTCM 3.2;1004(1),1005(10),1006(10),1008(10),1012(1),1033(10),1230(10);2;GPS+GLO;"
                           "EUREF;DEU;48.10;11.50;0;0;sNTRIP;none;B;N;9600;misc\r\n")
            + QStringLiteral("STR;%1;%1;RTCM 3;%1;2;GPS;%1;XYZ;52.50;13.40;N;1;%1;%1;%1;n;4800;%1\r\n").arg(kHostileTableName)
            // Only 16 fields, no position.
            + QStringLiteral("STR;SHORT;Nowhere;RTCM 3;;2;GPS;NET;DEU;0;0;1;0;gen;none;B\r\n")
            + QStringLiteral("STR;MUC1;Again;RTCM 3;;2;GPS;NET;DEU;;;1;0;gen;none;B;N;100;\r\n")
            + QStringLiteral("CAS;caster.example;2101;NET1;%1;0;DEU;48;11;fb.example;80;misc\r\n").arg(kHostileTableName)
            + QStringLiteral("NET;NET1;Operator;B;N;http://a;http://b;mail@example;none\r\n")
            + QStringLiteral("ENDSOURCETABLE\r\n");
        QString page = templateText();
        QVERIFY(!page.isEmpty());
        QVERIFY(pages.buildCasterTableMap(&page, table, kHostileTableName));
        // Only the caster's address and port may still be placeholders after the build; any other
        // $$ means a template field was not filled. The check works on a copy because remove()
        // changes the string it is called on.
        QVERIFY2(!QString(page).remove(QLatin1String("$$IP$$")).remove(QLatin1String("$$PORT$$")).contains(QLatin1String("$$")),
                 qPrintable(page));
        QVERIFY(!page.contains(QLatin1String("<img src=x")));
        // The exact comparison also guards the order of substitution: if the page builder called
        // arg() again after inserting the name, the %2 in it would be replaced and the title would
        // no longer match.
        QVERIFY(page.contains(QStringLiteral("<title>Caster %1</title>").arg(kHostileTableName.toHtmlEscaped())));
        QVERIFY(page.contains(QLatin1String("with 4 stream entries")));
        QVERIFY(page.contains(QLatin1String("<i>Caster Record 1 of 1</i>")));
        QVERIFY(page.contains(QStringLiteral("Operator / Owner: <b>%1</b>").arg(kHostileTableName.toHtmlEscaped())));
        QVERIFY(page.contains(QLatin1String("The <b>NET</b> (Network) record for this table is:")));

        QJSEngine engine;
        const QJSValue seen = run(engine, page);
        QVERIFY2(!seen.isError(), qPrintable(seen.toString()));
        const QStringList titles = jsStrings(seen.property(QStringLiteral("titles")));
        // Marker titles are plain script strings, so the hostile name must come back unescaped,
        // whereas the info windows hold HTML and are compared with the escaped form below.
        QCOMPARE(titles, QStringList({QStringLiteral("MUC1"), kHostileTableName, QStringLiteral("SHORT"), QStringLiteral("MUC1")}));
        const QStringList tips = jsStrings(seen.property(QStringLiteral("tips")));
        QCOMPARE(tips.size(), 4);
        // Fields as text, the long message list broken after every fifth comma.
        QVERIFY(tips.at(0).contains(QLatin1String("1012(1),<br>&nbsp;&nbsp;&nbsp;1033(10)")));
        // The bit rate is shown with the locale's digit grouping, so the expected text is
        // formatted the same way; 9600 may read 9,600 or 9.600 depending on where the test runs.
        QVERIFY(tips.at(0).contains(QStringLiteral("Bit Rate: <b>%1</b> bps").arg(QLocale().toString(9600))));
        QVERIFY(tips.at(0).contains(QLatin1String("NEMA Wanted: <b>Yes</b>, Solution Type: <b>Single Base</b>")));
        QVERIFY(tips.at(1).contains(QStringLiteral("MountPt: <b>%1</b>").arg(kHostileTableName.toHtmlEscaped())));
        QVERIFY(tips.at(1).contains(QLatin1String("NEMA Wanted: <b>No</b>, Solution Type: <b>Network</b>")));
        // This entry's fee field is a lower-case n, so the letter's case must not matter.
        QVERIFY(tips.at(1).contains(QLatin1String("Fee: <b>No</b>")));
        // The record ends before the fee, bit rate and misc fields. The missing rate must read as
        // 0 and the missing misc text as a blank.
        QVERIFY(tips.at(2).contains(QLatin1String("Bit Rate: <b>0</b> bps<br>Misc: <b> </b>")));
        // Network entries get the NEAR icon; every icon comes from the caster.
        const QStringList icons = jsStrings(seen.property(QStringLiteral("icons")));
        QVERIFY(icons.at(0).endsWith(QLatin1String("/mapfiles/kml/paddle/grn-diamond.png")));
        QVERIFY(icons.at(1).endsWith(QLatin1String("/mapfiles/kml/paddle/blu-diamond.png")));
        QVERIFY(icons.at(0).startsWith(QLatin1String("http://$$IP$$:$$PORT$$/")));
        // The entries without a position: the first at 0, 0, the next beside it.
        const QJSValue lats = seen.property(QStringLiteral("lats")), lngs = seen.property(QStringLiteral("lngs"));
        QCOMPARE(lats.property(2).toNumber(), 0.0);
        QCOMPARE(lngs.property(2).toNumber(), 0.0);
        QVERIFY(lats.property(3).toNumber() != 0.0 || lngs.property(3).toNumber() != 0.0);
        // Circles per entry as the map settings have them.
        MapDrawSettings d;
        // Radii of 0 or less draw nothing, so only positive ones count. With three positive radii,
        // for example, the four entries would give 12 circles.
        frame.loadMapDrawSettings(&d);
        int rings = 0;
        for (int r : d.radius)
            rings += r > 0;
        QCOMPARE(seen.property(QStringLiteral("radii")).property(QStringLiteral("length")).toInt(), 4 * rings);
        // Two entries of one name keep apart.
        const QRegularExpression ids(QStringLiteral("var startPoint_(MUC1_[A-Za-z0-9]{4})"));
        // Each entry's script variables carry its name plus four characters. Were both MUC1
        // entries to get the same variable, the second var would silently overwrite the first
        // without a script error, so the names are compared in the page text.
        QStringList found;
        for (auto it = ids.globalMatch(page); it.hasNext();)
            found << it.next().captured(1);
        QCOMPARE(found.size(), 2);
        QVERIFY(found.at(0) != found.at(1));
        // The server was given a pointer to the local maps, which is destroyed before the rig
        // because it was declared after it. Clearing the pointer keeps the server from holding a
        // dead object while it shuts down.
        rig.server->setMapSetupDialog(nullptr);
    }

    void tableWithoutStreams()
    {
        inbound::Rig rig;
        ReportsHtml frame(rig.server.data());
        MapPages pages(rig.server.data(), &frame);
        QString page = templateText();
        // Network records alone are enough for a page. The second one has just three fields and
        // still counts, hence the 2 expected below.
        QVERIFY(pages.buildCasterTableMap(&page, QStringLiteral("NET;A;B;C;D;E;F;G;H\r\nNET;X;Y\r\n"), QStringLiteral("c:1")));
        QVERIFY(page.contains(QLatin1String("with 0 stream entries")));
        QVERIFY(page.contains(QLatin1String("No <b>CAS</b> (Caster) records were found in the table.")));
        QVERIFY(page.contains(QLatin1String("There are 2 <b>NET</b> (Network) records in this table.")));
        QJSEngine engine;
        const QJSValue seen = run(engine, page);
        QVERIFY2(!seen.isError(), qPrintable(seen.toString()));
        QCOMPARE(seen.property(QStringLiteral("zoom")).toInt(), 1);
        QCOMPARE(seen.property(QStringLiteral("titles")).property(QStringLiteral("length")).toInt(), 0);

        // Nothing to show: no page, nothing changed.
        bool handled = false;
        QVERIFY(pages.casterTableMapPage(QString(), QStringLiteral("c:1"), &handled).isEmpty());
        QVERIFY(!handled);
        QString untouched = QStringLiteral("x");
        // An empty table must be refused before the caller's string is touched.
        QVERIFY(!pages.buildCasterTableMap(&untouched, QString(), QStringLiteral("c:1")));
        QCOMPARE(untouched, QStringLiteral("x"));
    }

    // The geo-fence map opens on the fence; an account without any fence
    // figure gives no page and a console note.
    void geoFenceCentre_data()
    {
        QTest::addColumn<bool>("rect");
        QTest::addColumn<QList<double>>("figures"); // circle lat, lon, radius; NW lat, lon; SE lat, lon
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        // The expected centre is text with nine decimals, as it stands in the page's script.
        QTest::newRow("circle") << false << QList<double>{48.1, 11.5, 5000, 0, 0, 0, 0} << true << "48.100000000" << "11.500000000";
        // The circle's centre is filled in too, so this row shows that the rectangle flag decides.
        // The centre is the middle of the corners: (50 + 46) / 2 = 48 and (10 + 14) / 2 = 12.
        QTest::newRow("rectangle") << true << QList<double>{48.1, 11.5, 0, 50, 10, 46, 14} << true << "48.000000000"
                                   << "12.000000000";
        // A radius without a centre does not count as a position: although the account is set to a
        // circle, the map falls back to the middle of the rectangle.
        QTest::newRow("circle without centre") << false << QList<double>{0, 0, 100, 50, 10, 46, 14} << true << "48.000000000"
                                               << "12.000000000";
        QTest::newRow("nothing set up") << false << QList<double>{0, 0, 0, 0, 0, 0, 0} << false << "" << "";
    }
    void geoFenceCentre()
    {
        QFETCH(bool, rect);
        QFETCH(QList<double>, figures);
        QFETCH(bool, filled);
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        inbound::Rig rig;
        ReportsHtml frame(rig.server.data());
        MapPages pages(rig.server.data(), &frame);
        UserAccount a;
        a.name = QStringLiteral("<b>ann</b>");
        a.geoIsRect = rect;
        a.geoCircle = {figures[0], figures[1], figures[2]};
        a.geoNorthWest = {figures[3], figures[4], 0};
        a.geoSouthEast = {figures[5], figures[6], 0};
        QString page = templateText();
        QCOMPARE(pages.geoFenceMap(&page, &a), filled);
        if (!filled) {
            // The account name is markup, so the console note must carry it escaped inside the
            // note's own bold tags.
            QVERIFY(rig.transcript().contains(QLatin1String("NOTE: Unable to plot Geo-Fence for user <b>&lt;b&gt;ann&lt;/b&gt;</b>")));
            QCOMPARE(page, templateText());
            return;
        }
        QVERIFY(page.contains(QLatin1String("<title>Geo-Fence for User: &lt;b&gt;ann&lt;/b&gt; </title>")));
        QVERIFY(page.contains(QStringLiteral("center: { lat: %1, lng: %2 }").arg(lat, lon)));
        QVERIFY(page.contains(QLatin1String("zoom: 10,")));
        QJSEngine engine;
        const QJSValue seen = run(engine, page);
        QVERIFY2(!seen.isError(), qPrintable(seen.toString()));
    }
};

#include "common/testmain.h"
// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included after
// it.
VESK_TEST_GUILESS_MAIN(TestMapCasterTable)
#include "tst_mapcastertable.moc"
