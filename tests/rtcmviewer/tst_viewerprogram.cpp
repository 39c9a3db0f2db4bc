// The program as it is assembled, with its main window: Debian's str2str
// pushes a file of RTCM 3 epochs into a raw TCP slot over 127.0.0.1, the
// operator opens the stream from the Raw TCP tab's stream menu, and the viewer
// shows the stream's messages decoded, one table per message type.
#include "common/testkit.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "services/casterapp.h"
#include "streams/processstream.h"
#include "support/rtcm3testencoder.h"
#include "ui/mainwindow.h"
#include "ui/streamtables.h"
#include "ui/rtcmtableview.h"
#include "ui/rtcmviewer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestViewerProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void str2strStreamShowsDecodedInTheViewer();

private:
    ShellOptions options();

    QTemporaryDir m_tmp;
    QString m_dir;
    QString m_fixture;
    ManualClock m_clock;
    quint16 m_port = 0;
};

ShellOptions TestViewerProgram::options()
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = false;
    o.clock = &m_clock;
    return o;
}

void TestViewerProgram::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty())
        QSKIP("str2str is not installed");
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
    s.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("ZBOX"));
    s.setValue(QStringLiteral("RawTcp/0/port"), m_port);
    s.setValue(QStringLiteral("RawTcp/0/parsing"), true);
    s.setValue(QStringLiteral("RawTcp/0/started"), true);
    s.sync();

    // A base's recording: each epoch its GPS observations (more follow),
    // the station, then its GLONASS observations closing the epoch.
    Rtcm3TestEncoder encoder;
    QByteArray bytes;
    for (int second = 0; second < 30; ++second) {
        encoder.setEpoch(second);
        bytes += encoder.frame(1004, 1) + encoder.frame(1005, 0) + encoder.frame(1012, 0);
    }
    m_fixture = m_tmp.filePath(QStringLiteral("base.rtcm3"));
    QFile f(m_fixture);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
}

void TestViewerProgram::str2strStreamShowsDecodedInTheViewer()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *slot = dynamic_cast<RawTcpServer *>(
        app.server()->slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, 0));
    QVERIFY(slot && slot->isListening());

    // str2str relays its standard input to the slot over one connection, so
    // the recording can be played once for the stream's analysis and again
    // once the viewer watches it.
    QFile file(m_fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray recording = file.readAll();
    QProcess source;
    source.start(QStringLiteral("str2str"), {"-out", QStringLiteral("tcpcli://127.0.0.1:%1").arg(m_port)});
    QVERIFY(source.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(slot->isConnected(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT((source.write(recording), m_clock.advanceMs(1000),
                              slot->getProcessStream() && slot->getProcessStream()->isRtcm3()
                                  && !slot->getProcessStream()->isInAnalysis()),
                             20000);
    // Let the copies still on their way arrive before the viewer watches.
    ProcessStream *stream = slot->getProcessStream();
    QElapsedTimer quiet;
    quiet.start();
    for (quint64 seen = ~quint64(0); seen != stream->getBytesIn() && quiet.elapsed() < 15000;) {
        seen = stream->getBytesIn();
        QTest::qWait(300);
    }

    // The Raw TCP tab's menu entry "Show in RTCM3 viewer" on the stream.
    RawTcpTable *table = nullptr;
    for (StreamTable *t : w.streamTables())
        if (auto *raw = qobject_cast<RawTcpTable *>(t))
            table = raw;
    QVERIFY(table);
    table->updateTable();
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->item(RawTcpTable::RowMountPt, 0)->text(), QStringLiteral("ZBOX"));
    table->setCurrentCell(0, 0);
    table->updateStockMenuState(table->getZIDE());
    QAction *show = table->stockAction(QStringLiteral("Show in RTCM3 viewer"));
    QVERIFY(show && show->isEnabled());
    show->trigger();

    Rtcm3Viewer *viewer = w.rtcmViewer();
    QVERIFY(viewer && viewer->isVisible());
    QCOMPARE(viewer->tabs()->count(), 1);
    Rtcm3ToolboxView *page = viewer->tabs()->page(QStringLiteral("ZBOX"));
    QVERIFY(page);
    QCOMPARE(viewer->tabs()->pageAt(0), page);

    // Played once more while the viewer watches: every epoch arrives, and as
    // the recording ends with a whole epoch its last tables hold every
    // satellite (four GPS, three GLONASS) and the station's row.
    source.write(recording);
    Rtcm3TableView *tables = page->tableView();
    QTRY_COMPARE_WITH_TIMEOUT(tables->typeCount(1012), quint64(30), 15000);
    QCOMPARE(tables->shownTypes(), QList<int>({1004, 1005, 1012}));
    QCOMPARE(tables->typeCount(1004), quint64(30));
    QCOMPARE(tables->typeCount(1005), quint64(30));
    const QList<QPair<int, int>> rows = {{1004, 4}, {1005, 1}, {1012, 3}};
    for (const auto &r : rows) {
        QTableWidget *detail = tables->detailTable(r.first);
        QVERIFY2(detail && detail->rowCount() == r.second, qPrintable(QString::number(r.first)));
    }
    QCOMPARE(tables->detailTable(1004)->item(0, 0)->text(), QStringLiteral("G03"));
    QCOMPARE(tables->detailTable(1005)->item(0, 4)->text(), QStringLiteral("4331297.3480"));

    tables->expandAll(); // the operator opens every type's table
    if (!qEnvironmentVariableIsEmpty("VESK_SHOT_DIR"))
        QVERIFY(viewer->grab().save(qEnvironmentVariable("VESK_SHOT_DIR") + QStringLiteral("/rtcmviewer.png")));

    source.kill();
    source.waitForFinished(5000);
    app.shutDown();
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestViewerProgram)
#include "tst_viewerprogram.moc"
