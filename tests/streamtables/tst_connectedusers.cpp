// The Connected Users window on a caster in this process: one NTRIP server
// pushing PUSH1 and 29 rovers on it over 127.0.0.1, some of them sending
// $GPGGA sentences.
#include "inbound/support/inboundrig.h"

#include "caster/server/serveraccountshost.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/streamslot.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/upkeep/statusreports.h"
#include "services/theservercontrol.h"
#include "streams/processstream.h"
#include "streams/streamreport.h"
#include "ui/userslistdialog.h"
#include "web/reports.h"
#include "web/userlocationpages.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>

using namespace inbound;

namespace {

const QString kUserPassword = QStringLiteral("PW");

QByteArray gga(const QByteArray &body)
{
    quint8 sum = 0;
    for (char ch : body)
        sum ^= quint8(ch);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

} // namespace

class TestConnectedUsers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsStatusAndSwitches();
    void sortingByAgePutsRowsWithoutGgaFirst();
    void pauseCountsOnTheClock();
    void nonActiveAccounts();
    void menuTexts();
    void disconnectAndCopies();
    void reportsOfARow();
    void geometryIsKept();
    void countsAreOfLiveConnections();
    void usersLeaveTheBasesOut_data();
    void usersLeaveTheBasesOut();

private:
    QTcpSocket *rover(const QByteArray &auth = QByteArray(), int listener = 0);
    int rowOfUser(const QString &name) const;
    void populate() { m_dialog->populateTable(); }

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<UsersListDialog> m_dialog;
    QTcpSocket *m_source = nullptr;
    QList<QTcpSocket *> m_withGga;
};

void TestConnectedUsers::initTestCase()
{
    setUpProgram(m_home, m_data);
}

QTcpSocket *TestConnectedUsers::rover(const QByteArray &auth, int listener)
{
    QTcpSocket *s = m_rig->connect(listener);
    if (!s)
        return nullptr;
    QByteArray request = "GET /PUSH1 HTTP/1.0\r\nUser-Agent: NTRIP rovertest\r\n";
    if (!auth.isEmpty())
        request += "Authorization: Basic " + auth + "\r\n";
    if (Rig::exchange(s, request + "\r\n", 12) != "ICY 200 OK\r\n")
        return nullptr;
    return s;
}

void TestConnectedUsers::init()
{
    m_rig.reset(new Rig(true));
    m_rig->server->setAccountStore(m_rig->store.data());
    m_rig->server->stores().openReservations();
    m_rig->server->settings().setPushInPassword(kUserPassword, true);
    QVERIFY(m_rig->start());
    m_source = m_rig->connect();
    QVERIFY(m_source);
    QCOMPARE(Rig::exchange(m_source, "SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\n\r\n", 12),
             QByteArray("ICY 200 OK\r\n"));
    m_source->write("data");
    QVERIFY(QTest::qWaitFor(
        [&]() { return m_rig->server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn) == 1; }, 5000));
    m_withGga.clear();
    // One rover of a registered account, 28 anonymous ones; every fourth sends $GPGGA.
    QVERIFY(rover(Rig::basic(QStringLiteral("other"), QStringLiteral("secret9"))));
    for (int i = 0; i < 28; ++i) {
        QTcpSocket *s = rover();
        QVERIFY(s);
        if (i % 4 == 0) {
            s->write(gga("GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
            s->flush();
            m_withGga << s;
        }
    }
    QVERIFY(QTest::qWaitFor([&]() { return m_rig->server->clients().entryCount() == 30; }, 5000));
    QTest::qWait(100);
    m_dialog.reset(new UsersListDialog);
    m_dialog->setUp(m_rig->server.data(), &m_rig->console, nullptr);
    m_dialog->show();
}

void TestConnectedUsers::cleanup()
{
    m_dialog.reset();
    m_rig.reset();
}

int TestConnectedUsers::rowOfUser(const QString &name) const
{
    QTableWidget *t = m_dialog->table();
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, UsersListDialog::ColUser) && t->item(r, UsersListDialog::ColUser)->text() == name)
            return r;
    return -1;
}

