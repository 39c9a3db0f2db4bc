// The map pages and help pages the main window hands to the desktop browser,
// seen by a URL handler that records them: map links address this machine's
// own listener 0 and carry no session; nothing opens without the web
// interface; help pages come only from an https help site.
#include "caster/network/casterlisteners.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"

#include "support/windowrig.h"

#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

using windowrig::UrlRecorder;
using windowrig::WindowRig;

namespace {

// Holds only the end of the note, so one constant finds it whichever map page the sentence starts
// with.
const QString kMapsOff = QStringLiteral("a page of the web interface, which is turned off; nothing was opened.");

// A missing key gives an empty string, just as an empty value does. Checks on whether a key is
// there at all, such as AUTOREFRESH and tk, therefore go through hasQueryItem instead.
QString queryValue(const QUrl &url, const char *key)
{
    return QUrlQuery(url).queryItemValue(QLatin1String(key));
}

} // namespace

// Qt Test runs each private slot as a separate test function. Each one opens its own WindowRig, so
// settings changed in one window are not carried over by a shared rig object.
class TestMapsHelp : public QObject
{
    Q_OBJECT
private slots:
    void mapEntriesAndButton();
    void mapLinkAddress();
    void mapsWithoutTheWebInterface();
    void helpPages();
};

void TestMapsHelp::mapEntriesAndButton()
{
    WindowRig p;
    QVERIFY(p.open({{QStringLiteral("Misc/webApiState"), true}}));
    CasterListenEntry &l0 = p.server()->listeners().listenerEntry(0);
    l0.localIP = QStringLiteral("0.0.0.0");
    l0.localPort = QStringLiteral("2101");
    l0.secure = false;
    UrlRecorder recorder;
    // The menu is never shown on screen, so its signal is sent by hand before any entry is looked
    // up.
    emit p.window->reportsMenu()->aboutToShow();
    const struct {
        const char *submenu;
        const char *entry;
        const char *bases;
        const char *users;
        bool refresh;
    } cases[] = {
        {"Map View of Bases", "Static Map", "Yes", "No", false},
        {"Map View of Bases", "Auto Refresh Map", "Yes", "No", true},
        {"Map View, Bases+Users", "Static Map", "Yes", "Yes", false},
        {"Map View, Bases+Users", "Auto Refresh Map", "Yes", "Yes", true},
        {"Map View, Users", "Static Map", "No", "Yes", false},
        {"Map View, Users", "Auto Refresh Map", "No", "Yes", true},
        // The Caster and Clients tab's "M": bases and users, refreshing.
        {nullptr, nullptr, "Yes", "Yes", true},
    };
    for (const auto &c : cases) {
        // Emptied for each row, so that the size of 1 checked below counts this row's page alone.
        recorder.opened.clear();
        if (c.submenu) {
            QAction *sub = WindowRig::entry(p.window->reportsMenu(), QLatin1String(c.submenu));
            QVERIFY(sub && sub->menu());
            QAction *a = WindowRig::entry(sub->menu(), QLatin1String(c.entry));
            QVERIFY(a && a->isEnabled());
            a->trigger();
        } else {
            p.find<QPushButton>(QStringLiteral("btViewNMEAClients"))->click();
        }
        QCOMPARE(recorder.opened.size(), 1);
        const QUrl url = recorder.opened.first();
        // With the query removed only scheme, host, port and path are compared. The parameters are
        // then checked by key, so their order in the link does not matter.
        QCOMPARE(url.toString(QUrl::RemoveQuery), QStringLiteral("http://127.0.0.1:2101/VESK::BASEandUSERMAP"));
        QCOMPARE(queryValue(url, "baseName"), QStringLiteral("ShOwAlL"));
        QCOMPARE(queryValue(url, "showWorldBases"), QStringLiteral("Yes"));
        QCOMPARE(queryValue(url, "showBases"), QLatin1String(c.bases));
        QCOMPARE(queryValue(url, "showUsers"), QLatin1String(c.users));
        QCOMPARE(QUrlQuery(url).hasQueryItem(QStringLiteral("AUTOREFRESH")), c.refresh);
        // No session travels in a link the browser keeps.
        QVERIFY2(!QUrlQuery(url).hasQueryItem(QStringLiteral("tk")), qPrintable(url.toString()));
        // Four parameters are fixed: baseName, showWorldBases, showBases and showUsers.
        // AUTOREFRESH makes the fifth. The count fails on any additional parameter, whatever its
        // name.
        QCOMPARE(QUrlQuery(url).queryItems().size(), c.refresh ? 5 : 4);
    }
    QVERIFY(p.entries(QStringLiteral("could not be opened")).isEmpty());
}

