// The summary panels: repeat counts instead of repeated lines, the quick
// down note, numbered anonymous clients, command labels and escaping.
#include "model/mountpt.h"
#include "foundation/clock.h"
#include "ui/consolesummaries.h"
#include "ui/docviewerpages.h"

#include <QPlainTextEdit>
#include <QtTest>

// Feeds mount points to the summary writer and reads back what it put in two real text edits, one
// for clients and one for streams. Before each test, init installs a clock that the test moves by
// hand and builds new panels and a new ConsoleSummaries, so no repeat count carries over from an
// earlier test. Tests make their mount points with stream() or client(), hand them to the note
// calls and compare the plain text of the panel. Because the clock stands still unless advanced,
// whole lines with their times can be compared exactly.
class TestConsoleSummaries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void repeatedFailuresGiveOneLine();
    void quickDownIsNotedUnderTheUpLine();
    void longerUpTimeGivesADownLine();
    void numberedClientsCountAsRepeats();
    void unnamedAndQuickClients();
    void commandLabels_data();
    void commandLabels();
    void summariesOffWritesNothingButBans();
    void namesAreEscaped();
    void viewerRequestsHiddenWithCommands();

private:
    MountPt *stream(const QString &name, int type = MountPtType::Relay);
    MountPt *client(const QString &name, const QString &user, const QString &ip = QStringLiteral("10.0.0.5"));
    // Reads plain text, so markup is gone and entities are decoded. An untouched panel gives a
    // list with one empty string, not an empty list, so tests for silence look at toPlainText()
    // instead.
    QStringList lines(const QPlainTextEdit &panel) const
    {
        return panel.toPlainText().split(QLatin1Char('\n'));
    }

    // Members are destroyed in reverse order, so the summaries go before the panels whose raw
    // pointers they were given, and the clock goes last.
    QScopedPointer<ManualClock> m_clock;
    QScopedPointer<QPlainTextEdit> m_clients;
    QScopedPointer<QPlainTextEdit> m_streams;
    QScopedPointer<ConsoleSummaries> m_summaries;
    // Parent of the mount points made by stream() and client(). Tests hold plain pointers to them,
    // which are good only until cleanup.
    QObject m_owner;
};

void TestConsoleSummaries::init()
{
    // 3 March 2021 is a Wednesday, which is why the expected lines read "Wed 14:05:07".
    m_clock.reset(new ManualClock(QDateTime(QDate(2021, 3, 3), QTime(14, 5, 7), Qt::UTC)));
    Clock::setInstance(m_clock.data());
    m_clients.reset(new QPlainTextEdit);
    m_streams.reset(new QPlainTextEdit);
    m_summaries.reset(new ConsoleSummaries);
    m_summaries->setPanels(m_clients.data(), m_streams.data());
}

void TestConsoleSummaries::cleanup()
{
    // Takes the clock out of global use while m_clock still holds it; the next init destroys the
    // old object when it resets the pointer.
    Clock::setInstance(nullptr);
    qDeleteAll(m_owner.children());
}

// The type decides the tag in front of the name: a relay is shown as "UP", a push-out stream as
// "UP->".
MountPt *TestConsoleSummaries::stream(const QString &name, int type)
{
    auto *mp = new MountPt(&m_owner);
    mp->setType(type);
    mp->setName(name);
    return mp;
}

MountPt *TestConsoleSummaries::client(const QString &name, const QString &user, const QString &ip)
{
    auto *mp = new MountPt(&m_owner);
    mp->setType(MountPtType::Client);
    mp->setName(name);
    mp->setUserName(user);
    mp->setIpAddress(ip);
    return mp;
}

void TestConsoleSummaries::repeatedFailuresGiveOneLine()
{
    MountPt *relay = stream("RELAY1");
    // A line for another stream comes first, to show that a repeat rewrites only the line it
    // repeats and not the whole panel.
    m_summaries->noteStreamUp(stream("OTHER"), 0);
    for (int i = 0; i < 3; ++i) {
        // The clock moves after each call, so the failures fall at 14:05:07, 14:05:09 and
        // 14:05:11. The line left at the end carries the last time, the count 3 and the time of
        // the first. With false as last argument the tag is BD; the tests that pass true get DW.
        m_summaries->noteStreamDown(relay, 1000, false);
        m_clock->advanceMs(2000);
    }
    QCOMPARE(lines(*m_streams),
             (QStringList{"UP  OTHER    at Wed 14:05:07 ",
                          "BD  RELAY1    at Wed 14:05:11 (3rd repeat since Wed 14:05:07) "}));
}

