// The weekly connection log viewers on small weekly log files in a temporary
// logs folder: stream keys, rates and jump marking, the parsing of stream
// lines and client records, loading off the GUI thread with the controls
// locked, each tree item charting its own stream, the field filters of the
// event viewer, and the checked save, print and renders. The viewers never
// change a log file.
#include "common/testkit.h"
#include "support/chartrenders.h"

#include "foundation/console.h"
#include "streams/charttime.h"
#include "ui/chartmath.h"
#include "ui/eventviewer.h"
#include "ui/charttext.h"
#include "ui/logviewer.h"
#include "ui/qchartviewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

// Builds one stream line: source, slot, 1 or 0 for connected, date, time, bytes in, bytes out and
// two closing fields. The time format contains a comma, so it fills two fields. The texts go in
// with one arg call, which takes strings only; the two later calls then fill %5 and %6 in turn.
QString streamLine(const QString &source, const QString &slot, bool on, const QDateTime &t, qint64 in, qint64 out)
{
    return QStringLiteral("%1, %2, %3,%4,%5,%6,0,#1/2,\r\n")
        .arg(source, slot, on ? QStringLiteral("1") : QStringLiteral("0"),
             t.toString(QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz")))
        .arg(in)
        .arg(out);
}

// Builds one client record. It starts with # like a comment, so a stream load passes over it while
// an event load reads it. In "500/20" the bytes out come first, then the bytes in, and the 3 after
// the duration is the NMEA count.
QString recordLine(const QString &user, const QString &mount, const QString &ipPort, const QDateTime &t)
{
    return QStringLiteral("# C:I001,%1 - N NTRIP Tester/1.0,Disconnected,%2,%3,%4,500/20,00:01:00 (M:S),3,51.5,-0.1\r\n")
        .arg(user, t.toString(QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz")), mount, ipPort);
}

// Opening with WriteOnly empties an existing file. Comparing the number of bytes written with the
// length of the Latin-1 text makes a short write count as a failure.
bool writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toLatin1()) == text.toLatin1().size();
}

// A negative level, the default, accepts an entry of whatever level.
bool logged(Console &c, const QString &text, int level = -1)
{
    for (const ConsoleEntry &e : c.snapshot())
        if (e.text.contains(text) && (level < 0 || e.level == level))
            return true;
    return false;
}

// One hash over the names and contents of the files directly in the folder. Comparing it before
// and after a test shows an added, removed, renamed or altered file; subfolders are not entered.
QByteArray folderDigest(const QString &folder)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Sorted by name, so the hash does not depend on the order in which the file system lists the
    // files.
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &n : names) {
        QFile f(QDir(folder).filePath(n));
        if (f.open(QIODevice::ReadOnly)) {
            h.addData(n.toUtf8());
            h.addData(f.readAll());
        }
    }
    return h.result();
}

// The prefix must be followed by a space. Without it, a search for MOUNT1 could return the item of
// MOUNT10.
QTreeWidgetItem *topItem(QTreeWidget *tree, const QString &prefix)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).startsWith(prefix + QLatin1Char(' ')))
            return tree->topLevelItem(i);
    return nullptr;
}
} // namespace

