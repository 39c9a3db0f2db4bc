// The map pages' own files: served by the caster at their exact paths on a
// real listener, drawn pins that decode, the page scripts that compile, and
// the templates and library copies installed into the data folder.
#include "inbound/support/inboundrig.h"

#include "caster/server/mapassets.h"
#include "web/maptemplates.h"

#include <QImage>
#include <QJSEngine>
#include <QLibraryInfo>
#include <QtTest>

// Checks the map pages' files in three places: as bytes from MapAssets, as replies of a caster
// listening on a real socket, and as copies installed in the data folder. The socket cases start a
// rig, send a raw request and look at the raw answer; split() takes it apart where headers and
// body are compared. Images are decoded with QImage and scripts are run in a QJSEngine with a stub
// document. The order of the cases matters: the drawing check comes first because it needs a
// process that has not loaded an image format plugin yet.
class TestMapAssets : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home, m_data;

    struct Reply {
        QByteArray status, type, body;
        // Stays -1 when the header is absent, which can never equal a body size, so a reply
        // without a length fails the comparison.
        int length = -1;
        bool closes = false;
    };
    static Reply split(const QByteArray &raw)
    {
        Reply r;
        // The first blank line ends the headers; later ones belong to the body, which may be
        // binary.
        const int end = raw.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = raw.left(end).split('\n');
        r.status = lines.value(0).trimmed();
        for (const QByteArray &l : lines) {
            const QByteArray line = l.trimmed();
            // Header names are matched exactly, including case and the single blank after the
            // colon. The offsets 14 and 16 below are the lengths of the two prefixes.
            if (line.startsWith("Content-Type: "))
                r.type = line.mid(14);
            else if (line.startsWith("Content-Length: "))
                r.length = line.mid(16).toInt();
            else if (line == "Connection: close")
                r.closes = true;
        }
        // The 4 skips the blank line's own bytes: with end at 100 the body starts at 104. Without
        // a blank line the body stays empty.
        r.body = end < 0 ? QByteArray() : raw.mid(end + 4);
        return r;
    }
    // Takes resource paths and disk paths alike. A file that can't be opened reads as empty, so
    // the callers' checks on size or content fail instead of passing unnoticed.
    static QByteArray resourceText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }

    // The pins are drawn only when a map page asks for one: a rover's request
    // or the sourcetable's does not pay for painting and PNG encoding. Saving
    // a PNG loads Qt's image format plugins, which shows whether anything
    // was drawn. This runs first, before any other case draws.
    void roverRequestsDrawNothing()
    {
        const QDir formats(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats"));
        if (formats.entryList(QDir::Files).isEmpty())
            QSKIP("no image format plugins here to witness the drawing");
        // On Linux this lists the files mapped into the process, so a loaded plugin shows up by
        // its folder. If the list can't be read the answer is false, which the last check of this
        // case would catch.
        auto formatsLoaded = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
        };
        // Qt Test runs the slots in their order of declaration. A case placed before this one that
        // saves or loads an image could load the plugins and make this fail.
        QVERIFY(!formatsLoaded());
        inbound::Rig rig;
        QVERIFY(rig.start());
        // A mount point, the sourcetable, and a name under /maps/ that is not a listed file; the
        // last shows that a miss draws nothing either.
        for (const char *request : {"GET /RTCM3 HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n",
                                    "GET / HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n",
                                    "GET /maps/none.png HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n"}) {
            QTcpSocket *s = rig.connect();
            QVERIFY(s);
            // Waiting for an answer makes sure the caster has handled the request before the
            // plugins are looked for again.
            QVERIFY2(!inbound::Rig::exchange(s, request).isEmpty(), request);
        }
        QVERIFY(!formatsLoaded());
        QVERIFY(MapAssets::fileBytes(QStringLiteral("/maps/red-point.png")).startsWith("\x89PNG"));
        // The counter-check: drawing a pin does load a plugin, so the false results above mean
        // that nothing was drawn and not that the method is blind.
        QVERIFY(formatsLoaded());
    }

    void servedAtTheirExactPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");
        // The plain literal is stored as a QString, as the path column expects. The type needs an
        // explicit QByteArray to match its column.
        QTest::newRow("leaflet") << "/leaflet/1.9.4/dist/leaflet.js" << QByteArray("application/javascript; charset=utf-8");
        QTest::newRow("leaflet css") << "/leaflet/1.9.4/dist/leaflet.css" << QByteArray("text/css; charset=utf-8");
        QTest::newRow("leaflet image") << "/leaflet/1.9.4/dist/images/marker-icon.png" << QByteArray("image/png");
        QTest::newRow("sdk (large)") << "/maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js"
                                     << QByteArray("application/javascript; charset=utf-8");
        QTest::newRow("cluster") << "/ajax/libs/leaflet.markercluster/1.5.3/MarkerCluster.Default.css"
                                 << QByteArray("text/css; charset=utf-8");
        QTest::newRow("fullscreen icon") << "/osm/icon-fullscreen.svg" << QByteArray("image/svg+xml");
        QTest::newRow("shim") << "/maps/gmapshim.js" << QByteArray("application/javascript; charset=utf-8");
        QTest::newRow("drawn pin") << "/maps/red-point.png" << QByteArray("image/png");
        QTest::newRow("service pin") << "/mapfiles/kml/paddle/grn-diamond.png" << QByteArray("image/png");
        QTest::newRow("sample data") << "/sdk-js/assets/earthquakes.geojson" << QByteArray("application/geo+json");
    }
    void servedAtTheirExactPaths()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        inbound::Rig rig;
        QVERIFY(rig.start());
        QTcpSocket *s = rig.connect();
        QVERIFY(s);
        const QByteArray raw = inbound::Rig::exchange(
            s, "GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n", -1, 10000);
        const Reply r = split(raw);
        QCOMPARE(r.status, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(r.type, type);
        // HTTP/1.1 keeps connections open by default, so the reply has to announce the close that
        // the last line of this case waits for.
        QVERIFY(r.closes);
        QCOMPARE(r.length, r.body.size());
        // Guards the comparison below, which would also hold if the reply and fileBytes() were
        // both empty.
        QVERIFY(r.body.size() > 100);
        QCOMPARE(r.body, MapAssets::fileBytes(path));
        // The disconnect may arrive after the last body byte, so this keeps processing events
        // until it is seen or the time runs out.
        QTRY_VERIFY(s->state() != QAbstractSocket::ConnectedState);
    }

    // Only the listed paths are files; a near miss is an ordinary request.
    void otherPathsAreNoFiles()
    {
        const QStringList paths = MapAssets::paths();
        QVERIFY(paths.contains(QStringLiteral("/maps/red-point.png")));
        // Keeps the list and the lookup in step: a path that is listed but has no reply fails here
        // by name.
        for (const QString &p : paths)
            QVERIFY2(!MapAssets::reply(p).isEmpty(), qPrintable(p));
        inbound::Rig rig;
        QVERIFY(rig.start());
        // An unlisted name, dot segments, other case, a query, a bare folder and an encoded zero
        // byte. The lookup must compare the path as sent, without resolving, decoding or trimming
        // it first.
        for (const char *path : {"/maps/x.png", "/maps/../maps/red-point.png", "/MAPS/red-point.png",
                                 "/leaflet/1.9.4/dist/leaflet.js?x=1", "/leaflet/1.9.4/dist/", "/maps/red-point.png%00"}) {
            QVERIFY2(MapAssets::reply(QLatin1String(path)).isEmpty(), path);
            QTcpSocket *s = rig.connect();
            QVERIFY(s);
            const QByteArray raw = inbound::Rig::exchange(
                s, QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
            // What the caster answers instead is left open; only the content types of an image or
            // a script would show that a file was served.
            QVERIFY2(!raw.contains("image/png") && !raw.contains("application/javascript"), path);
        }
    }

    void drawnImagesDecode()
    {
        const struct {
            const char *path;
            int w, h;
        } images[] = {
            {"/maps/blu-point.png", 64, 64},         {"/maps/wht-pushpin.png", 32, 32},
            {"/mapfiles/kml/paddle/red-diamond.png", 64, 64}, {"/mapfiles/kml/pushpin/grn-pushpin_maps.png", 64, 64},
            {"/osm/openstreetmap.png", 64, 64},      {"/maps/vesk-logo.png", 120, 40},
        };
        for (const auto &i : images) {
            QImage image;
            // Naming the format makes the decoder accept PNG data only, in line with the image/png
            // type these paths are served with.
            QVERIFY2(image.loadFromData(MapAssets::fileBytes(QLatin1String(i.path)), "PNG"), i.path);
            QCOMPARE(image.size(), QSize(i.w, i.h));
        }
        // A pin is not an empty square: its tip and its head are drawn.
        QImage pin;
        pin.loadFromData(MapAssets::fileBytes(QStringLiteral("/maps/red-point.png")));
        // In the 64 x 64 image, x = 32 is the middle column and y = 20 lies in the upper half,
        // where the head must be opaque red. The corner at 2,2 must stay fully transparent.
        QVERIFY(qAlpha(pin.pixel(32, 20)) == 255 && qRed(pin.pixel(32, 20)) > 200);
        QCOMPARE(qAlpha(pin.pixel(2, 2)), 0);
    }

    // The page scripts compile, and the viewer's calls run on a page without
    // a map element (a report page) without throwing.
    void scriptsCompile()
    {
        QJSEngine engine;
        // A plain QJSEngine has no console object; the extension adds one, so a script that logs
        // does not fail for that reason.
        engine.installExtensions(QJSEngine::ConsoleExtension);
        const QByteArray mapJs = resourceText(QStringLiteral(":/maptemplates/map.js"));
        // An empty text compiles without error, so a missing resource has to be caught before the
        // loop.
        QVERIFY(mapJs.size() > 1000);
        for (const QByteArray &src : {mapJs, MapAssets::fileBytes(QStringLiteral("/maps/gmapshim.js"))}) {
            // Handing the source over as a global property avoids quoting it inside the evaluated
            // text. new Function(src) then parses it without running it.
            engine.globalObject().setProperty(QStringLiteral("src"), QString::fromUtf8(src));
            const QJSValue f = engine.evaluate(QStringLiteral("new Function(src)"));
            QVERIFY2(!f.isError(), qPrintable(f.toString()));
        }
        // The stub document finds no element and reports itself as loaded. window is the global
        // object, so what a script sets on it can be called by name in the later evaluate().
        const QJSValue run = engine.evaluate(QStringLiteral(
            "var window = this; var document = { getElementById: function () { return null; }, readyState: 'complete' };"
            "new Function(src)();")); // the shim last: map.js is run below
        QVERIFY2(!run.isError(), qPrintable(run.toString()));
        engine.globalObject().setProperty(QStringLiteral("src"), QString::fromUtf8(mapJs));
        // Declarations inside new Function() are local to it, so these calls work only because
        // map.js makes its functions global. The caster name holds a quote, a double quote and a
        // closing script tag, which must pass as plain text.
        const QJSValue calls = engine.evaluate(QStringLiteral(
            "new Function(src)(); new Function(src)();" // read twice, as the viewer does
            "clearMarkers(); var placed = addCaster('A\\'\"</script>', 1, 2, 3, 0);"
            "addClient('u', 'M', '1.2.3.4', 1, 2, 3, 4, '0.9', '12', '-', '1,024'); sortMarkers(); buildCombo();"
            "setR1R2(1000, 2000); [placed, getR1(), getR2()].join(',')"));
        QVERIFY2(!calls.isError(), qPrintable(calls.toString()));
        // Without a map element addCaster() returns false, while the two numbers given to
        // setR1R2() come back unchanged.
        QCOMPARE(calls.toString(), QStringLiteral("false,1000,2000"));
    }

    void templatesAndLibrariesInstalled()
    {
        const QStringList names = {"MapView.html", "UserView.html", "BaseUsersView.html", "map.js",
                                   "jquery.min.js", "leaflet.js", "leaflet.css"};
        // Removes copies left by an earlier run, so that what is found later was put there by
        // installMapTemplates().
        for (const QString &n : names)
            QFile::remove(mapTemplatePath(n));
        QDir().mkpath(QFileInfo(mapTemplatePath(QStringLiteral("map.js"))).absolutePath());
        QFile mine(mapTemplatePath(QStringLiteral("map.js")));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("// mine");
        // Closing writes the buffered text to disk, so that the installation and the check after
        // it see the full content.
        mine.close();
        QVERIFY(installMapTemplates());
        // An existing file is kept: the installation adds what is missing and must not replace a
        // template the user has edited.
        QCOMPARE(resourceText(mapTemplatePath(QStringLiteral("map.js"))), QByteArray("// mine"));
        QCOMPARE(resourceText(mapTemplatePath(QStringLiteral("leaflet.js"))),
                 MapAssets::fileBytes(QStringLiteral("/leaflet/1.9.4/dist/leaflet.js")));
        QVERIFY(resourceText(mapTemplatePath(QStringLiteral("jquery.min.js"))).contains("jQuery"));
        // The templates carry what the viewer and the page builders replace.
        const QByteArray base = resourceText(mapTemplatePath(QStringLiteral("MapView.html")));
        QVERIFY(base.contains("PATH/map.js"));
        const QByteArray users = resourceText(mapTemplatePath(QStringLiteral("BaseUsersView.html")));
        // The marks are compared byte for byte, including the CRLF pairs after the title, so a
        // template saved with other line ends fails here.
        for (const char *mark : {"<title>$$title$$</title>\r\n\r\n", "$$MAP_TITLE$$", "$$MAP_CONTENT$$", "$$BODYTEXT$$",
                                 "$$zoom$$", "$$centerLat$$", "$$centerLon$$", "$$MAPTYPE$$", "/js?key=XXX",
                                 "http://$$IP$$:$$PORT$$/maps/gmapshim.js"})
            QVERIFY2(users.contains(mark), mark);
        const QByteArray user = resourceText(mapTemplatePath(QStringLiteral("UserView.html")));
        for (const char *mark : {"$$USER_NAME$$", "$$NMEA_CNT$$", "$$pathSet$$", "$$polySets$$", "$$pathColor$$",
                                 "$$lastLat$$", "$$lastLon$$", "$$lastPtText$$", "$$lastPtTip$$", "/js?key=XXX"})
            QVERIFY2(user.contains(mark), mark);
        // Served pages never point at a local file.
        QVERIFY(!users.contains("PATH/") && !user.contains("PATH/"));
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMapAssets)
#include "tst_mapassets.moc"