void TestMapsHelp::mapLinkAddress()
{
    const struct {
        const char *localIp;
        bool secure;
        bool listening;
        const char *scheme;
        const char *host;
    } cases[] = {
        {"0.0.0.0", false, false, "http", "127.0.0.1"},
        {"", true, false, "https", "127.0.0.1"},
        {"127.0.0.1", true, true, "https", "127.0.0.1"},
        {"192.168.1.20", false, false, "http", "192.168.1.20"},
    };
    for (const auto &c : cases) {
        WindowRig p;
        QVERIFY(p.open({{QStringLiteral("Misc/webApiState"), true}}));
        quint16 port = 2102;
        // Only this row binds a port, so it needs a free one; the others just write 2102 into the
        // entry. The address and port must be in place before the start.
        if (c.listening) {
            port = windowrig::freePort();
            p.app->listeners()[0].localIP = QLatin1String(c.localIp);
            p.app->listeners()[0].localPort = QString::number(port);
            p.window->startStopCaster(0, false);
            QVERIFY(p.server()->isCasterListening(0));
        }
        CasterListenEntry &l0 = p.server()->listeners().listenerEntry(0);
        l0.localIP = QLatin1String(c.localIp);
        l0.localPort = QString::number(port);
        // Set after the start above, so the link has to follow the entry's present value.
        l0.secure = c.secure;
        UrlRecorder recorder;
        p.window->openBasesAndUsersMap(false);
        QCOMPARE(recorder.opened.size(), 1);
        const QUrl url = recorder.opened.first();
        QCOMPARE(url.scheme(), QLatin1String(c.scheme));
        QCOMPARE(url.host(), QLatin1String(c.host));
        // QUrl::port() gives -1 when a URL names no port, so this also proves that the link spells
        // the port out.
        QCOMPARE(url.port(), int(port));
        if (c.listening)
            p.window->startStopCaster(0, false);
    }
}

void TestMapsHelp::mapsWithoutTheWebInterface()
{
    WindowRig p;
    QVERIFY(p.open({{QStringLiteral("Misc/webApiState"), false}}));
    QVERIFY(!p.server()->webSettings().webApiState());
    {
        // The block limits the recorder's life: once it ends, nothing takes the pages, which the
        // failure case further down depends on.
        UrlRecorder recorder;
        p.find<QPushButton>(QStringLiteral("btViewNMEAClients"))->click();
        p.window->openUsersMap(true);
        QVERIFY(recorder.opened.isEmpty());
    }
    // Two attempts were made, one by the button and one by the direct call, and each must leave
    // its own note.
    const QList<ConsoleEntry> notes = p.entries(kMapsOff);
    QCOMPARE(notes.size(), 2);
    for (const ConsoleEntry &e : notes)
        QCOMPARE(e.level, 4);

    // With the web interface on but no desktop browser to take the page,
    // the failure is told, naming the page.
    p.server()->webSettings().setWebApiState(true);
    p.window->openUsersMap(false);
    const QList<ConsoleEntry> failed = p.entries(QStringLiteral("could not be opened"));
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.first().text.contains(QLatin1String("Users map")));
    QCOMPARE(failed.first().level, 4);
}

void TestMapsHelp::helpPages()
{
    const struct {
        const char *site;
        const char *base;
    } cases[] = {
        {"", nullptr},
        {"http://help.example.test", nullptr},
        {"https://help.example.test", "https://help.example.test"},
        {"https://help.example.test/", "https://help.example.test"},
    };
    for (const auto &c : cases) {
        WindowRig p;
        QVERIFY(p.open({{QStringLiteral("Misc/helpSiteUrl"), QLatin1String(c.site)}}));
        UrlRecorder recorder;
        QMenu *help = p.menu(QStringLiteral("Help"));
        QAction *online = WindowRig::entry(help, QStringLiteral("Online Help"));
        // The entry must be enabled even in the rows without a usable site, so the refusal is
        // tested by triggering it.
        QVERIFY(online && online->isEnabled());
        online->trigger();
        p.find<QToolButton>(QStringLiteral("tbAVL_Web"))->click();
        p.find<QToolButton>(QStringLiteral("tbNEAR_Web"))->click();
        QStringList opened;
        for (const QUrl &u : recorder.opened)
            opened << u.toString();
        // For a null base this is simply an empty string, which the null check below leaves
        // unused.
        const QString base = QLatin1String(c.base);
        const QStringList expected = c.base ? QStringList{base + QStringLiteral("/kb/"),
                                                          base + QStringLiteral("/kb/knowledge-base/the-avl-tab/"),
                                                          base + QStringLiteral("/kb/article-categories/nearest-caster/")}
                                            : QStringList();
        // Comparing whole lists checks number, order and addresses together, and for a refused
        // site that the list is empty.
        QCOMPARE(opened, expected);
    }
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestMapsHelp)
#include "tst_mapshelp.moc"
