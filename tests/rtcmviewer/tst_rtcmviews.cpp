// The message tables and text lines of a viewer tab, fed by frames that go
// through the real codec and stream processor.
#include "support/viewerrig.h"

#include "streams/tooltips.h"
#include "streams/rtcmfieldformatter.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <cstring>

namespace {

// Every column title shows whole: a centred title wider than its column
// loses its first and last letters. The names of those that do not fit.
QStringList clippedTitles(const QTableWidget *t)
{
    QStringList clipped;
    const QHeaderView *header = t->horizontalHeader();
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < t->columnCount(); ++c) {
        const QString title = t->horizontalHeaderItem(c)->text();
        if (header->fontMetrics().size(0, title).width() + margins > t->columnWidth(c))
            clipped << title;
    }
    return clipped;
}

// Every value shows whole: the names of the columns where a value is cut
// (a cell shown as a text box keeps the width it was given).
QStringList clippedValues(const QTableWidget *t)
{
    QStringList clipped;
    const int margins = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
    for (int c = 0; c < t->columnCount(); ++c) {
        for (int r = 0; r < t->rowCount(); ++r) {
            const QTableWidgetItem *item = t->item(r, c);
            if (!item || t->cellWidget(r, c))
                continue;
            if (QFontMetrics(item->font()).horizontalAdvance(item->text()) + margins > t->columnWidth(c)) {
                clipped << t->horizontalHeaderItem(c)->text().replace(QLatin1Char('\n'), QLatin1Char(' '))
                               + QStringLiteral(": ") + item->text();
                break;
            }
        }
    }
    return clipped;
}

void fillEph(eph_t &e, int sat, int iode)
{
    std::memset(&e, 0, sizeof e);
    e.sat = sat;
    e.iode = iode;
    e.iodc = iode;
    e.A = 26560000.0 * 26560000.0 / 26560000.0;
    e.e = 0.01;
    e.i0 = 0.96;
    e.M0 = 0.5;
    e.toe = e.toc = gpst2time(2300, 14400.0);
    e.ttr = e.toe;
    e.week = 2300;
    e.toes = 14400.0;
    e.f0 = 1e-5;
}

// An MT1013 with `entries` message entries announced and `present` of them written.
QByteArray mt1013(int announced, int present)
{
    BitWriter w;
    w.put(12, 1013);
    w.put(12, 1234);    // station
    w.put(16, 60000);   // MJD
    w.put(17, 3600);    // seconds of day
    w.put(5, quint64(announced));
    w.put(8, 18);       // leap seconds
    for (int i = 0; i < present; ++i) {
        w.put(12, quint64(1004 + i));
        w.put(1, 1);
        w.put(16, 10);
    }
    return rtcm3Frame(w.bytes());
}

} // namespace

class TestRtcmViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void legacyObservations();
    void msmColumns();
    void summaryCountsAreTheMessages();
    void rowsAreTheMessagesOwn();
    void ephemerides();
    void galileoSets();
    void systemParameters();
    void capAndStaleRemoval();
    void undecodedAndOutsideText();
    void valuesShowWhole_data();
    void valuesShowWhole();
};

void TestRtcmViews::initTestCase()
{
    toolTips::instance()->init(false, nullptr, this);
}

