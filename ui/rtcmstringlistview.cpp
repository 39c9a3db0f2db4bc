#include "ui/rtcmstringlistview.h"

#include "streams/rtcmstate.h"

#include <QDateTime>

#include <algorithm>

namespace {

QString flag(int v)
{
    return v ? QStringLiteral("Y") : QStringLiteral("N");
}

QString lockText(int v)
{
    return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0'));
}

QString snrText(uint16_t snr)
{
    return QStringLiteral("%1").arg(double(snr) * SNR_UNIT, 2, 'f', 2);
}

QString listFixed(double v, int w, int p)
{
    return QStringLiteral("%1").arg(v, w, 'f', p);
}

QString general(double v)
{
    return QStringLiteral("%1").arg(v, 0, 'g');
}

// A station record's character field up to its end, as plain text.
QString stationText(const char *field)
{
    return QString::fromLatin1(field, int(qstrnlen(field, MAXANT)));
}

int lockIndicator(const RtcmState *state, int sat, int slot)
{
    if (!state || sat < 1 || sat > MAXSAT || slot < 0 || slot >= RtcmState::kLockSlots)
        return 0;
    return state->lockind[sat - 1][slot].value;
}

QString biasText(double b)
{
    return qAbs(b - RtcmCodePhaseBias::kNotAvailable) < 1e-6 ? QStringLiteral("None")
                                                             : QStringLiteral("%1m").arg(b, 0, 'f', 2);
}

} // namespace

Rtcm3StringListView::Rtcm3StringListView(QWidget *parent) : QTreeWidget(parent) {}

Rtcm3StringListView::~Rtcm3StringListView() = default;

void Rtcm3StringListView::addMessage(int type, bool filtered, bool translated, const QString &text,
                                     const QByteArray &frame, const RtcmState *state, RtcmEphRef eph)
{
    QString copy = text;
    copy.replace(QLatin1String("( "), QLatin1String("(size="));
    QString header = QDateTime::currentDateTime().toString(QStringLiteral("ddd hh:mm:ss.zzz")) + QStringLiteral(": ")
        + copy;
    if (RtcmFieldFormatter::isObservationMsg(type)) {
        // The stream's state is the one after the whole chunk, whose
        // observation set may already hold the next epoch.
        state = m_frameObservations.decode(frame, state) ? m_frameObservations.state() : nullptr;
        const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
        header += QStringLiteral(" staid=%1").arg(rtcm ? rtcm->staid : 0);
    }
    auto *item = new QTreeWidgetItem(this, QStringList {header});
    if (topLevelItemCount() >= kMaxMessages)
        delete takeTopLevelItem(0);
    addDetails(item, type, filtered, translated, frame, state, eph);
}

void Rtcm3StringListView::addLine(QTreeWidgetItem *item, const QString &text)
{
    new QTreeWidgetItem(item, QStringList {text});
}

void Rtcm3StringListView::addZideNote(QTreeWidgetItem *item, bool filtered, bool translated)
{
    if (!filtered && !translated)
        return;
    addLine(item, tr("NOTE: \tAbove content is shown before message has been: %1  %2")
                      .arg(translated ? QStringLiteral("#Adjusted by ZIDE# ") : QString(),
                           filtered ? QStringLiteral("#Filtered#") : QString()));
}

void Rtcm3StringListView::addPrefixedLine(QTreeWidgetItem *item, QString text, bool filtered, bool translated)
{
    if (filtered)
        text.prepend(QStringLiteral("#Filtered# "));
    if (translated)
        text.prepend(QStringLiteral("#PreZIDE# "));
    addLine(item, text);
}