void TestConnectedUsers::rowsStatusAndSwitches()
{
    populate();
    QTableWidget *t = m_dialog->table();
    QCOMPARE(t->rowCount(), 30);
    QCOMPARE(m_dialog->statusLabel()->text(), QStringLiteral("(30 entries, Users:29, PI Bases:1)"));
    QVERIFY(t->isColumnHidden(UsersListDialog::ColPtr));
    // Every listener has its entry behind " Show All".
    QCOMPARE(m_dialog->casterSelector()->count(), 1 + TheServer::kListenerCount);
    QVERIFY(rowOfUser(QStringLiteral("other")) >= 0);

    // Terse hides seven columns, and shows them again.
    m_dialog->onTerseClicked(true);
    int hidden = 0;
    for (int c = 1; c < UsersListDialog::ColumnCount; ++c)
        hidden += t->isColumnHidden(c) ? 1 : 0;
    QCOMPARE(hidden, 7);
    m_dialog->onTerseClicked(false);
    for (int c = 1; c < UsersListDialog::ColumnCount; ++c)
        QVERIFY(!t->isColumnHidden(c));

    // Skip PUSH-Ins hides the source's row; it still counts.
    m_dialog->onHidePUSHinClicked(true);
    int visible = 0;
    for (int r = 0; r < t->rowCount(); ++r)
        visible += t->isRowHidden(r) ? 0 : 1;
    QCOMPARE(visible, 29);
    QCOMPARE(m_dialog->statusLabel()->text(), QStringLiteral("(30 entries, Users:29, PI Bases:1)"));
}

void TestConnectedUsers::sortingByAgePutsRowsWithoutGgaFirst()
{
    QVERIFY(QTest::qWaitFor(
        [&]() {
            int n = 0;
            for (int i = 0; i < m_rig->server->clients().entryCount(); ++i)
                if (auto *c = qobject_cast<aClient *>(m_rig->server->clients().clientAt(i)))
                    n += c->nmeaCount() > 0 ? 1 : 0;
            return n == m_withGga.size();
        },
        5000));
    populate();
    QTableWidget *t = m_dialog->table();
    t->sortItems(UsersListDialog::ColNmeaAge, Qt::AscendingOrder);
    QCOMPARE(t->item(0, UsersListDialog::ColNmeaAge)->text(), QStringLiteral("-"));
    const QString last = t->item(t->rowCount() - 1, UsersListDialog::ColNmeaAge)->text();
    QVERIFY2(last != QLatin1String("-"), qPrintable(last));
    QVERIFY(t->item(t->rowCount() - 1, UsersListDialog::ColLastGga)->text().startsWith(QLatin1String("$GPGGA")));
}

void TestConnectedUsers::pauseCountsOnTheClock()
{
    populate();
    m_dialog->pauseTheTable();
    QCOMPARE(m_dialog->pauseButton()->text(), QStringLiteral("Paused"));
    for (int tick = 0; tick < 2; ++tick) {
        m_rig->clock.advanceMs(5000);
        m_dialog->onTimerTimeout();
    }
    QCOMPARE(m_dialog->pauseButton()->text(), QStringLiteral("Paused (10s)"));
    QCOMPARE(m_dialog->statusLabel()->text(), QStringLiteral("Paused..."));
    QCOMPARE(m_dialog->table()->rowCount(), 30);
    m_dialog->onReloadButtonClicked();
    QCOMPARE(m_dialog->pauseButton()->text(), QStringLiteral("Pause"));
}

void TestConnectedUsers::nonActiveAccounts()
{
    m_dialog->onShowNonActiveClicked(true);
    // "user" never connected; "other" has a live row and is not repeated.
    const int r = rowOfUser(QStringLiteral("user"));
    QVERIFY(r >= 0);
    QCOMPARE(m_dialog->table()->item(r, UsersListDialog::ColBase)->text(), QStringLiteral("none"));
    QCOMPARE(m_dialog->table()->item(r, UsersListDialog::ColDuration)->text(), QStringLiteral("Offline"));
    int others = 0;
    for (int row = 0; row < m_dialog->table()->rowCount(); ++row)
        others += m_dialog->table()->item(row, UsersListDialog::ColUser)->text() == QLatin1String("other") ? 1 : 0;
    QCOMPARE(others, 1);
}

