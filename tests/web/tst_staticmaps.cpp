// Static map pictures of a position for the user and IP reports: the zoom
// and view-code rules, the view buttons, the search link that stands in while
// no map key is usable (none set, or the program's own key used up for the
// window), and the saving of a page into the report pages folder.
#include "support/webrig.h"

#include "caster/connection/aclient.h"
#include "web/mapsettings.h"
#include "web/userlocationpages.h"

#include <QDir>
#include <QFile>

using namespace webtest;

namespace {

bool hasEntry(Console &console, const QString &text, int level)
{
    for (const ConsoleEntry &e : console.snapshot()) {
        if (e.text.contains(text) && e.level == level)
            return true;
    }
    return false;
}

} // namespace

class TestStaticMaps : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void zoomsAndViews()
    {
        WebRig w;
        MapSettings maps;
        w.rig.server->setMapSetupDialog(&maps);
        aClient *rover = w.peer(QStringLiteral("127.0.0.1"));
        rover->mountPt().setUserName(QStringLiteral("rover1"));
        rover->mountPt().setPort(4321);
        UserLocationPages pages(&w.reports, nullptr);
        const double lat = 48.1, lon = -11.5;
        const QString key = QLatin1String(MapSettings::kDefaultGoogleKey);

        QVERIFY(pages.staticMapImages(nullptr, nullptr, 10, QStringLiteral("X"), QString(), false, QString(), rover, QString()).isEmpty());
        // Plain pictures: the zoom kept to 6..26, an empty label "X".
        const struct
        {
            int zoom;
            QString label, expected;
        } plain[] = {{5, QStringLiteral("U"), QStringLiteral("zoom=10&amp;")},
                     {27, QStringLiteral("U"), QStringLiteral("zoom=10&amp;")},
                     {6, QStringLiteral("U"), QStringLiteral("zoom=6&amp;")},
                     {26, QString(), QStringLiteral("label:X%7C48.10000000,-11.50000000")}};
        for (const auto &c : plain) {
            const QString html = pages.staticMapImages(&lat, &lon, c.zoom, c.label, QString(), false, QString(), nullptr, QString());
            QVERIFY2(html.startsWith(QLatin1String("<img src=\"https://maps.googleapis.com/maps/api/staticmap?"))
                         && html.contains(c.expected) && html.contains(QStringLiteral("&amp;key=") + key),
                     qPrintable(html));
        }
        // A caption without buttons: the caption above one picture.
        QString html = pages.staticMapImages(&lat, &lon, 10, QStringLiteral("U"), QStringLiteral("Here"), false, QStringLiteral("5S"),
                                             rover, QString());
        QVERIFY(html.startsWith(QLatin1String("Here<br><img src=")) && html.contains(QLatin1String("zoom=10&amp;")));

        // With buttons the view code picks the picture.
        const struct
        {
            QString code, zoom;
            bool satellite;
        } views[] = {{QStringLiteral("1M"), QStringLiteral("zoom=1&amp;"), false},
                     {QStringLiteral("5S"), QStringLiteral("zoom=16&amp;"), true},
                     {QStringLiteral("3s"), QStringLiteral("zoom=8&amp;"), true},
                     {QStringLiteral("6M"), QStringLiteral("zoom=10&amp;"), false},
                     {QStringLiteral("M"), QStringLiteral("zoom=10&amp;"), false},
                     {QString(), QStringLiteral("zoom=10&amp;"), false}};
        for (const auto &v : views) {
            html = pages.staticMapImages(&lat, &lon, 10, QStringLiteral("U"), QStringLiteral("dummmy"), true, v.code, rover,
                                         QStringLiteral("TOKEN"));
            const QString picture = html.section(QStringLiteral("<br>"), 0, 0);
            QVERIFY2(picture.contains(v.zoom) && picture.contains(QLatin1String("maptype=hybrid")) == v.satellite,
                     qPrintable(v.code + QLatin1String(": ") + picture));
            QVERIFY(html.contains(QLatin1String("<b>Street Level</b> Map Views:<br><table><tr><td>")));
            QCOMPARE(html.count(QLatin1String("/VESK::USERREPORT\"")), 10);
            for (const char *code : {"1M", "5M", "1S", "5S"})
                QVERIFY(html.contains(QStringLiteral("name=sm value=\"%1\"").arg(QLatin1String(code))));
            QVERIFY(html.contains(QLatin1String("name=userName value=\"rover1\"")) && html.contains(QLatin1String("value=\"TOKEN\"")));
        }
        w.rig.server->setMapSetupDialog(nullptr);
    }

    // No key, or the program's own key used up: the search link instead of a
    // picture that cannot load. An own key is never counted.
    void withoutAUsableKey()
    {
        WebRig w;
        MapSettings maps;
        w.rig.server->setMapSetupDialog(&maps);
        UserLocationPages pages(&w.reports, nullptr);
        const double lat = 48.1, lon = 11.5;
        auto picture = [&]() {
            return pages.staticMapImages(&lat, &lon, 10, QStringLiteral("X"), QString(), false, QStringLiteral("4M"), nullptr, QString());
        };
        const QString link = QStringLiteral("query=48.100000000,11.500000000");

        for (int i = 1; i < 400; ++i)
            QVERIFY(picture().startsWith(QLatin1String("<img src=")));
        QVERIFY(w.reports.mapApiQuotaLeft());
        QString html = picture(); // the 400th use
        QVERIFY2(!html.contains(QLatin1String("<img")) && html.contains(link) && !html.contains(QLatin1String("key=")),
                 qPrintable(html));
        QVERIFY(!w.reports.mapApiQuotaLeft());
        QVERIFY(hasEntry(w.rig.console, QStringLiteral("You have exceeded the use of our free Goggle API"), 4));
        w.reports.resetMapApiCount();
        QVERIFY(picture().startsWith(QLatin1String("<img src=")));

        maps.setGoogleKeySetting(QStringLiteral("OwnKey_1"));
        for (int i = 0; i < 401; ++i)
            html = picture();
        QVERIFY(html.contains(QLatin1String("key=OwnKey_1")));

        maps.setGoogleKeySetting(QString());
        html = picture();
        QVERIFY2(html.startsWith(QLatin1String("<a href=\"https://")) && html.contains(link), qPrintable(html));
        QVERIFY(!w.reports.mapApiQuotaLeft());
        w.rig.server->setMapSetupDialog(nullptr);
    }

    void savingPages()
    {
        WebRig w;
        UserLocationPages pages(&w.reports, nullptr);
        const QString folder = w.reports.getPagesPath();

        // The name stays a file of the folder; the file is the owner's.
        const QString path = pages.savePage(QStringLiteral("../User_a b<c>@x+y-z.html"), QStringLiteral("<p>page</p>"));
        QCOMPARE(path, folder + QStringLiteral(".._User_a_b_c_@x+y-z.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("<p>page</p>\n\n"));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        // A folder that cannot be written: nothing, and an entry.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(QDir::cleanPath(folder));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(pages.savePage(QStringLiteral("User_b.html"), QStringLiteral("x")).isEmpty());
        QVERIFY(hasEntry(w.rig.console, QStringLiteral("could not be written"), 2));
        QFile::remove(QDir::cleanPath(folder));
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestStaticMaps)
#include "tst_staticmaps.moc"
