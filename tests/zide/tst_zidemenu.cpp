// The program as it is assembled: the Raw TCP tab's stream menu opens the
// ZIDE dialogs for a running raw TCP stream fed over 127.0.0.1, and what the
// operator applies is running in the stream and stored in the slot's group
// of the settings file.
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
#include "ui/rtcmviewer.h"
#include "ui/streamtables.h"
#include "ui/zidefilterdialog.h"
#include "ui/zidemaindialog.h"
#include "ui/zidetransmaindialog.h"
#include "ui/zidetransstationdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QGroupBox>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// Runs the assembled application from the Raw TCP table down to its settings. initTestCase writes
// an INI file that defines one raw TCP slot; the test then opens CasterApp and MainWindow on it,
// feeds RTCM 3 frames through a local socket and calls the table's menu handlers directly. The
// filter and translation changes are each checked twice, in the running ProcessStream and in the
// slot's RawTcp/0 keys. The settings have to be written before the application opens, and the
// directory, port and manual clock are shared through members.
class TestZideMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void menuOpensTheDialogsAndChangesAreStored();

private:
    // Needs m_dir, so it may be called only after initTestCase has set it. The application gets
    // the address of m_clock, which lets the test move its time by hand.
    ShellOptions options();
    // Makes the stream's column current in the Raw TCP tab.
    static RawTcpTable *tableAt(MainWindow &w, const QString &name);

    // Owns the directory tree that holds m_dir and deletes it when the test object is destroyed.
    QTemporaryDir m_tmp;
    QString m_dir;
    ManualClock m_clock;
    // Stays 0 when no free port was found, which initTestCase treats as a failure.
    quint16 m_port = 0;
};

ShellOptions TestZideMenu::options()
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = false;
    o.clock = &m_clock;
    return o;
}

void TestZideMenu::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    // Below the kernel's range for outgoing connections (see freePort()).
    m_port = freePort();
    QVERIFY(m_port);
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    // The general autostart switches are turned off, while the slot below carries its own started
    // flag. The test relies on that slot listening once app.start() has returned.
    s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
    for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s.setValue(QLatin1String(key), false);
    s.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("ZBOX"));
    s.setValue(QStringLiteral("RawTcp/0/port"), m_port);
    s.setValue(QStringLiteral("RawTcp/0/parsing"), true);
    s.setValue(QStringLiteral("RawTcp/0/started"), true);
    s.sync();
}

// Goes through the window's stream tables, skips those of another type and refreshes each raw
// table before searching its mount point row. The menu handlers called later take no stream
// argument, so the current column has to be set here. Returns null when no column carries the
// name.
RawTcpTable *TestZideMenu::tableAt(MainWindow &w, const QString &name)
{
    for (StreamTable *t : w.streamTables()) {
        auto *raw = qobject_cast<RawTcpTable *>(t);
        if (!raw)
            continue;
        raw->updateTable();
        for (int c = 0; c < raw->columnCount(); ++c) {
            // A cell that was never filled has no item, so the pointer is tested before its text
            // is read.
            if (raw->item(RawTcpTable::RowMountPt, c) && raw->item(RawTcpTable::RowMountPt, c)->text() == name) {
                raw->setCurrentCell(0, c);
                return raw;
            }
        }
    }
    return nullptr;
}

