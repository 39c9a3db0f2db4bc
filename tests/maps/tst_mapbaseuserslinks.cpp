// The map buttons of the Connected Users window hand the desktop a link to
// the caster's own base-and-users map; fetched with curl from 127.0.0.1 the
// link answers with that map (the world view with the users, with and
// without the world's bases).
#include "support/maprig.h"

#include "caster/desktopactions.h"
#include "ui/connectedusers.h"
#include "web/maptemplates.h"

#include <QUrlQuery>
#include <QtTest>

using namespace maprig;

namespace {

class Desktop : public DesktopActions
{
public:
    QList<QUrl> opened;
    void setBusy(bool) override {}
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

} // namespace

class TestMapBaseUsersLinks : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private Q_SLOTS:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
        QVERIFY(installMapTemplates());
    }

    void connectedUsersMapButtons()
    {
        MapRig m;
        m.useGoogle(true);
        Desktop desktop;
        m.web.rig.server->setDesktopActions(&desktop);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());
        QVERIFY(m.rover(QStringLiteral("user"), QStringLiteral("pw"), true));
        m.stations.first()->feed();
        m.web.rig.clock.advanceMs(11000);

        UsersListDialog dialog;
        dialog.setUp(m.web.rig.server.data(), &m.web.rig.console, nullptr);
        dialog.onMapButtonClickedA();
        dialog.onMapButtonClickedB();
        QCOMPARE(desktop.opened.size(), 2);
        for (const QUrl &url : qAsConst(desktop.opened)) {
            QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
            QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("baseName")), QStringLiteral("ShOwAlL"));
            const QString page = QString::fromUtf8(m.web.curl({url.toString(QUrl::FullyEncoded)}));
            QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
            QVERIFY(page.contains(QLatin1String("<title>World_view, Bases+Users</title>")));
            // The station and its rover with the line between them.
            QCOMPARE(page.count(QLatin1String("new google.maps.Marker(")), 2);
            QCOMPARE(page.count(QLatin1String("new google.maps.Polyline(")), 1);
        }
        m.web.rig.server->setDesktopActions(nullptr);
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestMapBaseUsersLinks)
#include "tst_mapbaseuserslinks.moc"