QTreeWidgetItem *Rtcm3StringListView::addDetails(QTreeWidgetItem *item, int type, bool filtered, bool translated,
                                                 const QByteArray &frame, const RtcmState *state, RtcmEphRef eph)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    const sta_t *sta = state ? state->sta() : nullptr;
    const bool legacy = (type >= 1002 && type <= 1004) || (type >= 1010 && type <= 1012);
    if (legacy || (type >= 1071 && type <= 1127)) {
        addObservations(item, type, state);
        addZideNote(item, filtered, translated);
    } else if ((type == 1005 || type == 1006) && sta) {
        const RtcmStationIndicators &ind = state->sta_ind;
        const QStringList labels = QStringLiteral("year=% gpsind=% gloind=% galind=% x=% y=% z=% qc=").split(QLatin1Char('%'));
        const QStringList values {QString::number(sta->itrf), QString::number(ind.ind_gps), QString::number(ind.ind_glo),
                                  QString::number(ind.ind_gal), listFixed(sta->pos[0], 3, 4), listFixed(sta->pos[1], 3, 4),
                                  listFixed(sta->pos[2], 3, 4), QString::number(ind.quarter_cycle)};
        QString line;
        for (int i = 0; i < labels.size() && i < values.size(); ++i)
            line += labels.at(i) + values.at(i);
        if (type == 1006)
            line += QStringLiteral(" height=") + QString::number(sta->hgt, 'f', 4);
        addPrefixedLine(item, line, filtered, translated);
    } else if ((type == 1007 || type == 1008) && sta) {
        QString line = QStringLiteral("antdesc=%1 antsetup=%2").arg(stationText(sta->antdes)).arg(sta->antsetup);
        if (type == 1008)
            line += QStringLiteral(" antserial=") + stationText(sta->antsno);
        addPrefixedLine(item, line, filtered, translated);
    } else if (type == 1013) {
        addSystemParameters(item, frame, state);
        addZideNote(item, filtered, translated);
    } else if (type == 1019 || type == 1042 || type == 1045 || type == 1046) {
        addEphemeris(item, type, state, eph);
        addZideNote(item, filtered, translated);
    } else if (type == 1020) {
        addGlonassEphemeris(item, state, eph);
        addZideNote(item, filtered, translated);
    } else if (type == 1029) {
        addZideNote(item, filtered, translated);
    } else if ((type == 1033 || type == 1044) && sta) {
        const QString line = QStringLiteral("%1antdesc=%2 antsetup=%3 rectype=%4 recFirm=%5 recNum=%6 ")
                                 .arg(type == 1044 ? QStringLiteral("TESTING") : QString(), stationText(sta->antdes))
                                 .arg(sta->antsetup)
                                 .arg(stationText(sta->rectype), stationText(sta->recver), stationText(sta->recsno));
        addPrefixedLine(item, line, filtered, translated);
    } else if (type == 1230 && state) {
        const RtcmCodePhaseBias &b = state->cpb_in;
        addPrefixedLine(item,
                        QStringLiteral("GLO Phase Bias: Aligment=%1, L1CAbias=%2, L1Pbias=%3, L2CAbias=%4, L2Pbias=%5")
                            .arg(b.indicator ? QStringLiteral("Aligned") : QStringLiteral("UnAligned"),
                                 biasText(b.bias[0]), biasText(b.bias[1]), biasText(b.bias[2]), biasText(b.bias[3])),
                        filtered, translated);
    } else {
        addLine(item, QStringLiteral("This message is currently not decoded."));
    }
    Q_UNUSED(rtcm)
    return item;
}