void TestRtcmViews::legacyObservations()
{
    ViewerRig rig;
    rig.encoder.setEpoch(0);
    obs_t &obs = rig.encoder.rtcm()->obs;
    obs.n = 0;
    const QList<int> gps {28, 3, 17, 9, 1, 22, 14, 30, 6};
    const QList<int> sbas {123, 136};
    for (int i = 0; i < gps.size() + sbas.size(); ++i) {
        obsd_t &o = obs.data[obs.n++];
        const bool isGps = i < gps.size();
        o.sat = uint8_t(isGps ? satno(SYS_GPS, gps.at(i)) : satno(SYS_SBS, sbas.at(i - gps.size())));
        o.time = rig.encoder.rtcm()->time;
        o.P[0] = 2.1e7 + i * 1000.0;
        o.P[1] = o.P[0] + 3.0;
        o.L[0] = o.P[0] / (CLIGHT / FREQ1);
        o.L[1] = o.P[1] / (CLIGHT / FREQ2);
        o.SNR[0] = uint16_t(45.0 / SNR_UNIT);
        o.SNR[1] = uint16_t(39.0 / SNR_UNIT);
        o.code[0] = CODE_L1C;
        o.code[1] = CODE_L2W;
    }
    rig.feed(rig.encoder.frame(1004, 0));
    QTableWidget *t = rig.detail(1004);
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 11);
    QStringList shown;
    for (int r = 0; r < t->rowCount(); ++r)
        shown << t->item(r, 0)->text();
    QStringList sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(shown, sorted);
    QVERIFY(shown.contains(QStringLiteral("G01")));
    QCOMPARE(t->item(0, 5)->text(), QStringLiteral("45.00"));
    QCOMPARE(t->item(0, 10)->text(), QStringLiteral("39.00"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("L1C"));
    QCOMPARE(clippedTitles(t), QStringList());
    QCOMPARE(rig.tables()->summaryTable(1004)->item(0, 3)->text(), QStringLiteral("11"));
    const QStringList lines = rig.linesOf(1004);
    QCOMPARE(lines.size(), 12);
    QVERIFY2(lines.first().endsWith(QStringLiteral(" staid=1234")), qPrintable(lines.first()));
    QVERIFY2(lines.at(1).contains(QStringLiteral("snr=45.00")), qPrintable(lines.at(1)));

    // 1002 carries no L2: its L2 columns are grey and say so.
    rig.encoder.setEpoch(1);
    rig.feed(rig.encoder.frame(1002, 0));
    QTableWidget *l1 = rig.detail(1002);
    QVERIFY(l1 && l1->rowCount() > 0);
    for (int c : {6, 7, 8, 9, 10}) {
        QCOMPARE(l1->item(0, c)->background().color(), QColor(Qt::lightGray));
        QCOMPARE(l1->item(0, c)->toolTip(), Rtcm3TableView::notSentTip());
    }
    QVERIFY(l1->item(0, 5)->background().color() != QColor(Qt::lightGray));
    // Sorted by number: 1002 before 1004.
    QCOMPARE(rig.tables()->shownTypes(), (QList<int> {1002, 1004}));
}

void TestRtcmViews::msmColumns()
{
    ViewerRig rig;
    rig.encoder.setEpoch(0);
    rig.feed(rig.encoder.frame(1074, 0));
    QTableWidget *t = rig.detail(1074);
    QVERIFY(t);
    QCOMPARE(t->rowCount(), Rtcm3TestEncoder::gpsPrns().size());
    QCOMPARE(t->columnCount(), 13);

    rig.encoder.setEpoch(1);
    obs_t &obs = rig.encoder.rtcm()->obs;
    for (int i = 0; i < obs.n; ++i) {
        obsd_t &o = obs.data[i];
        o.code[2] = CODE_L5Q;
        o.P[2] = o.P[0] + 1.0;
        o.L[2] = o.P[2] / (CLIGHT / FREQ5);
        o.SNR[2] = uint16_t(41.0 / SNR_UNIT);
    }
    rig.feed(rig.encoder.frame(1074, 0));
    QCOMPARE(t->columnCount(), 19);
    QCOMPARE(clippedTitles(t), QStringList());
    QCOMPARE(t->horizontalHeaderItem(13)->text(), QStringLiteral("Lx\nCode"));
    QCOMPARE(t->item(0, 13)->text(), QStringLiteral("L5Q"));

    rig.encoder.setEpoch(2);
    rig.feed(rig.encoder.frame(1074, 0));
    QCOMPARE(t->columnCount(), 13);
}