void TestZideMenu::menuOpensTheDialogsAndChangesAreStored()
{
    // The window is declared after the application it points to, so it is destroyed first.
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    // Index 0 is the slot configured by the RawTcp/0 keys.
    auto *slot = dynamic_cast<RawTcpServer *>(
        app.server()->slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, 0));
    QVERIFY(slot && slot->isListening());

    // A base sends RTCM 3 epochs until its stream has been analysed.
    QTcpSocket src;
    src.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(src.waitForConnected(5000));
    Rtcm3TestEncoder encoder;
    const QList<int> types = {1004, 1005, 1012};
    int second = 0;
    // Sends the three frames of one epoch in a single write and then moves the manual clock on by
    // 1000 ms, so the caster's time keeps pace with the epoch seconds.
    auto sendEpoch = [&]() {
        encoder.setEpoch(second++);
        QByteArray bytes;
        for (int t : types)
            bytes += encoder.frame(t, 0);
        src.write(bytes);
        src.flush();
        m_clock.advanceMs(1000);
    };
    // The comma expression sends another epoch on every poll, so data keeps coming until analysis
    // ends or 20 s pass. The stream pointer is tested first because it may still be null early on.
    QTRY_VERIFY_WITH_TIMEOUT((sendEpoch(), slot->getProcessStream() && slot->getProcessStream()->isRtcm3()
                                                && !slot->getProcessStream()->isInAnalysis()),
                             20000);
    ProcessStream *stream = slot->getProcessStream();

    // Filter: 1005 off the stream, stored in the slot's group.
    RawTcpTable *table = tableAt(w, QStringLiteral("ZBOX"));
    QVERIFY(table);
    table->onFilterActionTriggered();
    auto *filter = w.findChild<ZideFilterDialog *>();
    QVERIFY(filter && filter->isVisible());
    filter->updateTable();
    filter->filterStateClicked(1005);
    // The selected types and the on/off state are separate settings: the click picks 1005, this
    // box switches the filter on, and both keys are checked below.
    filter->findChild<QGroupBox *>(QStringLiteral("gbSelection"))->setChecked(true);
    filter->accept();
    QCOMPARE(stream->zide().getZideFilterList(), QList<int>({1005}));
    QVERIFY(stream->zide().isZideFilterActive());
    {
        QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("RawTcp/0/zide_Filter")).toString(), QStringLiteral("1005"));
        QCOMPARE(s.value(QStringLiteral("RawTcp/0/zide_FilterActive")).toBool(), true);
    }

    // Translate: the STATION set-up behind its Setup button removes the
    // three descriptor messages; running and stored.
    table->onTranslateActionTriggered();
    ZideTransMainDialog *trans = nullptr;
    // A hidden instance could also be a child of the window, so only a visible one is accepted.
    for (ZideTransMainDialog *d : w.findChildren<ZideTransMainDialog *>())
        if (d->isVisible())
            trans = d;
    QVERIFY(trans);
    trans->findChild<QCheckBox *>(QStringLiteral("chk_MasterOnOff"))->click();
    trans->findChild<QPushButton *>(QStringLiteral("setup_1"))->click();
    auto *station = qobject_cast<ZideTransStationDialog *>(trans->setUpDialog());
    QVERIFY(station && station->isVisible());
    // Three steps carry the change: this marks the messages F, btSave closes the set-up, and
    // accept() on the translations dialog ends the whole edit.
    station->findChild<QPushButton *>(QStringLiteral("bt_RemoveAll"))->click();
    station->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
    trans->accept();
    QVERIFY(stream->zide().isZideTransActive());
    // Only the start is compared, because the descriptor fields that follow are not under test.
    QVERIFY(stream->zide().transSettingFor(QStringLiteral("STATION"))
                .startsWith(QLatin1String("STATION, Active:Y, MT1007:F, MT1008:F, MT1033:F, ")));
    QVERIFY(stream->rtcm3Decoder().getFilter1033());
    {
        QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        QVERIFY(s.value(QStringLiteral("RawTcp/0/zide_Trans")).toString().contains(QLatin1String("MT1033:F")));
        QCOMPARE(s.value(QStringLiteral("RawTcp/0/zide_TransActive")).toBool(), true);
    }

    // View Settings: the stream's overview, with the filter it now runs.
    table->onPFATviewActionTriggered();
    auto *overview = qobject_cast<ZideMainDialog *>(stream->zide().getZideMainDialog());
    QVERIFY(overview && overview->isVisible());
    QCOMPARE(overview->windowTitle(), QStringLiteral("P.F.A.T. Settings for: ZBOX stream"));
    QCOMPARE(overview->labelText(QStringLiteral("lbFilter_topHigh")), QStringLiteral("<b>Active<br>Filters</b>"));

    // The RTCM viewer takes the chosen stream: its messages are forwarded.
    QVERIFY(!stream->dataLog().isShowingInRtcmViewer());
    table->onShowRtcmViewerActionTriggered();
    QVERIFY(stream->dataLog().isShowingInRtcmViewer());
    QVERIFY(w.rtcmViewer() && w.rtcmViewer()->isVisible());
    app.shutDown();
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestZideMenu)
#include "tst_zidemenu.moc"
