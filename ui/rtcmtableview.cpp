#include "ui/rtcmtableview.h"

#include "foundation/clock.h"
#include "foundation/cpuload.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "streams/tooltips.h"
#include "streams/rtcmstate.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStringList>
#include <QTableWidget>
#include <QTextEdit>

#include <algorithm>

namespace {

struct Layout
{
    QStringList titles;
    QList<int> widths;
};

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

bool isMsmNumber(int type)
{
    if (!inRange(type, 1071, 1127))
        return false;
    const int kind = type % 10;
    return kind >= 1 && kind <= 7;
}

QStringList msmTitles()
{
    QStringList t {QStringLiteral("Satellite")};
    for (const char *band : {"L1", "L2", "Lx"}) {
        for (const char *what : {"Code", "Phase Range", "Phase", "Doppler", "Lock Time", "SNR"})
            t << QStringLiteral("%1\n%2").arg(QLatin1String(band), QLatin1String(what));
    }
    return t;
}

Layout layoutFor(int type)
{
    const QStringList legacy {QStringLiteral("Satellite"), QStringLiteral("L1\nCode"), QStringLiteral("L1\nPseudorange"),
                              QStringLiteral("L1\nPhase Range"), QStringLiteral("L1\nLock Time"), QStringLiteral("L1\nSNR"),
                              QStringLiteral("L2\nCode"), QStringLiteral("L2\nPseudorange"), QStringLiteral("L2\nPhase Range"),
                              QStringLiteral("L2\nLock Time"), QStringLiteral("L2\nSNR")};
    const QStringList station {QStringLiteral("Year"), QStringLiteral("GPS"), QStringLiteral("GLONASS"),
                               QStringLiteral("Galileo"), QStringLiteral("ECEF-X"), QStringLiteral("ECEF-Y"),
                               QStringLiteral("ECEF-Z"), QStringLiteral("QC")};
    const QList<int> stationW {40, 60, 60, 60, 85, 85, 85, 30};
    if (inRange(type, 1002, 1004) || inRange(type, 1010, 1012))
        return {legacy, {60, 40, 80, 90, 70, 50, 40, 80, 90, 70, 50}};
    if (type == 1005)
        return {station, stationW};
    if (type == 1006)
        return {station + QStringList {QStringLiteral("Ant. Height")}, stationW + QList<int> {90}};
    if (type == 1007)
        return {{QStringLiteral("Descriptor"), QStringLiteral("Setup ID")}, {160, 60}};
    if (type == 1008)
        return {{QStringLiteral("Descriptor"), QStringLiteral("Setup ID"), QStringLiteral("Antenna S/N")}, {160, 60, 80}};
    if (type == 1013)
        return {{QStringLiteral("Message\nID"), QStringLiteral("Sync.\nFlag"), QStringLiteral("Transmission\nInterval")},
                {75, 60, 80}};
    if (type == 1019 || type == 1042 || type == 1045 || type == 1046)
        return {{QStringLiteral("Satellite"), QStringLiteral("Week\nHealth"), QStringLiteral("IODE\nIODC\n(SOW)"),
                 QStringLiteral("TOE\nTOC"), QStringLiteral("OMEGA0\nomega\n(in rads)"), QStringLiteral("omegaD\niDot"),
                 QStringLiteral("M0\ndelTan"), QStringLiteral("A (m)\ne"), QStringLiteral("Latitude-\nCosine\nSine"),
                 QStringLiteral("Radius-\nCosine\nSine"), QStringLiteral("Inclination-\nCosine\nSine"),
                 QStringLiteral("aF0\n(mS)"), QStringLiteral("aF1 (s/s)\naF2 (s/s/s)")},
                {60, 45, 40, 60, 90, 90, 90, 90, 90, 90, 90, 85, 80}};
    if (type == 1020) {
        QStringList t {QStringLiteral("Satellite"), QStringLiteral("State")};
        for (const char *axis : {"X", "Y", "Z"}) {
            for (const char *what : {"Position", "Velocity", "Acceleration"})
                t << QStringLiteral("ECEF-%1\n%2").arg(QLatin1String(axis), QLatin1String(what));
        }
        t << QStringLiteral("Freq\nnum") << QStringLiteral("Taun") << QStringLiteral("Delta\nTaun") << QStringLiteral("GammaN");
        return {t, {60, 35, 85, 85, 85, 85, 85, 85, 85, 85, 85, 40, 80, 40, 80}};
    }
    if (type == 1033)
        return {{QStringLiteral("Antenna\nDescriptor"), QStringLiteral("Antenna\nSetup ID"), QStringLiteral("Antenna S/N"),
                 QStringLiteral("Receiver\nType"), QStringLiteral("Receiver\nFirmware"), QStringLiteral("Receiver S/N")},
                {160, 60, 80, 160, 160, 90}};
    if (type == 1057 || type == 1058 || type == 1060 || type == 1063 || type == 1064 || type == 1066)
        return {{QStringLiteral("Satellite"), QStringLiteral("IODE"), QStringLiteral("Delta\nRadial"),
                 QStringLiteral("Dot Delta\nRadial"), QStringLiteral("Delta\nAlong-Track"),
                 QStringLiteral("Dot Delta\nAlong-Track"), QStringLiteral("Delta\nCross-Track"),
                 QStringLiteral("Dot Delta\nCross-Track"), QStringLiteral("Delta\nClock C0"),
                 QStringLiteral("Delta\nClock C1"), QStringLiteral("Delta\nClock C2")},
                {60, 40, 75, 80, 75, 80, 75, 80, 65, 65, 65}};
    if (type == 1059 || type == 1065) {
        QStringList t {QStringLiteral("Satellite")};
        QList<int> w {60};
        for (int i = 0; i < 6; ++i) {
            t << QStringLiteral("Signal\nType") << QStringLiteral("Code\nBias");
            w << 40 << 75;
        }
        return {t, w};
    }
    if (isMsmNumber(type)) {
        const int lockW = (type % 10 >= 6) ? 75 : 70;
        return {msmTitles(), {60, 40, 90, 90, 65, lockW, 50, 40, 90, 90, 65, lockW, 50, 40, 90, 90, 65, lockW, 50}};
    }
    if (type == 1230)
        return {{QStringLiteral("GLO Code\nPhase Indicator"), QStringLiteral("Not\nUsed"),
                 QStringLiteral("L1 C/A Code\nPhase Bias"), QStringLiteral("L1 P Code\nPhase Bias"),
                 QStringLiteral("L2 C/A Code\nPhase Bias"), QStringLiteral("L2 P Code\nPhase Bias")},
                {100, 60, 100, 100, 100, 100}};
    const bool narrow = type == 63 || type == 1061 || type == 1062 || type == 1067 || type == 1068
        || inRange(type, 1240, 1263);
    if (narrow)
        return {{QStringLiteral("Message"), QStringLiteral("Raw Data")}, {60, 60}};
    return {{QStringLiteral("Message"), QStringLiteral("Raw Data")}, {340, 460}};
}

QString signedPair(double v, int decimals, const char *unit)
{
    return QStringLiteral(" %1%2%3").arg(v >= 0.0 ? QStringLiteral("+") : QString()).arg(v, 0, 'f', decimals)
        .arg(QLatin1String(unit));
}

QString ssrSatText(QChar letter, int prn)
{
    return QStringLiteral("  %1%2").arg(letter).arg(prn, 2, 10, QLatin1Char('0'));
}

double snrDbHz(uint16_t snr)
{
    return double(snr) * SNR_UNIT;
}

int tableLockIndicator(const RtcmState *state, int sat, int slot)
{
    if (!state || sat < 1 || sat > MAXSAT || slot < 0 || slot >= RtcmState::kLockSlots)
        return 0;
    return state->lockind[sat - 1][slot].value;
}

// The text of a station record's character field, up to its end.
QString tableStationText(const char *field, int size)
{
    return QString::fromLatin1(field, int(qstrnlen(field, uint(size))));
}

void sortRows(QTableWidget *t)
{
    t->sortItems(0, Qt::AscendingOrder);
}

// The layout's widths, each widened to its title where the font needs it:
// a centred title wider than its column loses its first and last letters
// ("Pseudorange" read as "'seudorange").
void setColumnWidths(QTableWidget *t, const QList<int> &widths, int count)
{
    const QHeaderView *header = t->horizontalHeader();
    for (int c = 0; c < count; ++c)
        t->setColumnWidth(c, std::max(widths.value(c, 60), header->sectionSizeHint(c)));
}

// Widens each column to the values it shows, so that none is cut to
// "195358687...."; a column never narrows again while its table lives, so
// the layout does not jump from one message to the next. Columns whose
// values are shown as formatted text boxes keep the widths they were given.
void widenToValues(QTableWidget *t)
{
    for (int c = 0; c < t->columnCount(); ++c) {
        bool boxed = false;
        for (int r = 0; r < t->rowCount() && !boxed; ++r)
            boxed = t->cellWidget(r, c) != nullptr;
        if (boxed)
            continue;
        const int wanted = static_cast<const QAbstractItemView *>(t)->sizeHintForColumn(c);
        if (wanted > t->columnWidth(c))
            t->setColumnWidth(c, wanted);
    }
}

} // namespace