void TestConsoleSummaries::quickDownIsNotedUnderTheUpLine()
{
    MountPt *mp = stream("QUICK");
    m_summaries->noteStreamUp(mp, 0);
    // An up time of 3200 ms gives the short note, while the 8000 ms of the next test gives a full
    // DW line.
    m_summaries->noteStreamDown(mp, 3200, true);
    QCOMPARE(lines(*m_streams), (QStringList{"UP  QUICK    at Wed 14:05:07 ", "- then DW in ~3.2 Sec."}));
    // Coming up again is a line of its own, not a repeat.
    m_summaries->noteStreamUp(mp, 1000);
    QCOMPARE(lines(*m_streams).size(), 3);
}

void TestConsoleSummaries::longerUpTimeGivesADownLine()
{
    MountPt *mp = stream("PUSHER", MountPtType::PushOut);
    m_summaries->noteStreamUp(mp, 45000);
    m_summaries->noteStreamDown(mp, 8000, true);
    const QStringList shown = lines(*m_streams);
    QCOMPARE(shown.size(), 2);
    // Only the start is compared, so the wording of the duration after "~" is left open here.
    QVERIFY(shown.at(0).startsWith("UP->  PUSHER    at Wed 14:05:07 (off line ~"));
    QVERIFY(shown.at(1).startsWith("DW->  PUSHER    at Wed 14:05:07 (online ~"));
}

void TestConsoleSummaries::numberedClientsCountAsRepeats()
{
    m_summaries->setHideCommands(false);
    MountPt *c12 = client("BASE", QString());
    c12->setLabel("C12");
    MountPt *c13 = client("BASE", QString());
    c13->setLabel("C13");
    m_summaries->noteClientUp(c12, false, false);
    m_summaries->noteClientUp(c13, false, false);
    // C12 and C13 differ only in their number, so the second visit replaces the first line and
    // shows the newer label.
    QCOMPARE(lines(*m_clients), QStringList{"C13 On  BASE    at Wed 14:05:07 (2nd repeat since Wed 14:05:07) "});
    // C0 is not a numbered anonymous client.
    m_summaries->addClientSummaryLine("C0", "On&nbsp; <font color=green><b>BASE</b></font>", "t", QString());
    QCOMPARE(lines(*m_clients).size(), 2);
}

void TestConsoleSummaries::unnamedAndQuickClients()
{
    MountPt *nameless = client(QString(), "ann");
    m_summaries->noteClientUp(nameless, true, true);
    MountPt *quick = client("??", "bob");
    m_summaries->noteClientDown(quick, 1500, true, true, false);
    MountPt *long_ = client("BASE", "cy");
    m_summaries->noteClientDown(long_, 65000, false, false, false);
    const QStringList shown = lines(*m_clients);
    QCOMPARE(shown.size(), 3);
    // The address is taken from the mount point, so the test doesn't depend on the form in which
    // it is kept.
    QCOMPARE(shown.at(0), "ann On  ?? " + nameless->ipAddress() + " (SandBx)    at Wed 14:05:07 ");
    QCOMPARE(shown.at(1), QStringLiteral("bob Bad ??    at Wed 14:05:07 (up 1.500 sec)"));
    QVERIFY(shown.at(2).startsWith("cy Off BASE    at Wed 14:05:07 (up "));
}