class TestLogViewer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Kept without a closing slash; context adds the one the viewers get. It is a subfolder of
    // m_dir, so saved charts and prints can go elsewhere in m_dir without changing the folder's
    // digest.
    QString m_logs;
    // Midnight UTC of the first week; the other two weeks start 7 and 14 days later.
    const QDateTime m_t0 {QDate(2026, 12, 7), QTime(0, 0), Qt::UTC};

    // The settings shared by the viewers under test. The console may be null, as in the tests that
    // do not look at messages. The address is given without padding, unlike the padded form that
    // streamKey and the load options are given.
    LogViewerContext context(Console *console) const
    {
        LogViewerContext c;
        c.console = console;
        c.logFolder = m_logs + QLatin1Char('/');
        c.ownAddress = QStringLiteral("1.2.3.4");
        c.ownPort = 2101;
        return c;
    }

    // Three weeks: MOUNT1 (10 samples a week, one minute apart) and MOUNT10
    // (3 samples a week, an hour apart) plus comments, remarks, short lines and
    // client records of three users.
    void writeWeeks()
    {
        for (int w = 0; w < 3; ++w) {
            const QDateTime start = m_t0.addDays(7 * w);
            // The comment and the remark have enough commas to pass for stream lines, so a count
            // of the fields alone would not turn them away.
            QString t = QStringLiteral("###\r\n# A comment, with, many, commas, in, it, to, pass, the, count\r\n"
                                       "<!-- a remark, with, commas, too, 1, 2, 3, 4 -->\r\n\r\n");
            // 6000 more bytes in per 60 seconds gives a rate of 100 per second, which the chart
            // test checks; the bytes out grow by 100 a minute.
            for (int k = 0; k < 10; ++k)
                t += streamLine(QStringLiteral("10.0.0.5:2101/MOUNT1"), QStringLiteral("I001"), true, start.addSecs(60 * k),
                                6000 * k, 100 * k);
            // The middle of the three samples is written as disconnected, so that the parsed state
            // can be told from a constant.
            for (int k = 0; k < 3; ++k)
                t += streamLine(QStringLiteral("5.6.7.8:2101/MOUNT10"), QStringLiteral("R002"), k != 1,
                                start.addSecs(3600 * k), 1000 * k, 0);
            t += QStringLiteral("short,line,only\r\n");
            t += recordLine(QStringLiteral("alice"), QStringLiteral("MOUNT1"), QStringLiteral("192.168.1.20:5000"), start);
            t += recordLine(QStringLiteral("bob"), QStringLiteral("MOUNT10"), QStringLiteral("10.9.9.9:5001"), start);
            t += recordLine(QStringLiteral("Anonymous"), QStringLiteral("MOUNT1"), QStringLiteral("192.168.1.21:5002"), start);
            // This user appears in none of the expected user lists, not even in the one without
            // filters: such a record is dropped whatever the anonymous setting.
            t += recordLine(QStringLiteral("Push_In"), QStringLiteral("MOUNT1"), QStringLiteral("192.168.1.22:5003"), start);
            // Begins like a client record but carries counts, and must produce neither a user nor
            // a sample.
            t += QStringLiteral("# C:Counts,3,4,2026-12-07,00:00:00.000,1 Day\r\n");
            // The files are numbered 49, 50 and 51, rising with their dates. The tests tell the
            // newest from the oldest by these endings.
            QVERIFY(writeFile(QStringLiteral("%1/WklyConnections_26_%2.csv").arg(m_logs).arg(49 + w), t));
        }
    }