const QString &Rtcm3TableView::notSentTip()
{
    static const QString tip = QStringLiteral(
        "This item is not sent in this message type\nIf is present, another messsage in the stream provided it.");
    return tip;
}

Rtcm3TableView::Rtcm3TableView(QWidget *parent) : QTreeWidget(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_staleTimer.setInterval(kStaleMs);
    connect(&m_staleTimer, &QTimer::timeout, this, &Rtcm3TableView::onStaleTimerTriggered);
}

Rtcm3TableView::~Rtcm3TableView()
{
    qDeleteAll(m_types);
    m_types.clear();
}

QList<int> Rtcm3TableView::shownTypes() const
{
    QList<int> out;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        auto *t = qobject_cast<QTableWidget *>(itemWidget(topLevelItem(i), 0));
        if (t && t->item(0, 0))
            out << t->item(0, 0)->text().toInt();
    }
    return out;
}

QTableWidget *Rtcm3TableView::summaryTable(int type) const
{
    const MessageTypeEntry *e = m_types.value(type);
    return e ? qobject_cast<QTableWidget *>(itemWidget(e->item, 0)) : nullptr;
}

QTableWidget *Rtcm3TableView::detailTable(int type) const
{
    const MessageTypeEntry *e = m_types.value(type);
    return e && e->item->childCount() ? qobject_cast<QTableWidget *>(itemWidget(e->item->child(0), 0)) : nullptr;
}

quint64 Rtcm3TableView::typeCount(int type) const
{
    const MessageTypeEntry *e = m_types.value(type);
    return e ? e->count : 0;
}