void TestConsoleSummaries::commandLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    // The padded form of the address that client() sets by default.
    const QString ip = QStringLiteral("010.000.000.005");
    QTest::newRow("status") << "VESK::STATUS?x=1" << "STATUS [frm " + ip + "]";
    QTest::newRow("mount point by base") << "VESK::MOUNTPT?baseName=AB12&tk=9" << "MountPtRpt&nbsp;[AB12]";
    QTest::newRow("mount point by NAME") << "VESK::MOUNTPT?NAME=<x>" << "MountPtRpt&nbsp;[&lt;x&gt;]";
    QTest::newRow("mount point bare") << "VESK::MOUNTPT?baseName=" << "MountPtRpt";
    QTest::newRow("user report") << "VESK::USERREPORT" << "UserRpt [" + ip + "]";
    QTest::newRow("ip report") << "VESK::IPREPORT" << "IP_Rpt [" + ip + "]";
    QTest::newRow("up time") << "VESK::UPTIME" << "UpTime [" + ip + "]";
    QTest::newRow("other command") << "VESK::TABLE_JSON" << "CMD [" + ip + "]";
    // This label is only a marker that commandLabels recognises by its ending; the expected text
    // is worked out there.
    QTest::newRow("long") << "ABCDEFGHIJKL0123456789012345678901234567890XYZ" << "ABCDEFGHIJKL...678901234567890XYZ";
    QTest::newRow("empty") << "" << "?? " + ip;
    QTest::newRow("lower case is no command") << "vesk::status" << "vesk::status";
}

void TestConsoleSummaries::commandLabels()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    MountPt *c = client("X", "u");
    // Builds the shortened form from the first 12 and last 12 characters, here
    // "ABCDEFGHIJKL...234567890XYZ".
    if (label.endsWith("678901234567890XYZ"))
        label = name.left(12) + "..." + name.right(12);
    QCOMPARE(ConsoleSummaries::commandLabel(name, c), label);
    QCOMPARE(ConsoleSummaries::commandLabel(QString(), nullptr), QStringLiteral("??"));
}

void TestConsoleSummaries::summariesOffWritesNothingButBans()
{
    m_summaries->setShowSummaries(false);
    MountPt *mp = stream("S1");
    MountPt *c = client("BASE", "u");
    m_summaries->noteStreamUp(mp, 0);
    m_summaries->noteStreamDown(mp, 9000, true);
    m_summaries->noteClientUp(c, false, false);
    m_summaries->noteClientDown(c, 9000, false, false, false);
    QVERIFY(m_streams->toPlainText().isEmpty());
    QVERIFY(m_clients->toPlainText().isEmpty());
    // A line handed over directly is written even with summaries off, which is the way a ban still
    // shows. Its second argument is taken as markup.
    m_summaries->addClientSummaryLine("1.2.3.4", "<font color=red><b>Banned</b></font>", "now", QString());
    QCOMPARE(m_clients->toPlainText(), QStringLiteral("1.2.3.4 Banned    at now "));
}

void TestConsoleSummaries::namesAreEscaped()
{
    MountPt *mp = stream("IMG");
    mp->setAlias("<img>&amp;");
    m_summaries->noteStreamUp(mp, 0);
    // The alias is shown in place of the name and must read back as typed. Unescaped, the tag
    // would vanish and "&amp;" would turn into "&".
    QVERIFY(m_streams->toPlainText().contains("UP  <img>&amp;"));
    m_summaries->addClientSummaryLine("<b>who</b>", "On", "now", QString());
    QVERIFY(m_clients->toPlainText().startsWith("<b>who</b> On"));
    // A client that asked for a bare command is not listed while hidden.
    m_summaries->noteClientUp(client("CMD", "u"), false, false);
    // Still the one line from the call before, so the CMD client added nothing.
    QCOMPARE(lines(*m_clients).size(), 1);
}

void TestConsoleSummaries::viewerRequestsHiddenWithCommands()
{
    // The document viewer's own report request carries this run's token.
    const QString token = DocViewer::viewerToken();
    MountPt *own = client("VESK::STATUS?Md=2?ADIN=" + token + "?CVIK=Q7wErT5yUi", "");
    m_summaries->noteClientUp(own, false, false);
    m_summaries->noteClientDown(own, 20000, false, true, false);
    QVERIFY2(m_clients->toPlainText().isEmpty(), qPrintable(m_clients->toPlainText()));
    // A caller with a made-up token is a visit like any other.
    m_summaries->noteClientUp(client("VESK::STATUS?Md=2?ADIN=made-up?CVIK=Q7wErT5yUi", ""), false, false);
    // Commands are still hidden here, and the request has the same shape as the viewer's own. Only
    // the token differs, so it is the token that decides.
    QVERIFY(m_clients->toPlainText().contains("made-up"));
    // Shown once commands are.
    m_summaries->setHideCommands(false);
    m_summaries->noteClientUp(own, false, false);
    QVERIFY(m_clients->toPlainText().contains(token));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestConsoleSummaries)
#include "tst_consolesummaries.moc"