void TestConnectedUsers::menuTexts()
{
    m_dialog->onShowNonActiveClicked(true);
    QTableWidget *t = m_dialog->table();
    auto menuFor = [&](int row) {
        t->selectRow(row);
        m_dialog->prepareContextMenu();
    };
    auto text = [&](int i) { return m_dialog->menuAction(i)->text(); };
    int source = -1, plain = -1;
    for (int r = 0; r < t->rowCount(); ++r) {
        aClient *c = m_dialog->clientOfItem(t->item(r, 0));
        if (c && c->isPushInSource())
            source = r;
        else if (c && c->nmeaCount() == 0 && plain < 0)
            plain = r;
    }
    QVERIFY(source >= 0 && plain >= 0);

    menuFor(source);
    QVERIFY2(text(0).startsWith(QLatin1String("Disconnect Base: PUSH1 [")), qPrintable(text(0)));
    QCOMPARE(text(1), QStringLiteral("Edit Push-In [PUSH1]"));

    menuFor(plain);
    QVERIFY2(text(0).startsWith(QLatin1String("Disconnect User: ")), qPrintable(text(0)));
    QCOMPARE(text(10), QStringLiteral("NMEA Plot (none available)"));
    QVERIFY(!m_dialog->menuAction(10)->isEnabled());

    menuFor(rowOfUser(QStringLiteral("user")));
    QCOMPARE(text(0), QStringLiteral("Not Connected"));
    QVERIFY(!m_dialog->menuAction(0)->isEnabled());
    QVERIFY(m_dialog->menuAction(1)->isEnabled());
    QCOMPARE(text(2), QStringLiteral("Ban IP"));
    QVERIFY(!m_dialog->menuAction(2)->isEnabled());
}

void TestConnectedUsers::disconnectAndCopies()
{
    populate();
    QTableWidget *t = m_dialog->table();
    const int r = rowOfUser(QStringLiteral("other"));
    QVERIFY(r >= 0);
    t->selectRow(r);
    m_dialog->prepareContextMenu();
    aClient *c = m_dialog->selectedClient();
    QVERIFY(c);
    m_dialog->onCopyIP2ClipBdTriggered();
    QCOMPARE(QApplication::clipboard()->text(), c->mountPt().ipPortText(false));
    m_dialog->onCopyMpt2ClipBdTriggered();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("PUSH1"));

    // The peer's socket closes; the row stays until the next refresh.
    QTcpSocket *peer = nullptr;
    for (QTcpSocket *s : m_rig->sockets)
        if (s->localPort() == c->mountPt().port())
            peer = s;
    QVERIFY(peer);
    m_dialog->onDisconnectActionTriggered();
    QVERIFY(QTest::qWaitFor([&]() { return peer->state() == QAbstractSocket::UnconnectedState; }, 5000));
    QCOMPARE(t->rowCount(), 30);
    QVERIFY(m_rig->transcript().contains(QLatin1String("has been manually disconnected")));

    // Again from a new menu on the same row: the connection is gone.
    t->selectRow(r);
    m_dialog->prepareContextMenu();
    QCOMPARE(m_dialog->menuAction(0)->text(), QStringLiteral("Not Connected"));
    populate();
    QCOMPARE(t->rowCount(), 29);

    // A connection that goes while its menu is open: not found, logged.
    int any = -1;
    for (int row = 0; row < t->rowCount() && any < 0; ++row) {
        aClient *x = m_dialog->clientOfItem(t->item(row, 0));
        if (x && !x->isPushInSource())
            any = row;
    }
    t->selectRow(any);
    m_dialog->prepareContextMenu();
    aClient *gone = m_dialog->selectedClient();
    QVERIFY(gone);
    m_rig->server->clients().RemoveClient(gone, true);
    QVERIFY(QTest::qWaitFor([&]() { return !m_dialog->selectedClient(); }, 5000));
    m_dialog->onDisconnectActionTriggered();
    QVERIFY(m_rig->transcript().contains(QLatin1String("was not found to disconnect it")));
    // No console entry holds the account's password, plain or coded.
    const QString transcript = m_rig->transcript();
    QVERIFY(!transcript.contains(QLatin1String("secret9")));
    QVERIFY(!transcript.contains(QString::fromLatin1(QByteArray("secret9").toBase64())));
}