void Rtcm3TableView::addMessage(int type, bool filtered, bool translated, const QByteArray &frame,
                                const RtcmState *state, RtcmEphRef eph, bool *newRow)
{
    if (filtered && m_hideFiltered)
        return;
    MessageTypeEntry *entry = m_types.value(type);
    if (!entry) {
        auto *item = new QTreeWidgetItem;
        auto *child = new QTreeWidgetItem(item);
        // Sorted by message number: after the last shown type below it.
        int at = 0;
        const QList<int> shown = shownTypes();
        for (int i = shown.size() - 1; i >= 0; --i) {
            if (shown.at(i) < type) {
                at = i + 1;
                break;
            }
        }
        insertTopLevelItem(at, item);
        setItemWidget(child, 0, createDetailTable(type));
        setItemWidget(item, 0, createSummaryTable(filtered, translated));
        if (newRow)
            *newRow = true;
        entry = new MessageTypeEntry;
        entry->item = item;
        m_types.insert(type, entry);
    }
    ++entry->count;
    entry->lastTime = QDateTime::currentDateTime();
    entry->lastMs = Clock::instance()->monotonicMs();
    showMessage(*entry, type, filtered, translated, frame, state, eph);
}

void Rtcm3TableView::setStaleRemoval(bool on)
{
    if (on)
        m_staleTimer.start();
    else
        m_staleTimer.stop();
}

void Rtcm3TableView::setHideFiltered(bool on)
{
    const bool was = m_hideFiltered;
    m_hideFiltered = on;
    if (on && !was)
        clearAllTypes();
}

void Rtcm3TableView::setTightLayout(bool on)
{
    m_tightLayout = on;
    clearAllTypes();
}

void Rtcm3TableView::clearAllTypes()
{
    qDeleteAll(m_types);
    m_types.clear();
    clear();
}

void Rtcm3TableView::onStaleTimerTriggered()
{
    if (m_paused)
        return;
    const qint64 now = Clock::instance()->monotonicMs();
    for (auto it = m_types.begin(); it != m_types.end();) {
        if (now - it.value()->lastMs >= kStaleMs) {
            delete it.value()->item;
            delete it.value();
            it = m_types.erase(it);
        } else {
            ++it;
        }
    }
    if (m_staleTimer.isActive())
        m_staleTimer.start();
}

QColor Rtcm3TableView::stateColour(bool filtered, bool translated)
{
    if (filtered && translated)
        return QColor(255, 69, 0);
    if (filtered)
        return QColor(255, 205, 0);
    if (translated)
        return QColor(170, 210, 170);
    return QColor(Qt::yellow);
}

QTableWidget *Rtcm3TableView::createSummaryTable(bool filtered, bool translated)
{
    auto *t = new QTableWidget(1, 6);
    t->setHorizontalHeaderLabels({QStringLiteral("Type"), QStringLiteral("Time of Last Message"), QStringLiteral("Size"),
                                  QStringLiteral("Satellites"), QStringLiteral("Station"), QStringLiteral("Count")});
    t->verticalHeader()->hide();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    auto *typeItem = new QTableWidgetItem;
    QFont font(QStringLiteral("Helvetica"), 12);
    font.setBold(true);
    typeItem->setFont(font);
    typeItem->setBackground(stateColour(filtered, translated));
    t->setItem(0, 0, typeItem);
    if (m_tightLayout)
        t->setRowHeight(0, m_rowHeight);
    return t;
}

QTableWidget *Rtcm3TableView::createDetailTable(int type)
{
    const Layout layout = layoutFor(type);
    auto *t = new QTableWidget(0, layout.titles.size());
    t->setHorizontalHeaderLabels(layout.titles);
    setColumnWidths(t, layout.widths, layout.widths.size());
    t->verticalHeader()->hide();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return t;
}

void Rtcm3TableView::showMessage(MessageTypeEntry &entry, int type, bool filtered, bool translated,
                                 const QByteArray &frame, const RtcmState *state, RtcmEphRef eph)
{
    updateSummaryRow(entry, type, filtered, translated, frame, state);
    if (entry.item->childCount() == 0)
        return;
    QTreeWidgetItem *child = entry.item->child(0);
    if (auto *detail = qobject_cast<QTableWidget *>(itemWidget(child, 0))) {
        fillDetailTable(detail, type, frame, state, eph);
        widenToValues(detail);
        // The tree sized the row to the table as it was made (a header and
        // no rows); it follows the table's rows from then on.
        const QSize wanted = detail->sizeHint();
        if (child->sizeHint(0) != wanted)
            child->setSizeHint(0, wanted);
    }
}

int Rtcm3TableView::countEphemerides(const RtcmState *state, int sys)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    if (!rtcm)
        return 0;
    int n = 0;
    if (sys == SYS_GLO) {
        for (int i = 0; i < rtcm->nav.ng && i < NSATGLO; ++i)
            n += rtcm->nav.geph[i].sat > 0 ? 1 : 0;
        return n;
    }
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        if (satsys(sat, nullptr) != sys)
            continue;
        // A Galileo satellite counts once, from either record set.
        const bool filled = state->ephemeris(sat, 0) || (sys == SYS_GAL && state->ephemeris(sat, 1));
        n += filled ? 1 : 0;
    }
    return n;
}