// A stream of GPS and GLONASS MSM and legacy observations with station
// messages between them, encoded by RTKLIB: after every frame its row's
// satellite count is that frame's own, as RTKLIB decodes the frame alone;
// the station messages carry none. The rows never take the count of the
// epoch the decoder has gathered so far.
void TestRtcmViews::summaryCountsAreTheMessages()
{
    ViewerRig rig;
    rig.encoder.setDescriptors("ANT1", "SN1", "REC1", "1.0", "RSN1", 0);
    const struct {
        int type;
        int sync;
    } order[] = {{1005, 0}, {1007, 0}, {1008, 0}, {1033, 0}, {1004, 1}, {1012, 1},
                 {1074, 1}, {1077, 1}, {1084, 1}, {1087, 0}};
    QByteArray stream;
    QList<QPair<int, QByteArray>> frames;
    for (int second = 10; second < 14; ++second) {
        rig.encoder.setEpoch(second);
        for (const auto &m : order) {
            const QByteArray f = rig.encoder.frame(m.type, m.sync);
            QVERIFY2(!f.isEmpty(), qPrintable(QString::number(m.type)));
            frames << qMakePair(m.type, f);
            stream += f;
        }
    }
    // The file's decoding: each frame by itself in a fresh decoder.
    QHash<int, int> seen;
    int offset = 0;
    for (const auto &entry : qAsConst(frames)) {
        QCOMPARE(stream.mid(offset, entry.second.size()), entry.second);
        offset += entry.second.size();
        LibraryRtcm3 alone;
        alone.input(entry.second);
        const int expected = alone.rtcm()->obs.n;
        rig.feed(entry.second);
        QTableWidget *summary = rig.tables()->summaryTable(entry.first);
        QVERIFY2(summary && summary->item(0, 3), qPrintable(QString::number(entry.first)));
        QCOMPARE(summary->item(0, 3)->text().toInt(), expected);
        QCOMPARE(RtcmFieldFormatter::satellitesInFrame(entry.first, entry.second),
                 RtcmFieldFormatter::isObservationMsg(entry.first) ? expected : -1);
        seen[entry.first] = expected;
    }
    // What the stream carries, as the encoder set it up.
    const int gps = Rtcm3TestEncoder::gpsPrns().size(), glo = Rtcm3TestEncoder::gloPrns().size();
    QCOMPARE(seen.value(1004), gps);
    QCOMPARE(seen.value(1074), gps);
    QCOMPARE(seen.value(1077), gps);
    QCOMPARE(seen.value(1012), glo);
    QCOMPARE(seen.value(1084), glo);
    QCOMPARE(seen.value(1087), glo);
    for (int type : {1005, 1007, 1008, 1033})
        QCOMPARE(seen.value(type, -1), 0);
}

// One chunk holds the last message of an epoch and the first of the next
// one, of the other system: the decoder's observation set then holds the
// next epoch when the viewer is handed the chunk's messages. Each message's
// detail rows and text lines are still its own satellites with its own
// values, as RTKLIB decodes the frame alone.
void TestRtcmViews::rowsAreTheMessagesOwn()
{
    const struct {
        int last, next;
    } cases[] = {{1087, 1077}, {1077, 1087}, {1004, 1012}, {1012, 1004}};
    for (const auto &c : cases) {
        const QString label = QStringLiteral("%1 then %2").arg(c.last).arg(c.next);
        ViewerRig rig;
        for (int second = 10; second < 13; ++second) {
            rig.encoder.setEpoch(second);
            const QByteArray last = rig.encoder.frame(c.last, 0);
            rig.encoder.setEpoch(second + 1);
            const QByteArray next = rig.encoder.frame(c.next, 1);
            QVERIFY2(!last.isEmpty() && !next.isEmpty(), qPrintable(label));
            rig.feed(last + next);

            LibraryRtcm3 alone;
            alone.input(last);
            const obs_t &own = alone.rtcm()->obs;
            QVERIFY2(own.n > 0, qPrintable(label));
            QMap<QString, QString> expected; // satellite -> its first pseudorange as the table writes it
            const bool msm = c.last > 1070;
            for (int i = 0; i < own.n; ++i) {
                char id[16] = {0};
                satno2id(own.data[i].sat, id);
                expected.insert(QString::fromLatin1(id), msm ? QStringLiteral(" %1").arg(own.data[i].P[0], 0, 'f', 3)
                                                             : QString::number(own.data[i].P[0], 'f', 2));
            }
            QTableWidget *t = rig.detail(c.last);
            QVERIFY2(t, qPrintable(label));
            QMap<QString, QString> shown;
            for (int r = 0; r < t->rowCount(); ++r)
                shown.insert(t->item(r, 0)->text(), t->item(r, 2)->text());
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("%1: %2 rows, %3 expected")
                                                       .arg(label).arg(shown.size()).arg(expected.size())));
            QCOMPARE(rig.tables()->summaryTable(c.last)->item(0, 3)->text().toInt(), own.n);
            const QStringList lines = rig.linesOf(c.last);
            QVERIFY2(lines.size() == 1 + own.n, qPrintable(label + QStringLiteral(": ") + lines.join(QLatin1Char('|'))));
            QVERIFY2(lines.first().endsWith(QStringLiteral(" staid=1234")), qPrintable(lines.first()));
            for (int i = 1; i < lines.size(); ++i) {
                const QString sv = lines.at(i).section(QLatin1Char('\t'), 0, 0).mid(3);
                QVERIFY2(expected.contains(sv), qPrintable(label + QStringLiteral(": ") + lines.at(i)));
            }
        }
    }
}

