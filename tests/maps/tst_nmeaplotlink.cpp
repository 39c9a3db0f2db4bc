// The Connected Users window's NMEA plot of a rover with $GPGGA: the desktop
// gets a local page that posts the request for the rover's own map page on
// this machine's own address, with the rover's user name, address and port,
// and a read-only session; posted from there it answers with that rover's map.
#include "support/maprig.h"

#include "common/recordingdesktop.h"
#include "ui/userslistdialog.h"
#include "web/maptemplates.h"

#include <QFileInfo>
#include <QUrlQuery>
#include <QtTest>

using namespace maprig;

class TestNmeaPlotLink : public QObject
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

    void roverPlotLink()
    {
        MapRig m;
        m.useGoogle(true);
        RecordingDesktop desktop;
        m.web.rig.server->setDesktopActions(&desktop);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());
        QVERIFY(m.rover(QStringLiteral("user"), QStringLiteral("pw"), true));
        m.stations.first()->feed();
        m.web.rig.clock.advanceMs(11000);

        UsersListDialog dialog;
        dialog.setUp(m.web.rig.server.data(), &m.web.rig.console, nullptr);
        dialog.show();
        dialog.populateTable();
        QTableWidget *t = dialog.table();
        int row = -1;
        QStringList users;
        for (int r = 0; r < t->rowCount(); ++r) {
            users << (t->item(r, UsersListDialog::ColUser) ? t->item(r, UsersListDialog::ColUser)->text() : QString());
            if (users.last() == QLatin1String("user"))
                row = r;
        }
        QVERIFY2(row >= 0, qPrintable(users.join('|')));
        t->selectRow(row);
        dialog.prepareContextMenu();
        aClient *rover = dialog.selectedClient();
        QVERIFY(rover);
        dialog.onShowNMEAtriggered();
        QCOMPARE(desktop.opened.size(), 1);
        // The browser gets a local owner-only page, never an address with
        // the session in it; the page posts the request to the caster.
        const QUrl opened = desktop.opened.first();
        QVERIFY2(opened.isLocalFile() && !opened.hasQuery(), qPrintable(opened.toString()));
        QCOMPARE(QFileInfo(opened.toLocalFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                                                 | QFile::WriteOther),
                 QFile::Permissions());
        const PostedForm form = postedForm(opened);
        const QUrl url = form.action;
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.port(), int(m.web.rig.port()));
        QCOMPARE(url.path(), QStringLiteral("/VESK::USERMAP"));
        QVERIFY(!url.hasQuery());
        const QUrlQuery &query = form.fields;
        QCOMPARE(query.queryItemValue(QStringLiteral("userName")), QStringLiteral("user"));
        QCOMPARE(query.queryItemValue(QStringLiteral("ip")), rover->mountPt().ipAddress());
        QCOMPARE(query.queryItemValue(QStringLiteral("port")), QString::number(rover->mountPt().port()));
        // The session the form carries can read, never change.
        const QString token = query.queryItemValue(QStringLiteral("tk"));
        QVERIFY(m.web.sessions().isValidNonce(token));
        QVERIFY(!m.web.sessions().isReadWrite(token));
        // Posted as a browser on this machine would, it is the rover's map.
        const QString page = QString::fromUtf8(
            m.web.curl({QStringLiteral("-d"), query.query(QUrl::FullyEncoded), url.toString(QUrl::FullyEncoded)}));
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY2(page.contains(QLatin1String("<title>user</title>")), qPrintable(page.left(2000)));

        m.web.rig.server->setDesktopActions(nullptr);
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestNmeaPlotLink)
#include "tst_nmeaplotlink.moc"