void Rtcm3TableView::updateSummaryRow(MessageTypeEntry &entry, int type, bool filtered, bool translated,
                                      const QByteArray &frame, const RtcmState *state)
{
    auto *t = qobject_cast<QTableWidget *>(itemWidget(entry.item, 0));
    if (!t)
        return;
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    setCell(t, 0, 0, stateColour(filtered, translated), QStringLiteral("%1").arg(type, 4, 10, QLatin1Char('0')), false);
    setCell(t, 0, 1, m_plainColour, entry.lastTime.toString(QStringLiteral("ddd hh:mm:ss.zzz")), false);
    setCell(t, 0, 2, m_plainColour, QString::number(frame.size()), false);
    // The satellites of this message: an observation frame's own count,
    // never the decoder's shared observation buffer (which holds whatever
    // the epoch so far gathered); messages without satellites show 0.
    int sats = RtcmFieldFormatter::satellitesInFrame(type, frame);
    if (sats < 0 && RtcmFieldFormatter::isEphemerisMsg(type)) {
        const int sys = type == 1019 ? SYS_GPS : type == 1020 ? SYS_GLO : type == 1042 ? SYS_CMP
                                                                 : type == 1044 ? SYS_QZS : SYS_GAL;
        sats = countEphemerides(state, sys);
    } else if (sats < 0 && RtcmFieldFormatter::isSsrMsg(type)) {
        sats = RtcmFieldFormatter::countCorrectionSats(rtcm, type);
    } else if (sats < 0 && RtcmFieldFormatter::isObservationMsg(type)) {
        // A frame too short to read: the system's count in the decoder.
        sats = RtcmFieldFormatter::isGlonassMsg(type)  ? RtcmFieldFormatter::countGlonassSats(rtcm)
            : RtcmFieldFormatter::isGalileoMsg(type) ? RtcmFieldFormatter::countGalileoSats(rtcm)
            : RtcmFieldFormatter::isSbasMsg(type)    ? RtcmFieldFormatter::countSbasSats(rtcm)
            : RtcmFieldFormatter::isQzssMsg(type)    ? RtcmFieldFormatter::countQzssSats(rtcm)
            : RtcmFieldFormatter::isBeidouMsg(type)  ? RtcmFieldFormatter::countBeidouSats(rtcm)
                                                     : RtcmFieldFormatter::countGpsSbasSats(rtcm);
    } else if (sats < 0) {
        sats = 0;
    }
    setCell(t, 0, 3, m_plainColour, QString::number(sats), false);
    setCell(t, 0, 4, m_plainColour, QString::number(rtcm ? rtcm->staid : 0), false);
    setCell(t, 0, 5, m_plainColour, QString::number(entry.count), false);
    if (entry.count < 2 || entry.count % 100 == 0) {
        int width = 30;
        for (int c = 0; c < 6; ++c)
            width += t->columnWidth(c);
        t->setFixedWidth(width);
    }
    QString tip = toolTips::getTipText(2, type, toolTips::BoldTitle | toolTips::ShortText);
    if (filtered)
        tip = QStringLiteral("<font color=red><b>Note:</b></font><br>This Message is being filtered out from the stream.<br><br>")
            + tip;
    if (translated)
        tip = QStringLiteral("<font color=red><b>Note:</b></font><br><nobr>This Message has <b>ZIDE</b> translations "
                             "applied.</nobr><br><br>")
            + tip;
    if ((type == 1005 || type == 1006) && state) {
        const sta_t *sta = state->ecef_active ? &state->tsta : state->sta();
        tip = QStringLiteral("<font color=green><b>Base Station Position in LLH:</b></font><br><nobr>%1</nobr><br><br>")
                  .arg(RtcmFieldFormatter::stationLlhText(sta))
            + tip;
    }
    if (type == 1003 || type == 1011)
        tip += QStringLiteral("<br><br><font color=red><b>Caution:</b></font><br>This Message is not fully decoded, the "
                              "correct ambiguity value is not yet set.");
    if (QTableWidgetItem *typeItem = t->item(0, 0))
        typeItem->setToolTip(tip);
}

void Rtcm3TableView::setRowHeightTight(QTableWidget *table, int row)
{
    if (m_tightLayout && table->rowHeight(row) != m_rowHeight)
        table->setRowHeight(row, m_rowHeight);
}

void Rtcm3TableView::setCell(QTableWidget *table, int row, int col, const QColor &colour, const QString &text,
                             bool resizeColumn, bool html)
{
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->columnCount())
        return;
    const int lines = html ? text.count(QLatin1String("<br>")) : 0;
    const auto applyEditor = [&](QTableWidgetItem *item) {
        auto *editor = qobject_cast<QTextEdit *>(table->cellWidget(row, col));
        if (!editor) {
            editor = new QTextEdit;
            editor->setReadOnly(true);
            table->setCellWidget(row, col, editor);
        }
        editor->setHtml(item->text());
        editor->setVerticalScrollBarPolicy(lines >= 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        if (lines >= 2)
            table->setRowHeight(row, std::min(lines * m_rowHeight + 10, 110));
        else
            setRowHeightTight(table, row);
    };
    QTableWidgetItem *item = table->item(row, col);
    if (item) {
        const bool changed = item->text() != text || !sameRgb(item->background().color(), colour);
        if (!changed)
            return;
        item->setText(text);
        if (lines >= 1)
            applyEditor(item);
        else if (table->cellWidget(row, col))
            table->removeCellWidget(row, col);
    } else {
        item = new QTableWidgetItem(text);
        table->setItem(row, col, item);
        if (row == 0 && resizeColumn)
            table->resizeColumnToContents(col);
        if (lines >= 1)
            applyEditor(item);
    }
    item->setBackground(colour);
    if (colour == QColor(Qt::lightGray))
        item->setToolTip(notSentTip());
}

void Rtcm3TableView::resetRows(QTableWidget *table, int rows, int cols)
{
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(rows);
    if (cols >= 0 && table->columnCount() != cols)
        table->setColumnCount(cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem);
        setRowHeightTight(table, r);
    }
}

