// The program as it is assembled: a raw TCP slot saved as started comes back
// listening at start-up and publishes its source; the Tools menu opens the
// dialog that creates a new slot.
#include "common/testkit.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "services/casterapp.h"
#include "ui/mainwindow.h"
#include "ui/rawtcpsettingsdialog.h"
#include "ui/reservationlistview.h"

#include <QLineEdit>

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class TestRawTcpProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void savedStartedSlotListensAndPublishes();
    void setUpMenuOpensNewSlotDialog();

private:
    ShellOptions options(bool headless);

    QTemporaryDir m_tmp;
    QString m_dir;
    ManualClock m_clock;
    quint16 m_port = 0;
};

ShellOptions TestRawTcpProgram::options(bool headless)
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = headless;
    o.clock = &m_clock;
    return o;
}

void TestRawTcpProgram::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    // Below the kernel's range for outgoing connections (see freePort()).
    m_port = freePort();
    QVERIFY(m_port);
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
    for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s.setValue(QLatin1String(key), false);
    s.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("OLDBOX"));
    s.setValue(QStringLiteral("RawTcp/0/port"), m_port);
    s.setValue(QStringLiteral("RawTcp/0/parsing"), false);
    s.setValue(QStringLiteral("RawTcp/0/started"), true);
    s.sync();
}

void TestRawTcpProgram::savedStartedSlotListensAndPublishes()
{
    CasterApp app(options(true));
    QVERIFY(app.open());
    app.start();
    auto *slot = dynamic_cast<RawTcpServer *>(
        app.server()->slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, 0));
    QVERIFY(slot);
    QVERIFY(slot->isListening());
    QCOMPARE(slot->serverPort(), m_port);
    QTcpSocket src;
    src.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(src.waitForConnected(5000));
    QTRY_VERIFY(app.server()->casterTable()->indexOfMountPt(QStringLiteral("OLDBOX"), true, false) >= 0);
    src.write("bare bytes");
    QByteArray reply;
    QTRY_VERIFY((reply += src.readAll()).size() >= 12);
    QCOMPARE(reply, QByteArray("ICY 200 OK\r\n"));
    app.shutDown();
    QVERIFY(!slot->isListening());
}

void TestRawTcpProgram::setUpMenuOpensNewSlotDialog()
{
    CasterApp app(options(false));
    MainWindow w(&app);
    QVERIFY(app.open());
    // The reservations tab's list is the store's, with its two actions.
    QVERIFY(w.reservationView());
    QVERIFY(w.findChild<QAction *>(QStringLiteral("actionRemoveReservation")));
    QVERIFY(w.findChild<QAction *>(QStringLiteral("actionReservationSummary")));
    // The SetUp menu's entry is made each time the menu opens.
    emit w.setupMenu()->aboutToShow();
    auto *action = w.findChild<QAction *>(QStringLiteral("actionNewRawTcp"));
    QVERIFY(action);
    QString proposed;
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &proposed]() {
        if (auto *d = qobject_cast<RawTcpSettingsDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            proposed = d->portEdit()->text();
            d->reject();
        }
    });
    poll->start(20);
    action->trigger();
    // The saved slot holds 3000's successor only when it is on 3000.
    QVERIFY(!proposed.isEmpty());
    QCOMPARE(proposed, m_port == 3000 ? QStringLiteral("3001") : QStringLiteral("3000"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestRawTcpProgram)
#include "tst_rawtcpprogram.moc"