private slots:
    // The files are written once and shared by the later tests, which is why those tests must
    // leave them as they are.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_logs = m_dir.filePath(QStringLiteral("VESKlogs"));
        QVERIFY(QDir().mkpath(m_logs));
        writeWeeks();
    }

    void streamKeys_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QString>("key");
        // A pushed stream has its port dropped before the key is made.
        QTest::newRow("push-in merged") << "10.0.0.5/MOUNT1" << "I001" << true << "MOUNT1";
        QTest::newRow("push-in apart") << "10.0.0.5/MOUNT1" << "I001" << false << "MOUNT1 (010.000.000.005)";
        // A stream from another host keeps its port in the key. On the own address the port
        // decides: 2101 is the own listener and gives "local", while for another port the slot
        // letter chooses between "RAW:" and "local:".
        QTest::newRow("relay") << "1.2.3.5:2101/ABC" << "R001" << false << "ABC (001.002.003.005:2101)";
        QTest::newRow("own listener") << "1.2.3.4:2101/ABC" << "R001" << false << "ABC (local)";
        QTest::newRow("own address, raw port") << "1.2.3.4:2102/ABC" << "R001" << false << "ABC (RAW:2102)";
        QTest::newRow("own address, other") << "1.2.3.4:2102/ABC" << "S001" << false << "ABC (local:2102)";
        // A source without a slash has no mount point to take out, so the whole name is the key.
        QTest::newRow("serial port") << "ttyUSB0" << "S001" << false << "ttyUSB0";
    }

    void streamKeys()
    {
        QFETCH(QString, source);
        QFETCH(QString, slot);
        QFETCH(bool, merge);
        QFETCH(QString, key);
        // The own address is passed padded, the same form the hosts take inside the keys.
        QCOMPARE(LogViewerData::streamKey(source, slot, merge, QStringLiteral("001.002.003.004"), 2101), key);
    }

    void periodsRatesAndJumps()
    {
        QCOMPARE(LogViewerData::weeksOfPeriod(0), 1);
        QCOMPARE(LogViewerData::weeksOfPeriod(11), 52);
        QCOMPARE(LogViewerData::weeksOfPeriod(16), 182);
        // Index 17 falls back to one week, the same as index 0.
        QCOMPARE(LogViewerData::weeksOfPeriod(17), 1);

        // sum 100 + 1030, four positives, factor 3: the limit is 847.5.
        double r[] = {10, 10, 10, 1000};
        LogViewerData::dropRateOutliers(r, 4, 3);
        QCOMPARE(r[2], 10.0);
        QCOMPARE(r[3], NV);
        // The count is 2, so the 99 at index 2 lies outside the part that is looked at. The two
        // zeros offer no positive value to average, and must not lead to a division by zero.
        double zeros[] = {0, 0, 99, 0};
        LogViewerData::dropRateOutliers(zeros, 2, 3); // limit 100 over the first two
        QCOMPARE(zeros[2], 99.0);
        // A null array must be left alone even though the count is 3.
        LogViewerData::dropRateOutliers(nullptr, 3, 3);

        LogStream s;
        auto add = [&s](double t, qint64 in, bool on) {
            LogSample x;
            x.time = t;
            x.bytesIn = in;
            x.connected = on;
            s.samples << x;
        };
        add(0, 0, true);
        add(60, 6000, true);
        add(60, 7000, true);  // equal times
        add(120, 6500, true); // falling counter
        // Four samples give three rates, one per neighbouring pair. The first is 6000 / 60 = 100.
        // The pair with equal times gives 0 instead of dividing by zero, and the fall from 7000 to
        // 6500 gives 0 instead of a negative rate.
        QCOMPARE(LogViewerData::rates(s, true), (QVector<double>{100, 0, 0}));

        // 99 steps of 100 and one of 5000: the limit is 10 x 149 = 1490.
        LogStream jumps;
        qint64 v = 1;
        for (int i = 0; i < 101; ++i) {
            LogSample x;
            x.connected = true;
            x.time = 60 * i;
            x.bytesIn = v;
            jumps.samples << x;
            // The large step is added after sample 49 has been stored, so sample 50 is the first
            // to show it. The 101 samples have 100 steps between them, and (99 x 100 + 5000) / 100
            // = 149 is their average.
            v += i == 49 ? 5000 : 100;
        }
        LogViewerData::smoothStream(jumps);
        int marked = 0;
        for (int i = 0; i < jumps.samples.size(); ++i)
            if (jumps.samples[i].bytesIn == -1) {
                ++marked;
                QCOMPARE(i, 50);
            }
        QCOMPARE(marked, 1);
        // Rate 49 belongs to the pair of samples 49 and 50. With sample 50 marked it is 0, not
        // 5000 / 60.
        QCOMPARE(LogViewerData::rates(jumps, true).at(49), 0.0);
    }

    void parseStreamLines()
    {
        LogLoadOptions o;
        o.ownAddress = QStringLiteral("001.002.003.004");
        o.ownPort = 2101;
        LogLoadResult merged;
        // The options are otherwise left at their defaults, which merge the addresses: the keys
        // found below are bare mount points.
        QVERIFY(LogViewerData::loadFile(m_logs + "/WklyConnections_26_49.csv", o, merged));
        // Comments, remarks, the empty line, the short line and client records make no samples.
        QCOMPARE(merged.streams.size(), 2);
        // The index maps a key to its position in the list of streams.
        QCOMPARE(merged.streams[merged.index.value("MOUNT1")].samples.size(), 10);
        const LogStream &m10 = merged.streams[merged.index.value("MOUNT10")];
        QCOMPARE(m10.samples.size(), 3);
        QCOMPARE(m10.samples[1].connected, false);
        QCOMPARE(m10.samples[2].bytesIn, qint64(2000));
        QCOMPARE(m10.samples[0].slotLabel, QStringLiteral("R002"));
        QCOMPARE(m10.samples[0].time, chartTimeOf(m_t0.toSecsSinceEpoch()));
        // 10 samples of MOUNT1 and 3 of MOUNT10; the lines passed over are not counted as entries.
        QCOMPARE(merged.files.last().entries, 13);

        o.mergeIps = false;
        LogLoadResult apart;
        QVERIFY(LogViewerData::loadFile(m_logs + "/WklyConnections_26_49.csv", o, apart));
        // The two keys differ in form because of the slots: the pushed stream in I001 loses its
        // port, the one in R002 keeps it.
        QVERIFY(apart.index.contains("MOUNT1 (010.000.000.005)"));
        QVERIFY(apart.index.contains("MOUNT10 (005.006.007.008:2101)"));

        o.mergeIps = true;
        // The filter ignores case, and mount10 does not let MOUNT1 through.
        o.filter = QStringLiteral("mount10");
        LogLoadResult filtered;
        QVERIFY(LogViewerData::loadFile(m_logs + "/WklyConnections_26_49.csv", o, filtered));
        QCOMPARE(filtered.index.keys(), QStringList{"MOUNT10"});

        LogLoadResult missing;
        // A file that cannot be opened makes the load return false, but it still gets its entry in
        // the list of files, with opened false.
        QVERIFY(!LogViewerData::loadFile(m_logs + "/none.csv", o, missing));
        QVERIFY(!missing.files.last().opened);
    }

    void parseEventLines_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("skipAnonymous");
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QStringList>("users");
        // Without filters Anonymous is kept, in the order of the lines in the file.
        QTest::newRow("no filter") << "" << "" << "" << false << QStringList{"MOUNT1", "MOUNT10"}
                                   << QStringList{"alice", "bob", "Anonymous"};
        QTest::newRow("skip anonymous") << "" << "" << "" << true << QStringList{"MOUNT1", "MOUNT10"}
                                        << QStringList{"alice", "bob"};
        // The base filter works on both kinds of line: it keeps the stream and also the user whose
        // record names that mount point.
        QTest::newRow("base") << "mount10" << "" << "" << true << QStringList{"MOUNT10"} << QStringList{"bob"};
        // A user filter leaves the stream lines alone.
        QTest::newRow("user") << "" << "ALI" << "" << true << QStringList{"MOUNT1", "MOUNT10"} << QStringList{"alice"};
        // The IP filter matches the address field, not the rest of the line.
        QTest::newRow("ip") << "" << "" << "192.168.1" << false << QStringList{} << QStringList{"alice", "Anonymous"};
        QTest::newRow("stream ip") << "" << "" << "5.6.7" << false << QStringList{"MOUNT10"} << QStringList{};
    }

    void parseEventLines()
    {
        QFETCH(QString, base);
        QFETCH(QString, user);
        QFETCH(QString, ip);
        QFETCH(bool, skipAnonymous);
        QFETCH(QStringList, streams);
        QFETCH(QStringList, users);
        LogLoadOptions o;
        // In this mode the client records are read along with the stream lines.
        o.mode = LogLoadOptions::Events;
        o.baseFilter = base;
        o.userFilter = user;
        o.ipFilter = ip;
        o.skipAnonymous = skipAnonymous;
        LogLoadResult r;
        QVERIFY(LogViewerData::loadFile(m_logs + "/WklyConnections_26_49.csv", o, r));
        QStringList keys;
        for (const LogStream &s : r.streams)
            keys << s.key;
        QCOMPARE(keys, streams);
        QStringList names;
        for (const UserConnections &u : r.users)
            names << u.user;
        QCOMPARE(names, users);
        // Rows that filter alice out have no record of hers to look at.
        if (users.contains("alice")) {
            const UserConnection &c = r.users[r.userIndex.value("alice")].records.first();
            // The " - N " between the user name and the client program belongs to neither: the
            // user is "alice" and the detail starts at "NTRIP".
            QCOMPARE(c.detail, QStringLiteral("NTRIP Tester/1.0"));
            QCOMPARE(c.ip, QStringLiteral("192.168.1.20"));
            QCOMPARE(c.port, 5000);
            QCOMPARE(c.bytesOut, qint64(500));
            QCOMPARE(c.bytesIn, qint64(20));
            QCOMPARE(c.mountPoint, QStringLiteral("MOUNT1"));
            QCOMPARE(c.nmeaCount, 3);
        }
    }

    // The dialog loads on its own, each item charts its own stream, and the
    // log folder stays as it was.
    void logViewerChartsEachStream()
    {
        const QByteArray before = folderDigest(m_logs);
        Console console;
        LogViewer v(context(&console));
        // The constructor starts the first load by itself. Both states are accepted here, since
        // the load may be running or already finished.
        QVERIFY(v.isLoading() || !v.data().streams.isEmpty());
        // Waits with the event loop running, so that the end of the load can reach the dialog.
        QTRY_VERIFY(!v.isLoading());
        // This week only: the newest file.
        QCOMPARE(v.data().files.size(), 1);
        QVERIFY(v.data().files.first().path.endsWith("WklyConnections_26_51.csv"));
        QCOMPARE(v.streamTree()->topLevelItemCount(), 2);

        // 52 weeks asked, three there: the note, and all three read oldest first.
        v.weeksCombo()->setCurrentIndex(11);
        // Choosing the period is followed by Go, which starts the load with the new number of
        // weeks.
        v.onGoButtonPressed();
        QTRY_VERIFY(!v.isLoading());
        QVERIFY(logged(console, "You requested the prior <b>52</b> weeks, but only <b>3</b> weeks", 4));
        QCOMPARE(v.data().files.size(), 3);
        QVERIFY(v.data().files.first().path.endsWith("_26_49.csv"));
        QCOMPARE(v.windowTitle(), QStringLiteral("Weekly Base Station Log Data"));

        // MOUNT1 comes last on purpose: its chart is still shown after the loop, where its rate is
        // checked.
        for (const QString &name : {QStringLiteral("MOUNT10"), QStringLiteral("MOUNT1")}) {
            QTreeWidgetItem *item = topItem(v.streamTree(), name);
            QVERIFY(item);
            // Expanding an item is what charts its stream.
            item->setExpanded(true);
            QVERIFY(v.chart());
            QVERIFY(v.chart()->layerCount() >= 3);
            // Three weeks of 10 samples for MOUNT1 and of 3 for MOUNT10. A mix-up of the two
            // similar names would show in this count.
            const int samples = name == QLatin1String("MOUNT1") ? 30 : 9;
            QCOMPARE(v.chart()->layer(0).xData().size(), samples);
            QCOMPARE(v.chart()->layer(0).dataSets().first().name, QStringLiteral("Ave. Bytes Sent"));
            QCOMPARE(v.chart()->layer(1).dataSets().first().name, QStringLiteral("Ave. Bytes Read"));
            QCOMPARE(v.chart()->yAxis().title(), QStringLiteral("Bytes per Second"));
            for (int c = 0; c < item->childCount(); ++c)
                QCOMPARE(item->child(c)->checkState(0), Qt::Checked);
            saveRender(v.chart(), QStringLiteral("logviewer-%1.png").arg(name));
            // Right of the plot the state axis (labels and title) and the
            // upright time stamp each have their room.
            const QFont labels = ChartText::font(QStringLiteral("arial.ttf"), 8);
            // Room for the state axis: a gap of 4, the width of the label "Off", a gap of 8 and
            // the title. The title is turned on its side, so its text height is the width it takes
            // up.
            const double axis = 4 + ChartText::size(QStringLiteral("Off"), labels).width() + 8
                + ChartText::size(QStringLiteral("State"), ChartText::font(QStringLiteral("arialbd.ttf"), 9)).height();
            // The time stamp is upright too, so again the height of the text counts.
            const double stamp = ChartText::size(QStringLiteral("0"), labels).height();
            const QRect plot = v.chart()->plotArea();
            QVERIFY2(v.chart()->width() - plot.right() >= axis + stamp + 4,
                     qPrintable(QStringLiteral("plot ends at %1 of %2").arg(plot.right()).arg(v.chart()->width())));
        }
        // MOUNT1 reads 6000 bytes a minute: 100 per second.
        QCOMPARE(v.chart()->layer(1).dataSets().first().values.first(), 100.0);

        // Merge IPs off: the push-in stream shows its host.
        v.mergeIpsBox()->click();
        // The click on the box reloads the files without Go, because the keys are made while the
        // lines are parsed.
        QTRY_VERIFY(!v.isLoading());
        QVERIFY(topItem(v.streamTree(), "MOUNT1") && topItem(v.streamTree(), "MOUNT1")->text(0).contains("010.000.000.005"));

        // Save (checked), a failing save, and printing to a PDF printer.
        topItem(v.streamTree(), "MOUNT10")->setExpanded(true);
        const QString png = m_dir.filePath("out/chart.png");
        // The folder is created beside the log folder, not in it, so the digest at the end is not
        // touched by the saved files.
        QDir().mkpath(m_dir.filePath("out"));
        QVERIFY(v.saveChartTo(png));
        QVERIFY(!QImage(png).isNull());
        QVERIFY(logged(console, "saved to", 6));
        // The parent folders do not exist, so the save has to report failure, and the console has
        // to name the path at level 2.
        QVERIFY(!v.saveChartTo(m_dir.filePath("missing/dir/chart.png")));
        QVERIFY(logged(console, "missing/dir/chart.png", 2));
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath("out/print.pdf"));
        v.printTo(&printer);
        QVERIFY(QFileInfo(m_dir.filePath("out/print.pdf")).size() > 1000);

        v.grab().save(QStringLiteral(VESK_BINARY_DIR "/chart-renders/dialog-logviewer.png"));
        // Taken after loading, charting, saving and printing, so it covers the whole use of the
        // dialog.
        QCOMPARE(folderDigest(m_logs), before);
    }

    void oneInstantStreamKeepsZoomLimit()
    {
        QTemporaryDir dir;
        const QString t = streamLine("9.9.9.9:2101/ONCE", "R001", true, m_t0, 10, 10);
        // The same line twice gives two samples at one instant, a time range of length zero.
        QVERIFY(writeFile(dir.filePath("WklyConnections_26_51.csv"), t + t));
        LogViewerContext c = context(nullptr);
        c.logFolder = dir.path() + QLatin1Char('/');
        LogViewer v(c);
        QTRY_VERIFY(!v.isLoading());
        // A value set by hand beforehand, so that a change made while charting would show. With a
        // range of zero there is no length to work out a new limit from, and the old one must
        // stay.
        v.viewer()->setZoomInWidthLimit(0.5);
        topItem(v.streamTree(), "ONCE")->setExpanded(true);
        QVERIFY(v.chart());
        QCOMPARE(v.viewer()->zoomInWidthLimit(), 0.5);
    }

    // A big file is read on the worker: the GUI thread keeps running its
    // timers, the load controls are locked with Cancel open, and the data
    // arrives whole.
    void bigLoadRunsOffTheGuiThread()
    {
        QTemporaryDir dir;
        {
            QFile f(dir.filePath("WklyConnections_26_51.csv"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray chunk;
            for (int k = 0; k < 200000; ++k) {
                // The remainder picks both the host and the mount point, which spreads the lines
                // over 50 streams of 4000 samples.
                chunk += streamLine(QStringLiteral("1.1.1.%1:2101/BIG%2").arg(k % 50).arg(k % 50), "R001", true,
                                    m_t0.addSecs(k), k, k)
                             .toLatin1();
                // Written in pieces of a little over 1 MiB to keep the text in memory small. What
                // is left after the loop is written separately.
                if (chunk.size() > 1 << 20) {
                    f.write(chunk);
                    chunk.clear();
                }
            }
            f.write(chunk);
        }
        LogViewerContext c = context(nullptr);
        c.logFolder = dir.path() + QLatin1Char('/');
        int ticks = 0;
        bool lockedWhileLoading = true;
        // The timer is started before the viewer exists, so its handler works through a pointer
        // that stays null until the constructor has returned.
        LogViewer *viewer = nullptr;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, [&]() {
            ++ticks;
            // The results are combined with &=, so a single tick that finds the controls in the
            // wrong state leaves the flag false for good. Ticks outside a load are not judged.
            if (viewer && viewer->isLoading())
                lockedWhileLoading &= !viewer->goButton()->isEnabled() && viewer->cancelButton()->isEnabled() &&
                    !viewer->smoothBox()->isEnabled();
        });
        timer.start();
        LogViewer v(c);
        viewer = &v;
        // No wait comes between the constructor and this check: the load must still be under way
        // when the constructor returns, not have been done inside it.
        QVERIFY(v.isLoading());
        // The usual wait of QTRY_VERIFY is 5 seconds, which may be too short for 200000 lines on a
        // slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!v.isLoading(), 60000);
        // The ticks come from the GUI thread's event loop. Had the file been read there, the timer
        // could not have fired meanwhile.
        QVERIFY(ticks > 2);
        QVERIFY(lockedWhileLoading);
        QVERIFY(v.goButton()->isEnabled());
        QVERIFY(!v.cancelButton()->isEnabled());
        QCOMPARE(v.data().streams.size(), 50);
        int samples = 0;
        for (const LogStream &s : v.data().streams)
            samples += s.samples.size();
        // The sum over the streams shows that no line was lost or read twice.
        QCOMPARE(samples, 200000);
    }

    void eventViewerFiltersAndRecords()
    {
        const QByteArray before = folderDigest(m_logs);
        Console console;
        EventViewer v(context(&console));
        QTRY_VERIFY(!v.isLoading());
        QCOMPARE(v.tabs()->tabText(v.tabs()->currentIndex()), QStringLiteral(" Chart Display "));
        // The opening load: no filters, anonymous users skipped.
        QCOMPARE(v.data().users.size(), 2);
        const int records = v.data().userRecordCount();

        // The base filter, ticked in a checked group: no caution box.
        v.baseFilterEdit()->setText(QStringLiteral("mount10"));
        v.baseFilterBox()->setChecked(true);
        v.weeksCombo()->setCurrentIndex(2);
        v.onGoButtonPressed();
        QTRY_VERIFY(!v.isLoading());
        QCOMPARE(v.streamTree()->topLevelItemCount(), 1);
        QVERIFY(v.streamTree()->topLevelItem(0)->text(0).startsWith("MOUNT10 "));
        QCOMPARE(v.streamTree()->headerItem()->text(0), QStringLiteral("Entries Found"));
        QCOMPARE(v.data().users.size(), 1);
        // One user with three records: bob has one in each of the three files, and the chosen
        // period covers them.
        QCOMPARE(v.data().userRecordCount(), 3);
        QVERIFY(logged(console, "<b>1 user connections</b> were loaded.", 2));

        // Loads repeated: the record count does not grow.
        v.weeksCombo()->setCurrentIndex(0);
        for (int i = 0; i < 2; ++i) {
            v.onGoButtonPressed();
            QTRY_VERIFY(!v.isLoading());
            // The newest file alone has one record of bob. A load that added to the old data
            // instead of replacing it would give 2 the second time.
            QCOMPARE(v.data().userRecordCount(), 1);
        }

        // Emptying an edit unticks its box; the IP edit takes digits and dots.
        QTest::keyClick(v.baseFilterEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(v.baseFilterEdit(), Qt::Key_Delete);
        QVERIFY(!v.baseFilterBox()->isChecked());
        // The x is refused while the characters before it stay.
        QTest::keyClicks(v.ipFilterEdit(), QStringLiteral("10.9x"));
        QCOMPARE(v.ipFilterEdit()->text(), QStringLiteral("10.9"));

        // No effective filter: the caution box; "No" loads nothing.
        QTimer::singleShot(0, [&]() {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    QVERIFY(box->text().contains("You have not set up any filters"));
                    box->button(QMessageBox::No)->click();
                }
        });
        // The edit still holds "10.9", but with its box unticked the text does not count as a
        // filter.
        v.ipFilterBox()->setChecked(false);
        const int streams = v.data().streams.size();
        v.onGoButtonPressed();
        // Checked without waiting: after No the load must not even have started, and the streams
        // loaded before stay in place.
        QVERIFY(!v.isLoading());
        QCOMPARE(v.data().streams.size(), streams);
        Q_UNUSED(records);
        v.grab().save(QStringLiteral(VESK_BINARY_DIR "/chart-renders/dialog-eventviewer.png"));
        QCOMPARE(folderDigest(m_logs), before);
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestLogViewer)
#include "tst_logviewer.moc"