void Rtcm3StringListView::addObservations(QTreeWidgetItem *item, int type, const RtcmState *state)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    if (!rtcm)
        return;
    QList<int> indexes;
    if (type >= 1071) {
        indexes = RtcmFieldFormatter::satIndexesForMessage(rtcm, type);
    } else {
        const bool gps = type <= 1004;
        for (int i = 0; i < rtcm->obs.n; ++i) {
            const int sys = satsys(rtcm->obs.data[i].sat, nullptr);
            if (gps ? (sys == SYS_GPS || sys == SYS_SBS) : sys == SYS_GLO)
                indexes << i;
        }
    }
    for (int i : qAsConst(indexes)) {
        const obsd_t &o = rtcm->obs.data[i];
        char id[16] = {0};
        satno2id(o.sat, id);
        const QString sv = QString::fromLatin1(id);
        QString line;
        if (type == 1002 || type == 1010) {
            line = QStringLiteral("sv=%1\tL1 {code=%2 pr=%3 ppr=%4 LLI=%5 LLcnt=%6 snr=%7}   ")
                       .arg(sv).arg(o.code[0]).arg(listFixed(o.P[0], 3, 2), listFixed(o.L[0], 3, 4), flag(o.LLI[0]),
                                                   lockText(lockIndicator(state, o.sat, 0)), snrText(o.SNR[0]));
        } else if (type == 1003 || type == 1011) {
            line = QStringLiteral("sv=%1\tL1 {code=%2 pr=%3 ppr=%4 LLI=%5 LLcnt=%6}   \tL2 {code=%7 pr=%8 ppr=%9 ")
                       .arg(sv).arg(o.code[0]).arg(listFixed(o.P[0], 3, 2), listFixed(o.L[0], 3, 4), flag(o.LLI[0]),
                                                   lockText(lockIndicator(state, o.sat, 0)))
                       .arg(o.code[1]).arg(listFixed(o.P[1], 3, 2), listFixed(o.L[1], 3, 4))
                + QStringLiteral("LLI=%1 LLcnt=%2}").arg(flag(o.LLI[1]), lockText(lockIndicator(state, o.sat, 1)));
        } else if (type == 1004 || type == 1012) {
            line = QStringLiteral("sv=%1\tL1 {code=%2 pr=%3 ppr=%4 LLI=%5 LLcnt=%6 snr=%7}   ")
                       .arg(sv).arg(o.code[0]).arg(listFixed(o.P[0], 3, 2), listFixed(o.L[0], 3, 4), flag(o.LLI[0]),
                                                   lockText(lockIndicator(state, o.sat, 0)), snrText(o.SNR[0]))
                + QStringLiteral("\tL2 {code=%1 pr=%2 ppr=%3 LLI=%4 LLcnt= %5 snr=%6}")
                      .arg(o.code[1]).arg(listFixed(o.P[1], 3, 2), listFixed(o.L[1], 3, 4), flag(o.LLI[1]),
                                          lockText(lockIndicator(state, o.sat, 1)), snrText(o.SNR[1]));
        } else {
            line = QStringLiteral("sv=%1\tL1 {code=%2 pr=%3 ppr=%4 d=%5 LLI=%6 LLcnt=%7 snr=%8}   ")
                       .arg(sv).arg(o.code[0]).arg(listFixed(o.P[0], 3, 2), listFixed(o.L[0], 3, 4), listFixed(o.D[0], 3, 4),
                                                   flag(o.LLI[0]), lockText(lockIndicator(state, o.sat, 0)),
                                                   snrText(o.SNR[0]))
                + QStringLiteral("\tL2 {code=%1 pr=%2 ppr=%3 d=%4 LLI=%5 LLcnt=%6 snr=%7}")
                      .arg(o.code[1]).arg(listFixed(o.P[1], 3, 2), listFixed(o.L[1], 3, 4), listFixed(o.D[1], 3, 4), flag(o.LLI[1]),
                                          lockText(lockIndicator(state, o.sat, 1)), snrText(o.SNR[1]));
        }
        addLine(item, line);
    }
}

void Rtcm3StringListView::addSystemParameters(QTreeWidgetItem *item, const QByteArray &frame, const RtcmState *state)
{
    const auto *bits = reinterpret_cast<const uint8_t *>(frame.constData());
    // The message ends before the CRC; a frame cut short ends earlier.
    int frameBits = frame.size() * 8;
    if (frame.size() >= 3)
        frameBits = std::min(frameBits, (3 + int(getbitu(bits, 14, 10))) * 8);
    const auto field = [&](int pos, int len) -> int {
        return pos + len <= frameBits ? int(getbitu(bits, pos, len)) : 0;
    };
    const int announced = field(81, 5);
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    item->setText(0, item->text(0)
                         + QStringLiteral(" mjd=%1 sod=%2 nmsg=%3 leaps=%4 staid=%5")
                               .arg(field(48, 16))
                               .arg(field(64, 17))
                               .arg(announced)
                               .arg(field(86, 8))
                               .arg(rtcm ? rtcm->staid : 0));
    // Entries are read only where they lie wholly inside the frame.
    int present = 0;
    for (; present < announced && 94 + 29 * (present + 1) <= frameBits; ++present) {
        const int at = 94 + 29 * present;
        addLine(item, QStringLiteral("msgid=%1 msgsync=%2 msgintvl=%3")
                          .arg(field(at, 12))
                          .arg(field(at + 12, 1))
                          .arg(listFixed(field(at + 13, 16) / 10.0, 3, 1)));
    }
    if (present < announced)
        addLine(item, QStringLiteral("%1 announced, %2 present").arg(announced).arg(present));
}