void Rtcm3TableView::fillDetailTable(QTableWidget *table, int type, const QByteArray &frame, const RtcmState *state,
                                     RtcmEphRef eph)
{
    Q_UNUSED(eph)
    if (RtcmFieldFormatter::isObservationMsg(type)) {
        // The stream's state is the one after the whole chunk, whose
        // observation set may already hold the next epoch.
        state = m_frameObservations.decode(frame, state) ? m_frameObservations.state() : nullptr;
    }
    if (inRange(type, 1002, 1004) || inRange(type, 1010, 1012))
        fillLegacyObservations(table, type, state);
    else if (type == 1005 || type == 1006)
        fillStationArp(table, type, state);
    else if (type == 1007 || type == 1008)
        fillAntennaDescriptor(table, type, state);
    else if (type == 1013)
        fillSystemParameters(table, frame);
    else if (type == 1019 || type == 1042 || type == 1045 || type == 1046)
        fillEphemerides(table, type, state);
    else if (type == 1020)
        fillGlonassEphemerides(table, state);
    else if (type == 1029)
        return;
    else if (type == 1033)
        fillReceiverAntenna(table, state);
    else if (type == 1057 || type == 1058 || type == 1060 || type == 1063 || type == 1064 || type == 1066)
        fillSsrOrbitClock(table, type, state);
    else if (type == 1059 || type == 1065)
        fillSsrCodeBiases(table, type, state);
    else if (type == 1230)
        fillGlonassBiases(table, state);
    else if (inRange(type, 1071, 1127))
        fillMsmObservations(table, type, state);
    else
        fillUndecodedMessage(table, type, frame);
}

void Rtcm3TableView::fillLegacyObservations(QTableWidget *t, int type, const RtcmState *state)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    const bool gps = type <= 1004;
    QList<int> rows;
    for (int i = 0; rtcm && i < rtcm->obs.n; ++i) {
        const int sys = satsys(rtcm->obs.data[i].sat, nullptr);
        if (gps ? (sys == SYS_GPS || sys == SYS_SBS) : sys == SYS_GLO)
            rows << i;
    }
    resetRows(t, rows.size(), 11);
    const QColor grey(Qt::lightGray);
    const bool l1Only = type == 1002 || type == 1010;
    const bool noL1Snr = type == 1003 || type == 1011;
    for (int r = 0; r < rows.size(); ++r) {
        const obsd_t &o = rtcm->obs.data[rows.at(r)];
        char id[16] = {0};
        satno2id(o.sat, id);
        const QColor l2 = l1Only ? grey : m_plainColour;
        setCell(t, r, 0, m_plainColour, QString::fromLatin1(id), false);
        setCell(t, r, 1, m_plainColour, RtcmFieldFormatter::signalCodeText(o.code[0]), false);
        setCell(t, r, 2, m_plainColour, QString::number(o.P[0], 'f', 2), false);
        setCell(t, r, 3, m_plainColour, QString::number(o.L[0], 'f', 4), false);
        setCell(t, r, 4, m_plainColour, RtcmFieldFormatter::lockTimeText(tableLockIndicator(state, o.sat, 0), type), false);
        setCell(t, r, 5, noL1Snr ? grey : m_plainColour, QString::number(snrDbHz(o.SNR[0]), 'f', 2), false);
        setCell(t, r, 6, l2, RtcmFieldFormatter::signalCodeText(o.code[1]), false);
        setCell(t, r, 7, l2, QString::number(o.P[1], 'f', 2), false);
        setCell(t, r, 8, l2, QString::number(o.L[1], 'f', 4), false);
        setCell(t, r, 9, l2, RtcmFieldFormatter::lockTimeText(tableLockIndicator(state, o.sat, 1), type), false);
        setCell(t, r, 10, (l1Only || noL1Snr) ? grey : m_plainColour, QString::number(snrDbHz(o.SNR[1]), 'f', 2), false);
    }
    sortRows(t);
}

void Rtcm3TableView::fillStationArp(QTableWidget *t, int type, const RtcmState *state)
{
    if (!state || !state->sta())
        return;
    const bool trans = state->ecef_active;
    const sta_t &sta = trans ? state->tsta : *state->sta();
    const RtcmStationIndicators &ind = trans ? state->tsta_ind : state->sta_ind;
    if (t->rowCount() != 1)
        t->setRowCount(1);
    setRowHeightTight(t, 0);
    setCell(t, 0, 0, m_plainColour, QString::number(sta.itrf), false);
    setCell(t, 0, 1, m_plainColour, QString::number(ind.ind_gps), false);
    setCell(t, 0, 2, m_plainColour, QString::number(ind.ind_glo), false);
    setCell(t, 0, 3, m_plainColour, QString::number(ind.ind_gal), false);
    for (int i = 0; i < 3; ++i)
        setCell(t, 0, 4 + i, m_plainColour, QString::number(sta.pos[i], 'f', 4), false);
    setCell(t, 0, 7, m_plainColour, QString::number(ind.quarter_cycle), false);
    if (type == 1006)
        setCell(t, 0, 8, m_plainColour, QString::number(sta.hgt, 'f', 4), false);
}

void Rtcm3TableView::fillAntennaDescriptor(QTableWidget *t, int type, const RtcmState *state)
{
    if (!state || !state->sta())
        return;
    const bool trans = state->station_active && (type == 1007 ? state->trans_1007 : state->trans_1008);
    const sta_t &sta = trans ? state->tsta : *state->sta();
    if (t->rowCount() != 1)
        t->setRowCount(1);
    setRowHeightTight(t, 0);
    setCell(t, 0, 0, m_plainColour, tableStationText(sta.antdes, MAXANT), false);
    setCell(t, 0, 1, m_plainColour, QString::number(sta.antsetup), false);
    if (type == 1008)
        setCell(t, 0, 2, m_plainColour, tableStationText(sta.antsno, MAXANT), false);
}