void TestConnectedUsers::reportsOfARow()
{
    m_dialog->onShowNonActiveClicked(true);
    QTableWidget *t = m_dialog->table();
    t->selectRow(rowOfUser(QStringLiteral("other")));
    m_dialog->prepareContextMenu();
    // Without a document viewer the reports are off and say why.
    for (int i : {7, 8, 9})
        QVERIFY(!m_dialog->menuAction(i)->isEnabled() && !m_dialog->menuAction(i)->toolTip().isEmpty());

    QStringList opened, shown;
    UsersListDialog::ReportHooks hooks;
    hooks.openReport = [&](const QString &name, const QString &item) { opened << name + QLatin1Char('|') + item; };
    hooks.wrapPage = [](const QString &title, const QString &body) { return QStringLiteral("<h2>%1</h2>%2").arg(title, body); };
    hooks.showFile = [&](const QString &tab, const QString &path) { shown << tab << path; };
    Reports web(m_rig->server.data());
    hooks.saveUserReport = [&](aClient *rover) { return UserLocationPages::saveConnectedUserReport(&web, rover, nullptr); };
    m_dialog->setReportHooks(hooks);
    m_dialog->prepareContextMenu();
    for (int i : {7, 8, 9})
        QVERIFY(m_dialog->menuAction(i)->isEnabled());
    m_dialog->onShowBaseTriggered();
    m_dialog->onShowIPtriggered();
    m_dialog->onIPreportButtonClicked();
    QCOMPARE(opened, QStringList({"base_entry|PUSH1", "ip_entry|127.0.0.1", "IP_List|"}));

    // The user report of a connected account, as the web shows it to the
    // operator, and the account's report of an account row that is not
    // connected: written owner-only into the pages folder.
    const QString pages = m_rig->server->accountsHost().reportPagesPath();
    QDir().mkpath(pages);
    m_dialog->onShowUserTriggered();
    t->selectRow(rowOfUser(QStringLiteral("user")));
    m_dialog->prepareContextMenu();
    QVERIFY(!m_dialog->menuAction(8)->isEnabled() && !m_dialog->menuAction(9)->isEnabled());
    m_dialog->onShowUserTriggered();
    QVERIFY2(shown.size() == 4, qPrintable(shown.join(QLatin1Char(0x2c)) + m_rig->transcript().section(QStringLiteral("User Account"), 1, 2)));
    QCOMPARE(shown.at(1), pages + QStringLiteral("/User_other.html"));
    QCOMPARE(shown.at(3), pages + QStringLiteral("/User_user_Report.html"));
    QFile saved(shown.at(1));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray userReport = saved.readAll();
    QVERIFY2(userReport.contains("Connected User Report: <font color=blue>other</font>")
                 && userReport.contains("/VESK::USERREPORT\""),
             userReport.constData());
    QCOMPARE(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QFile file(shown.at(3));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("<h2>user</h2>"));
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // A report that cannot be written is an entry, and nothing is shown.
    QVERIFY(QDir(pages).removeRecursively());
    QFile blocker(pages);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_dialog->onShowUserTriggered();
    QCOMPARE(shown.size(), 4);
    QVERIFY(m_rig->transcript().contains(QLatin1String("could not be written")));
    QFile::remove(pages);
}

void TestConnectedUsers::geometryIsKept()
{
    m_dialog->resize(1000, 620);
    m_dialog->hide();
    QVERIFY(!m_rig->server->settings().geometry(QStringLiteral("activeUsersGeometry")).isEmpty());
    UsersListDialog again;
    again.setUp(m_rig->server.data(), &m_rig->console, nullptr);
    again.restoreStoredGeometry();
    QCOMPARE(again.size(), QSize(1000, 620));
}