void TestRtcmViews::ephemerides()
{
    ViewerRig rig;
    QByteArray chunk;
    const QList<int> prns {1, 4, 9, 16, 25};
    for (int prn : prns) {
        const int sat = satno(SYS_GPS, prn);
        fillEph(rig.encoder.rtcm()->nav.eph[sat - 1], sat, 40 + prn);
        rig.encoder.rtcm()->ephsat = sat;
        rig.encoder.rtcm()->ephset = 0;
        chunk += rig.encoder.frame(1019, 0);
    }
    rig.feed(chunk);
    QTableWidget *t = rig.detail(1019);
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 10);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("G01"));
    QCOMPARE(t->item(1, 1)->text(), QStringLiteral("   Ok"));
    QCOMPARE(rig.tables()->summaryTable(1019)->item(0, 3)->text(), QStringLiteral("5"));
    // Each message's lines show its own satellite, not the chunk's last.
    Rtcm3StringListView *v = rig.lines();
    QCOMPARE(v->topLevelItemCount(), 5);
    for (int i = 0; i < prns.size(); ++i) {
        QTreeWidgetItem *item = v->topLevelItem(i);
        QVERIFY(item->childCount() >= 4);
        QVERIFY2(item->child(0)->text(0).startsWith(QStringLiteral("sv=G%1 iode=%2")
                                                        .arg(prns.at(i), 2, 10, QLatin1Char('0'))
                                                        .arg(40 + prns.at(i))),
                 qPrintable(item->child(0)->text(0)));
    }
}

void TestRtcmViews::galileoSets()
{
    ViewerRig rig;
    const int sat = satno(SYS_GAL, 11);
    rtcm_t *enc = rig.encoder.rtcm();
    // F/NAV in the second record set, I/NAV in the first.
    fillEph(enc->nav.eph[sat - 1 + MAXSAT], sat, 10);
    fillEph(enc->nav.eph[sat - 1], sat, 20);
    enc->ephsat = sat;
    enc->ephset = 1;
    const QByteArray fnav = rig.encoder.frame(1045, 0);
    enc->ephset = 0;
    const QByteArray inav = rig.encoder.frame(1046, 0);
    QVERIFY(!fnav.isEmpty() && !inav.isEmpty());

    // A stream with F/NAV only.
    rig.feed(fnav);
    QTableWidget *t = rig.detail(1045);
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("E11"));
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("10"));

    // Both in one chunk: each message from its own set.
    ViewerRig both(QStringLiteral("BASE2"));
    both.feed(fnav + inav);
    QVERIFY2(both.linesOf(1045).value(1).contains(QStringLiteral("iode=10")), qPrintable(both.linesOf(1045).join('|')));
    QVERIFY2(both.linesOf(1046).value(1).contains(QStringLiteral("iode=20")), qPrintable(both.linesOf(1046).join('|')));
    QCOMPARE(both.detail(1046)->item(0, 2)->text(), QStringLiteral("20"));
    // Counted once, from either set.
    QCOMPARE(both.tables()->summaryTable(1046)->item(0, 3)->text(), QStringLiteral("1"));
}

void TestRtcmViews::systemParameters()
{
    ViewerRig rig;
    rig.feed(mt1013(2, 2));
    QTableWidget *t = rig.detail(1013);
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("1004"));
    QCOMPARE(t->item(1, 0)->text(), QStringLiteral("1005"));
    QCOMPARE(t->item(2, 2)->text(), QStringLiteral("60000 days"));
    QCOMPARE(t->item(3, 2)->text(), QStringLiteral("3600 sec"));
    QCOMPARE(t->item(4, 2)->text(), QStringLiteral("18 sec"));
    QStringList lines = rig.linesOf(1013);
    QVERIFY2(lines.first().contains(QStringLiteral(" mjd=60000 sod=3600 nmsg=2 leaps=18")), qPrintable(lines.first()));
    QCOMPARE(lines.mid(1), (QStringList {QStringLiteral("msgid=1004 msgsync=1 msgintvl=1.0"),
                                         QStringLiteral("msgid=1005 msgsync=1 msgintvl=1.0")}));

    // Announcing more than the frame holds: nothing is read past its end
    // (the sanitizer build checks), the missing entries are noted.
    rig.feed(mt1013(31, 1));
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(t->item(1, 0)->text(), QStringLiteral("31 announced, 1 present"));
    lines = rig.linesOf(1013);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.last(), QStringLiteral("31 announced, 1 present"));
}