void Rtcm3TableView::fillReceiverAntenna(QTableWidget *t, const RtcmState *state)
{
    if (!state || !state->sta())
        return;
    const bool trans = state->station_active && state->trans_1033;
    const sta_t &sta = trans ? state->tsta : *state->sta();
    if (t->rowCount() != 1)
        t->setRowCount(1);
    setRowHeightTight(t, 0);
    setCell(t, 0, 0, m_plainColour, tableStationText(sta.antdes, MAXANT), false);
    setCell(t, 0, 1, m_plainColour, QString::number(sta.antsetup), false);
    setCell(t, 0, 2, m_plainColour, tableStationText(sta.antsno, MAXANT), false);
    setCell(t, 0, 3, m_plainColour, tableStationText(sta.rectype, MAXANT), false);
    setCell(t, 0, 4, m_plainColour, tableStationText(sta.recver, MAXANT), false);
    setCell(t, 0, 5, m_plainColour, tableStationText(sta.recsno, MAXANT), false);
}

void Rtcm3TableView::fillSystemParameters(QTableWidget *t, const QByteArray &frame)
{
    const auto *bits = reinterpret_cast<const uint8_t *>(frame.constData());
    // The message ends before the CRC; a frame cut short ends earlier.
    int frameBits = frame.size() * 8;
    if (frame.size() >= 3)
        frameBits = std::min(frameBits, (3 + int(getbitu(bits, 14, 10))) * 8);
    const auto field = [&](int pos, int len) -> int {
        return pos + len <= frameBits ? int(getbitu(bits, pos, len)) : 0;
    };
    const int mjd = field(48, 16), sod = field(64, 17), announced = field(81, 5), leaps = field(86, 8);
    // Only entries that lie wholly inside the frame are read.
    int present = 0;
    while (present < announced && 94 + 29 * (present + 1) <= frameBits)
        ++present;
    const bool shortFrame = present < announced;
    const int rows = present + 3 + (shortFrame ? 1 : 0);
    if (t->rowCount() != rows)
        t->setRowCount(rows);
    for (int i = 0; i < present; ++i) {
        const int at = 94 + 29 * i;
        setRowHeightTight(t, i);
        setCell(t, i, 0, m_plainColour, QString::number(field(at, 12)), false);
        setCell(t, i, 1, m_plainColour, QString::number(field(at + 12, 1)), false);
        setCell(t, i, 2, m_plainColour, QString::number(field(at + 13, 16)), false);
    }
    int r = present;
    if (shortFrame) {
        setRowHeightTight(t, r);
        setCell(t, r, 0, m_plainColour, QStringLiteral("%1 announced, %2 present").arg(announced).arg(present), false);
        setCell(t, r, 1, m_plainColour, QString(), false);
        setCell(t, r, 2, m_plainColour, QString(), false);
        ++r;
    }
    const QStringList first {QStringLiteral("Mod Julian "), QStringLiteral("Second of"), QStringLiteral("Leap")};
    const QStringList second {QStringLiteral("Date"), QStringLiteral("Day, UTC"), QStringLiteral("Secs")};
    const QStringList third {QStringLiteral("%1 days").arg(mjd), QStringLiteral("%1 sec").arg(sod),
                             QStringLiteral("%1 sec").arg(leaps)};
    for (int i = 0; i < 3; ++i, ++r) {
        t->setRowHeight(r, m_rowHeight);
        setCell(t, r, 0, m_plainColour, first.at(i), false);
        setCell(t, r, 1, m_plainColour, second.at(i), false);
        setCell(t, r, 2, m_plainColour, third.at(i), false);
    }
}

void Rtcm3TableView::fillEphemerides(QTableWidget *t, int type, const RtcmState *state)
{
    const int sys = type == 1019 ? SYS_GPS : type == 1042 ? SYS_CMP : SYS_GAL;
    // F/NAV (1045) records are the second set; every other message the first.
    const int set = type == 1045 ? 1 : 0;
    QList<const eph_t *> records;
    for (int sat = 1; state && sat <= MAXSAT; ++sat) {
        const eph_t *record = satsys(sat, nullptr) == sys ? state->ephemeris(sat, set) : nullptr;
        if (record)
            records << record;
    }
    bool resized = false;
    if (t->rowCount() != 2 * records.size()) {
        t->setRowCount(2 * records.size());
        resized = true;
    }
    for (int i = 0; i < records.size(); ++i)
        fillEphemerisRows(t, 2 * i, *records.at(i), sys, resized);
}