// The figures of current connections: the station page counts the rovers,
// never the base that pushes; one that left is no longer counted, also
// before the sweep; the caster's total is its listeners' counts added; the
// status bar says whether stream data goes out.
void TestConnectedUsers::countsAreOfLiveConnections()
{
    ClientRegistry &clients = m_rig->server->clients();
    StreamSlot *slot = m_rig->server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushIn).value(0);
    QVERIFY(slot);
    auto *stream = dynamic_cast<ProcessStream *>(slot->processStream());
    QVERIFY(stream);
    const auto users = [&]() {
        const QString page = stream->report().getStationReport(nullptr, true, true, false);
        const QString label = QStringLiteral("Connected&nbsp;Users:&nbsp;&nbsp; <b>");
        const int at = page.indexOf(label);
        return at < 0 ? 0 : page.mid(at + label.size()).section(QLatin1Char('<'), 0, 0).toInt();
    };
    // Two more rovers on the second listener.
    QVERIFY(m_rig->start(1));
    QVERIFY(rover(QByteArray(), 1));
    QVERIFY(rover(QByteArray(), 1));
    // All, then each listener's: the base and 29 rovers on the first, the
    // others on the second, none on the rest.
    const auto listeners = [&]() {
        QList<int> n;
        for (int i = -1; i < TheServer::kListenerCount; ++i)
            n << clients.clientCount(i);
        return n;
    };
    const auto figures = [](QList<int> n) {
        while (n.size() < TheServer::kListenerCount + 1)
            n << 0;
        return n;
    };
    QCOMPARE(listeners(), figures({32, 30, 2}));
    QCOMPARE(users(), 31);
    QCOMPARE(clients.userCount(), 31);

    // Stream data reaches the rovers: the bar says so, and no longer once
    // nothing went out for 10 s.
    m_source->write("more data");
    m_source->flush();
    QVERIFY(QTest::qWaitFor([&]() { return clients.deliveredWithin(0); }, 5000));
    m_rig->clock.advanceMs(400);
    QString bar = m_rig->server->labels().updateStatusBarMessage();
    QVERIFY2(bar.contains(QLatin1String("with 32 Client Connections, sending Base Station data")), qPrintable(bar));
    m_rig->clock.advanceMs(StatusLabels::kDeliveryRecentMs + 1);
    bar = m_rig->server->labels().updateStatusBarMessage();
    QVERIFY2(bar.contains(QLatin1String("with 32 Client Connections, have no Base Station data to send")), qPrintable(bar));

    // A rover leaves: gone from every count before the sweep takes it.
    m_withGga.first()->abort();
    QVERIFY(QTest::qWaitFor([&]() { return clients.clientCount(-1) == 31; }, 5000));
    QCOMPARE(users(), 30);
    QCOMPARE(clients.userCountForMountPt(QStringLiteral("PUSH1")), 30);
    QCOMPARE(listeners(), figures({31, 29, 2}));
    QCOMPARE(clients.userCount(), 30);

    // Only the base is left: no user on its page.
    for (QTcpSocket *s : qAsConst(m_rig->sockets)) {
        if (s != m_source)
            s->abort();
    }
    QVERIFY(QTest::qWaitFor([&]() { return clients.clientCount(-1) == 1; }, 5000));
    QCOMPARE(listeners(), figures({1, 1}));
    QCOMPARE(clients.userCount(), 0);
    QCOMPARE(users(), 0);
    QVERIFY(!stream->report().getStationReport(nullptr, true, true, false).contains(QLatin1String("Connected&nbsp;Users")));
}

void TestConnectedUsers::usersLeaveTheBasesOut_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("anonymousStay");
    QTest::addColumn<int>("users");
    QTest::addColumn<QString>("summary");
    QTest::newRow("open caster, 28 rovers without an account")
        << true << true << 29
        << "There are <font color=blue><b>28</b></font> anonymous users/clients connected at this time.";
    QTest::newRow("closed caster, only the registered rover")
        << false << false << 1 << "&nbsp;&nbsp;&nbsp;none";
    QTest::newRow("closed caster, 28 rovers without an account")
        << false << true << 29
        << "There are <font color=blue><b>29</b></font> users/clients conected at this time, <font color=blue><b><u>28"
           "</u></b></font> are anonymous users.";
}

// The users the reports and the Exit box give are the rovers: the base
// pushing in is no user and no anonymous one, on an open or a closed caster.
void TestConnectedUsers::usersLeaveTheBasesOut()
{
    QFETCH(bool, open);
    QFETCH(bool, anonymousStay);
    QFETCH(int, users);
    QFETCH(QString, summary);
    ClientRegistry &clients = m_rig->server->clients();
    if (!anonymousStay) {
        for (QTcpSocket *s : qAsConst(m_rig->sockets)) {
            if (s != m_source && s != m_rig->sockets.value(1))
                s->abort();
        }
        QVERIFY(QTest::qWaitFor([&]() { return clients.clientCount(-1) == 2; }, 5000));
    }
    UserAccountOptions o = m_rig->store->options();
    o.anonymousUser = open;
    m_rig->store->setOptions(o);
    QCOMPARE(clients.userCount(), users);
    QCOMPARE(clients.clientCount(-1), users + 1);
    QCOMPARE(m_rig->server->reports().anonymousUsersSummaryHtml(), summary);
    TheServerControl control(m_rig->server.data());
    QCOMPARE(control.usage().users, users);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestConnectedUsers)
#include "tst_connectedusers.moc"