void TestRtcmViews::capAndStaleRemoval()
{
    ViewerRig rig;
    rig.encoder.setEpoch(0);
    const QByteArray f1005 = rig.encoder.frame(1005, 0);
    const QByteArray f1006 = rig.encoder.frame(1006, 0);
    rig.feed(f1006);
    for (int i = 0; i < 149; ++i)
        rig.feed(f1005);
    QCOMPARE(rig.lines()->topLevelItemCount(), 149);
    QVERIFY(!rig.lines()->topLevelItem(0)->text(0).contains(QStringLiteral("1006")));
    QCOMPARE(rig.tables()->typeCount(1005), quint64(149));

    // 1006 last came 59,999 ms ago: it stays; at 60,000 ms it goes.
    rig.clock.advanceMs(1);
    rig.feed(f1005);
    rig.clock.advanceMs(59998);
    rig.tables()->onStaleTimerTriggered();
    QCOMPARE(rig.tables()->shownTypes(), (QList<int> {1005, 1006}));
    rig.clock.advanceMs(1);
    rig.tables()->onStaleTimerTriggered();
    QCOMPARE(rig.tables()->shownTypes(), (QList<int> {1005}));
    // While paused nothing is removed.
    rig.page()->setPaused(true);
    rig.clock.advanceMs(60000);
    rig.tables()->onStaleTimerTriggered();
    QCOMPARE(rig.tables()->shownTypes(), (QList<int> {1005}));
}

void TestRtcmViews::undecodedAndOutsideText()
{
    ViewerRig rig;
    rig.feed(rtcm3NumberedFrame(4001, 6) + rtcm3NumberedFrame(4079, 6));
    QTableWidget *priv = rig.detail(4001);
    QVERIFY(priv);
    QCOMPARE(priv->item(0, 0)->text(), QStringLiteral("This is a private message. It is not decoded."));
    // The raw dump is the one cell shown as HTML.
    QVERIFY(qobject_cast<QTextEdit *>(priv->cellWidget(0, 1)));
    QCOMPARE(rig.detail(4079)->item(0, 0)->text(), QStringLiteral("Assigned to: TRVA."));

    rig.encoder.setDescriptors("<b>x", "SN<i>", "<font color=red>RX", "1.0", "42", 3);
    rig.feed(rig.encoder.frame(1033, 0));
    QTableWidget *t = rig.detail(1033);
    QVERIFY(t);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("<b>x"));
    QVERIFY(!t->cellWidget(0, 0));
    QVERIFY(!t->cellWidget(0, 3));
    const QStringList lines = rig.linesOf(1033);
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("antdesc=<b>x antsetup=3 rectype=<font color=red>RX")),
             qPrintable(lines.value(1)));
}

void TestRtcmViews::valuesShowWhole_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("moreSystems");
    for (int type : {1004, 1012, 1074, 1077, 1084, 1087, 1005, 1006})
        QTest::newRow(qPrintable(QString::number(type))) << type << false;
    for (int type : {1117, 1127})
        QTest::newRow(qPrintable(QString::number(type))) << type << true;
}

// The ranges, phases and lock times of real epochs, hours into a session:
// no column cuts a value (nor its title), also after the epochs go on.
void TestRtcmViews::valuesShowWhole()
{
    QFETCH(int, type);
    QFETCH(bool, moreSystems);
    ViewerRig rig;
    if (moreSystems)
        rig.encoder.addQzssAndBeiDou();
    for (int second : {0, 1, 13000, 13001}) {
        rig.encoder.setEpoch(second);
        const QByteArray frame = rig.encoder.frame(type, 0);
        QVERIFY(!frame.isEmpty());
        rig.feed(frame);
        QTableWidget *t = rig.detail(type);
        QVERIFY(t);
        QVERIFY(t->rowCount() > 0);
        QCOMPARE(clippedValues(t), QStringList());
        QCOMPARE(clippedTitles(t), QStringList());
    }
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestRtcmViews)
#include "tst_rtcmviews.moc"