void Rtcm3TableView::fillEphemerisRows(QTableWidget *t, int r, const eph_t &eph, int sys, bool resized)
{
    if (resized) {
        for (int row = r; row <= r + 1; ++row) {
            for (int c = 0; c < t->columnCount(); ++c) {
                if (auto *editor = qobject_cast<QTextEdit *>(t->cellWidget(row, c))) {
                    editor->setToolTip(QString());
                    editor->clear();
                }
            }
        }
    }
    setRowHeightTight(t, r);
    setRowHeightTight(t, r + 1);
    int week = 0, tocWeek = 0;
    double toe = 0.0, toc = 0.0;
    if (sys == SYS_GAL) {
        toe = time2gst(eph.toe, &week);
        toc = time2gst(eph.toc, &tocWeek);
    } else if (sys == SYS_CMP) {
        toe = time2bdt(eph.toe, &week);
        toc = time2bdt(eph.toc, &tocWeek);
    } else {
        toe = time2gpst(eph.toe, &week);
        toc = time2gpst(eph.toc, &tocWeek);
    }
    const QColor p = m_plainColour;
    setCell(t, r, 0, p, RtcmFieldFormatter::satelliteLabel(eph.sat), false);
    setCell(t, r + 1, 0, p, QString(), false);
    setCell(t, r, 1, p, QString::number(tocWeek), false);
    if (eph.svh == 0)
        setCell(t, r + 1, 1, QColor(Qt::green), QStringLiteral("   Ok"), false);
    else
        setCell(t, r + 1, 1, QColor(Qt::yellow), QString::number(eph.svh), false);
    setCell(t, r, 2, p, QString::number(eph.iode), false);
    setCell(t, r + 1, 2, p, QString::number(eph.iodc), false);
    setCell(t, r, 3, p, QString::number(toe, 'g', 6), false);
    setCell(t, r + 1, 3, p, QString::number(toc, 'g', 6), false);
    setCell(t, r, 4, p, signedFixedText(eph.OMG0, 3, 6), false);
    setCell(t, r + 1, 4, p, signedFixedText(eph.omg, 3, 6), false);
    setCell(t, r, 5, p, signedNumberText(eph.OMGd), false);
    setCell(t, r + 1, 5, p, signedNumberText(eph.idot), false);
    setCell(t, r, 6, p, signedFixedText(eph.M0, 3, 6), false);
    setCell(t, r + 1, 6, p, signedNumberText(eph.deln), false);
    setCell(t, r, 7, p, signedFixedText(eph.A, 1, 3), false);
    setCell(t, r + 1, 7, p, signedNumberText(eph.e), false);
    setCell(t, r, 8, p, signedNumberText(eph.cuc), false);
    setCell(t, r + 1, 8, p, signedNumberText(eph.cus), false);
    setCell(t, r, 9, p, signedFixedText(eph.crc, 3, 5), false);
    setCell(t, r + 1, 9, p, signedFixedText(eph.crs, 3, 5), false);
    setCell(t, r, 10, p, signedNumberText(eph.cic), false);
    setCell(t, r + 1, 10, p, signedNumberText(eph.cis), false);
    setCell(t, r, 11, p, signedFixedText(eph.f0 * 1000.0, 0, 8), false);
    setCell(t, r + 1, 11, p, QString(), false);
    setCell(t, r, 12, p, signedNumberText(eph.f1), false);
    setCell(t, r + 1, 12, p, signedNumberText(eph.f2), false);
}

void Rtcm3TableView::fillGlonassEphemerides(QTableWidget *t, const RtcmState *state)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    QList<const geph_t *> records;
    for (int i = 0; rtcm && i < rtcm->nav.ng && i < NSATGLO; ++i) {
        if (rtcm->nav.geph[i].sat > 0)
            records << &rtcm->nav.geph[i];
    }
    if (t->rowCount() != records.size())
        t->setRowCount(records.size());
    for (int r = 0; r < records.size(); ++r) {
        const geph_t &g = *records.at(r);
        setRowHeightTight(t, r);
        setCell(t, r, 0, m_plainColour, RtcmFieldFormatter::satelliteLabel(g.sat), false);
        if (g.svh == 0)
            setCell(t, r, 1, QColor(Qt::green), QStringLiteral("Ok"), false);
        else
            setCell(t, r, 1, QColor(Qt::lightGray), QString::number(g.svh), false);
        for (int a = 0; a < 3; ++a) {
            setCell(t, r, 2 + 3 * a, m_plainColour, signedFixedText(g.pos[a], 3, 3), false);
            setCell(t, r, 3 + 3 * a, m_plainColour, signedFixedText(g.vel[a], 3, 6), false);
            setCell(t, r, 4 + 3 * a, m_plainColour, signedNumberText(g.acc[a]), false);
        }
        setCell(t, r, 11, m_plainColour, signedNumberText(g.frq), false);
        setCell(t, r, 12, m_plainColour, signedNumberText(g.taun), false);
        setCell(t, r, 13, m_plainColour, signedNumberText(g.dtaun), false);
        setCell(t, r, 14, m_plainColour, signedNumberText(g.gamn), false);
    }
}

namespace {

// The GPS satellites, or the first 24 GLONASS slots, with the SSR record's
// numbers: satellite number, letter and number within the system.
struct SsrSat
{
    int sat;
    QChar letter;
    int prn;
};

QList<SsrSat> ssrSatellites(bool glonass)
{
    QList<SsrSat> out;
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        int prn = 0;
        const int sys = satsys(sat, &prn);
        if (!glonass && sys == SYS_GPS)
            out.append({sat, QLatin1Char('G'), prn});
        else if (glonass && sys == SYS_GLO && prn <= 24)
            out.append({sat, QLatin1Char('R'), prn});
    }
    return out;
}

} // namespace

void Rtcm3TableView::fillSsrOrbitClock(QTableWidget *t, int type, const RtcmState *state)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    QList<SsrSat> rows;
    for (const SsrSat &s : ssrSatellites(type >= 1063)) {
        if (rtcm && rtcm->ssr[s.sat - 1].iode != 0)
            rows << s;
    }
    resetRows(t, rows.size(), 11);
    const QColor grey(Qt::lightGray);
    const QColor orbit = (type == 1058 || type == 1064) ? grey : m_plainColour;
    const QColor clock = (type == 1057 || type == 1063) ? grey : m_plainColour;
    for (int r = 0; r < rows.size(); ++r) {
        const ssr_t &ssr = rtcm->ssr[rows.at(r).sat - 1];
        setCell(t, r, 0, m_plainColour, ssrSatText(rows.at(r).letter, rows.at(r).prn), false);
        setCell(t, r, 1, m_plainColour, QStringLiteral("  %1").arg(ssr.iode, 2, 10, QLatin1Char('0')), false);
        for (int i = 0; i < 3; ++i) {
            setCell(t, r, 2 + 2 * i, orbit, signedPair(ssr.deph[i], 4, "m"), false);
            setCell(t, r, 3 + 2 * i, orbit, signedPair(ssr.ddeph[i] * 1000.0, 3, "mm/s"), false);
            setCell(t, r, 8 + i, clock, signedPair(ssr.dclk[i], 4, "m"), false);
        }
    }
    sortRows(t);
}