void Rtcm3StringListView::addEphemeris(QTreeWidgetItem *item, int type, const RtcmState *state, RtcmEphRef eph)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    item->setText(0, item->text(0) + QStringLiteral(") staid=%1").arg(rtcm ? rtcm->staid : 0));
    const eph_t *record = state ? state->ephemeris(eph.sat, eph.set) : nullptr;
    if (!record)
        return;
    const eph_t &e = *record;
    int week = 0, tocWeek = 0;
    double toe = 0.0, toc = 0.0;
    if (type == 1042) {
        toe = time2bdt(e.toe, &week);
        toc = time2bdt(e.toc, &tocWeek);
    } else if (type == 1045 || type == 1046) {
        toe = time2gst(e.toe, &week);
        toc = time2gst(e.toc, &tocWeek);
    } else {
        toe = time2gpst(e.toe, &week);
        toc = time2gpst(e.toc, &tocWeek);
    }
    addLine(item, QStringLiteral("sv=%1 iode=%2 iodc=%3 week=%4 toe=%5 toc=%6 svh=%7 af0=%8 af1=%9 af2=%10")
                      .arg(RtcmFieldFormatter::satelliteLabel(e.sat))
                      .arg(e.iode)
                      .arg(e.iodc)
                      .arg(tocWeek)
                      .arg(general(toe), general(toc))
                      .arg(e.svh)
                      .arg(general(e.f0), general(e.f1), general(e.f2)));
    addLine(item, QStringLiteral("m0=%1 deltan=%2 e=%3 sqrta=%4")
                      .arg(general(e.M0), general(e.deln), general(e.e), general(std::sqrt(e.A))));
    addLine(item, QStringLiteral("omega0=%1 i0=%2 omega=%3 omegadot=%4 idot=%5")
                      .arg(general(e.OMG0), general(e.i0), general(e.omg), general(e.OMGd), general(e.idot)));
    addLine(item, QStringLiteral("cuc=%1 cus=%2 crc=%3 crs=%4 cic=%5 cis=%6")
                      .arg(general(e.cuc), general(e.cus), listFixed(e.crc, 3, 5), listFixed(e.crs, 3, 5), general(e.cic),
                           general(e.cis)));
}

void Rtcm3StringListView::addGlonassEphemeris(QTreeWidgetItem *item, const RtcmState *state, RtcmEphRef eph)
{
    const rtcm_t *rtcm = state ? state->rtcm() : nullptr;
    QString header = item->text(0) + QStringLiteral(") staid=%1").arg(rtcm ? rtcm->staid : 0);
    header.remove(QLatin1String(":)"));
    item->setText(0, header);
    int prn = 0;
    if (!rtcm || satsys(eph.sat, &prn) != SYS_GLO || prn < 1 || prn > NSATGLO || prn > rtcm->nav.ng)
        return;
    const geph_t &g = rtcm->nav.geph[prn - 1];
    if (g.sat != eph.sat)
        return;
    addLine(item, QStringLiteral("sv=") + RtcmFieldFormatter::satelliteLabel(g.sat));
    const char *axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) {
        addLine(item, QStringLiteral("%1pos=%2 %1vel=%3 %1accel=%4")
                          .arg(QLatin1String(axes[a]), general(g.pos[a]), general(g.vel[a]), general(g.acc[a])));
    }
}