void Rtcm3TableView::fillSsrCodeBiases(QTableWidget *t, int type, const RtcmState *state)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    const bool glonass = type == 1065;
    QList<SsrSat> rows;
    for (const SsrSat &s : ssrSatellites(glonass)) {
        if (!rtcm)
            break;
        const ssr_t &ssr = rtcm->ssr[s.sat - 1];
        bool take = false;
        if (glonass) {
            take = ssr.iode != 0;
        } else {
            for (int c = 0; c < MAXCODE && !take; ++c)
                take = ssr.cbias[c] != 0.0f;
        }
        if (take)
            rows << s;
    }
    resetRows(t, rows.size(), 11);
    for (int r = 0; r < rows.size(); ++r) {
        setCell(t, r, 0, m_plainColour, ssrSatText(rows.at(r).letter, rows.at(r).prn), false);
        for (int c = 1; c <= 10; ++c)
            setCell(t, r, c, QColor(Qt::lightGray), QStringLiteral("pending"), false);
    }
}

void Rtcm3TableView::fillGlonassBiases(QTableWidget *t, const RtcmState *state)
{
    if (!state)
        return;
    if (t->rowCount() != 1)
        t->setRowCount(1);
    setRowHeightTight(t, 0);
    setCell(t, 0, 0, m_plainColour, state->cpb_in.indicator == 1 ? QStringLiteral(" Aligned") : QStringLiteral(" UnAligned"),
            false);
    setCell(t, 0, 1, QColor(Qt::lightGray), QStringLiteral("reserved"), false);
    for (int i = 0; i < 4; ++i) {
        const double b = state->cpb_in.bias[i];
        const bool absent = qAbs(b - RtcmCodePhaseBias::kNotAvailable) < 1e-6;
        setCell(t, 0, 2 + i, m_plainColour, absent ? QStringLiteral(" None") : QStringLiteral(" %1 m").arg(b, 0, 'f', 2),
                false);
    }
}

void Rtcm3TableView::fillMsmObservations(QTableWidget *t, int type, const RtcmState *state)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    const int kind = type % 10;
    const QColor grey(Qt::lightGray);
    const QColor snrColour = kind <= 3 ? grey : m_plainColour;
    const QColor dopColour = (kind <= 4 || kind == 6) ? grey : m_plainColour;
    const bool ext = RtcmFieldFormatter::isMsm6or7(type);
    const QList<int> rows = RtcmFieldFormatter::satIndexesForMessage(rtcm, type);
    bool third = false;
    for (int i : rows)
        third = third || rtcm->obs.data[i].P[2] != 0.0;
    const int cols = third ? 19 : 13;
    if (t->columnCount() != cols) {
        const Layout layout = layoutFor(type);
        t->setColumnCount(cols);
        t->setHorizontalHeaderLabels(layout.titles.mid(0, cols));
        setColumnWidths(t, layout.widths, cols);
    }
    resetRows(t, rows.size(), cols);
    for (int r = 0; r < rows.size(); ++r) {
        const obsd_t &o = rtcm->obs.data[rows.at(r)];
        char id[16] = {0};
        satno2id(o.sat, id);
        setCell(t, r, 0, m_plainColour, QString::fromLatin1(id), false);
        for (int s = 0; s < (third ? 3 : 2); ++s) {
            const int c = 1 + 6 * s;
            const bool last = s == 2;
            const int lock = tableLockIndicator(state, o.sat, s);
            setCell(t, r, c, m_plainColour, RtcmFieldFormatter::signalCodeText(o.code[s]), false);
            setCell(t, r, c + 1, m_plainColour,
                    last ? QString::number(o.P[s], 'f', 2) : QStringLiteral(" %1").arg(o.P[s], 0, 'f', 3), false);
            setCell(t, r, c + 2, m_plainColour,
                    last ? QString::number(o.L[s], 'f', 4) : QStringLiteral(" %1").arg(o.L[s], 0, 'f', 3), false);
            setCell(t, r, c + 3, dopColour,
                    QStringLiteral(" %1%2").arg(o.D[s] >= 0 ? QStringLiteral("+") : QString()).arg(double(o.D[s]), 0, 'f', 3),
                    false);
            setCell(t, r, c + 4, m_plainColour,
                    ext ? RtcmFieldFormatter::msmExtLockText(lock) : RtcmFieldFormatter::msmLockText(lock), false);
            const QString snr = QString::number(snrDbHz(o.SNR[s]), 'f', 2);
            setCell(t, r, c + 5, snrColour, last ? snr : QStringLiteral(" ") + snr, false);
        }
    }
    sortRows(t);
}

void Rtcm3TableView::fillUndecodedMessage(QTableWidget *t, int type, const QByteArray &frame)
{
    if (t->rowCount() != 1)
        t->setRowCount(1);
    QString text;
    if (inRange(type, 1, 100)) {
        text = QStringLiteral("This is an experimental message; it is currently not decoded.");
    } else if (inRange(type, 4000, 4095)) {
        text = toolTips::hasTip(2, type) ? toolTips::getTipText(2, type, toolTips::ShortTitle)
                                         : QStringLiteral("This is a private message. It is not decoded.");
    } else {
        text = QStringLiteral("This message is currently not decoded.");
    }
    setCell(t, 0, 0, m_plainColour, text, true);
    QString dump = hexDumpHtml(frame, 16, false, false, false);
    dump.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    setCell(t, 0, 1, m_plainColour, QStringLiteral("<pre>%1</pre>").arg(dump), true, true);
}
