/*
 * Sorts caster entries into the used and not-used pools of a NEAR mount point and picks the base
 * that serves a rover. chooseNearBase drives the choice: it calls evaluateNearBases, which
 * measures the rover's current base, refreshes the pools through refreshNearPool and
 * offerToNearPool, then asks the NearestView for the best candidate. A base name set by
 * setDepartingBase is kept out of admission and counts as stopped until another name, or an empty
 * one, replaces it. Distances are in metres, with -1 meaning unknown. The two report methods build
 * HTML text and change no pool.
 */
#include "caster/sources/nearpoolsupport.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablecontext.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/slots/mountptregistry.h"
#include "caster/sources/nearestview.h"
#include "foundation/positions.h"
#include "foundation/rtklibapi.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"

#include <QLocale>

#include <cmath>

namespace {

// Stored as a rover's base name when no base was chosen and its current one cannot be kept.
const QString kUnknownBase = QStringLiteral("UNKNOWN_MT_PNT");

} // namespace

// Both pointers are used later without a null check, so they must be valid and outlive this
// object.
NearPoolSupport::NearPoolSupport(const CasterTableContext *context, const MountPtRegistry *registry)
    : m_context(context),
      m_registry(registry)
{
}

// Sorts one entry into a pool, or leaves it unsorted so that a later pass offers it again. The
// result is true when a verdict was reached, refusal included, and so does not by itself mean the
// base was admitted.
bool NearPoolSupport::offerToNearPool(MountPt *entry, NearestView *near)
{
    if (!entry || !near)
        return false;
    const QString name = entry->displayName();
    if (entry->isNear()) {
        // A NEAR entry cannot be a base for a NEAR pool. Filing it as not used also stops
        // refreshNearPool from offering it on each pass.
        if (!near->isInNotUsedPool(name))
            near->addToNotUsedPool(name);
        return false;
    }
    const ProcessStreamView *stream = m_context->streamOf(entry);
    // A true value implies that stream is not null; the later tests rely on this by checking old
    // before they touch stream.
    const bool old = stream && stream->getUpTimeMs() > kNearReadyUpTimeMs;
    // Age alone is not enough: the stream must also be fresh, have a published entry that is no
    // longer pending, and have a position. The decoded message count matters only when the pool
    // demands parsing.
    const bool ready = old && !stream->isStale()
        && (!near->getUseParse() || stream->getMsgsDecoded() > kNearReadyMessages)
        && !entry->publishedStrLine().contains(QLatin1String(";PENDING;")) && entry->hasPosition(true);
    const QString nearName = near->nearMountPt() ? near->nearMountPt()->displayName() : QString();
    // The early return keeps the name from being appended twice and limits the console line to the
    // moment the base enters the not-used pool.
    auto reject = [&](const QString &reason) {
        if (near->isInNotUsedPool(name))
            return;
        near->addToNotUsedPool(name);
        if (near->getVerboseReports()) {
            m_context->log(6, QStringLiteral("The stream <font color=blue><b>%1</b></font> rejected from NEAR pool <b>%2</b>, reason: %3")
                       .arg(escHtml(name), escHtml(nearName), reason));
        }
    };
    if (ready) {
        QString reason;
        if (near->isSuitableBase(name, &reason)) {
            if (!near->isInUsedPool(name))
                near->addToUsedPool(name);
        } else {
            reject(reason);
        }
        // The base counts as sorted whether the suitability test passed or failed.
        return true;
    }
    // Waiting would not help a stream that is not being parsed, so it is refused outright.
    // refreshNearPool then skips it for as long as its name stays in the not-used pool.
    if (old && near->getUseParse() && !stream->isParsing()) {
        reject(QStringLiteral("This stream is not parsed (parsing is required to join)."));
        return true;
    }
    // A stream old enough that still waits for something that may never
    // come is left unsorted; with the reports on, the operator is told why,
    // once (again after the stream has left and returned).
    if (old && !stream->isStale() && near->getVerboseReports()) {
        QString why;
        // One that carries 1005/1006 only waits for the station position
        // to be taken (90 s after its analysis): not worth a line.
        const QList<int> station = stream->cachedMessageTypes();
        const bool carriesPosition = station.contains(1005) || station.contains(1006);
        if (!entry->hasPosition(true)) {
            if (!carriesPosition)
                why = QStringLiteral("No position known for the base: its stream carries no station position message "
                                     "(1005/1006), and only serial slots and relays take one from their settings or "
                                     "caster entry.");
        } else if (entry->publishedStrLine().contains(QLatin1String(";PENDING;")))
            why = QStringLiteral("Its caster entry is still pending (the stream is not yet analysed).");
        else if (near->getUseParse() && stream->getMsgsDecoded() <= kNearReadyMessages)
            why = QStringLiteral("Only %L1 messages decoded; more than %L2 are required while the pool requires parsing.")
                      .arg(stream->getMsgsDecoded())
                      .arg(kNearReadyMessages);
        // The newline separates pool and base, so each pair is told once on its own, even if the
        // reason changes later. setDepartingBase depends on this layout.
        const QString key = nearName + QLatin1Char('\n') + name;
        if (!why.isEmpty() && !m_waitingTold.contains(key)) {
            m_waitingTold.insert(key);
            m_context->log(6, QStringLiteral("The stream <font color=blue><b>%1</b></font> is not admitted to NEAR pool <b>%2</b>, "
                                             "reason: %3")
                                  .arg(escHtml(name), escHtml(nearName), why));
        }
    }
    return false;
}

// Marks the base that is leaving; an empty name ends the marking. Forgetting its console notes
// lets the reason be told again if the stream returns.
void NearPoolSupport::setDepartingBase(const QString &name)
{
    m_departing = name;
    if (name.isEmpty())
        return;
    // The leading newline makes the match cover the whole base name: a departing "ABC" clears
    // "NEAR1\nABC" but not "NEAR1\nXABC".
    const QString tail = QLatin1Char('\n') + name;
    for (auto it = m_waitingTold.begin(); it != m_waitingTold.end();) {
        if (it->endsWith(tail))
            it = m_waitingTold.erase(it);
        else
            ++it;
    }
}

// Offers the pool only those entries that are in neither list, so existing verdicts are not tested
// again here. The begin and end calls must stay paired, because the pool may put off work such as
// its centre until the pass ends.
void NearPoolSupport::refreshNearPool(NearestView *near)
{
    if (!near)
        return;
    near->beginPoolPass();
    for (MountPt *e : m_registry->entries()) {
        const QString name = e->displayName();
        // Without this skip, a base just taken out of the pool could be admitted again while it is
        // still registered.
        if (name == m_departing && !name.isEmpty())
            continue;
        if (!near->isInUsedPool(name) && !near->isInNotUsedPool(name))
            offerToNearPool(e, near);
    }
    near->endPoolPass();
}

// Gives the distance in metres from a position to a named base, or -1 when the position is zero,
// the name is empty, the base has no position or no distance can be computed.
double NearPoolSupport::distanceToMountPt(const LLH &pos, const QString &name)
{
    if (MountPt::isZeroPosition(pos) || name.isEmpty())
        return -1;
    int index = m_registry->indexOfMountPt(name, false, false);
    if (index < 0)
        index = m_registry->indexOfMountPt(name, true, false);
    const MountPt *e = m_registry->mountPtAt(index);
    if (!e || !e->hasPosition(true))
        return -1;
    LLH base = e->llh(true);
    if (const ProcessStreamView *stream = m_context->streamOf(e)) {
        if (stream->isRtcm3()) {
            double ecef[3] = {0, 0, 0};
            // An RTCM 3 stream that cannot supply its station coordinates makes the distance
            // unknown, whereas all-zero coordinates fall back to the position of the caster entry.
            if (!stream->stationEcef(ecef))
                return -1;
            if (ecef[0] != 0.0 || ecef[1] != 0.0 || ecef[2] != 0.0) {
                double geodetic[3] = {0, 0, 0};
                ecef2pos(ecef, geodetic);
                // ecef2pos returns radians, while the entries and vincentyDistance work in
                // degrees.
                base.latitude = geodetic[0] * R2D;
                base.longitude = geodetic[1] * R2D;
            }
        }
    }
    const double d = vincentyDistance(base.latitude, base.longitude, pos.latitude, pos.longitude);
    return std::isnan(d) ? -1 : d;
}

// Rates the rover's current base and finds the best other one. current and best are effective
// distances, reduced by the offset and divided by the weight, while currentRaw receives the plain
// distance. If a precondition fails, the outputs are left untouched, so the caller must set them
// beforehand.
bool NearPoolSupport::evaluateNearBases(NearestView *near, MountPt *rover, double *current, double *best,
                                              int *bestIndex, double *currentRaw, const NearBaseFilter &mayServe)
{
    if (!near || !near->isActive() || !rover || !rover->hasPosition(true) || !current || !best || !bestIndex)
        return false;
    const QString base = rover->vName();
    *current = -1;
    const ProcessStreamView *stream = m_registry->indexOfMountPt(base, false, false) >= 0
        ? m_context->streamOf(m_registry->findMountPt(base, false))
        : nullptr;
    const bool leaving = !m_departing.isEmpty() && base == m_departing;
    if (leaving || (stream && (!stream->isFlowing() || stream->isStale()))) {
        near->removeFromUsedPool(base);
        *current = kStoppedBaseDistance;
    } else {
        *current = distanceToMountPt(rover->llh(true), base);
    }
    if (currentRaw)
        *currentRaw = *current;
    // With 30,000 m, an offset of 5,000 m and a weight of 2, the effective distance is (30,000 -
    // 5,000) / 2 = 12,500 m. An unknown distance must stay -1, and a weight of zero or less is
    // replaced by 1 to keep the division valid.
    if (*current != -1) {
        double weight = near->getStationWeight(base);
        if (weight <= 0)
            weight = 1;
        *current = (*current - near->getStationOffset(base)) / weight;
    }
    // Refreshing first lets bases that have just become ready take part in the choice.
    refreshNearPool(near);
    *bestIndex = -1;
    near->pickNearestBase(rover, best, bestIndex, mayServe);
    if (*bestIndex > -1)
        return true;
    *best = -1;
    *bestIndex = -1;
    return false;
}

// Returns true only when the rover has been given a new base. A false result may still have
// changed its base name to the unknown marker, and weight and offset may already describe a
// candidate that was not taken.
bool NearPoolSupport::chooseNearBase(MountPt *rover, double *current, double *best, double *weight,
                                           double *offset, const NearBaseFilter &mayServe)
{
    if (!rover || !current || !best || !weight || !offset)
        return false;
    *current = 0;
    *best = 0;
    *weight = 1;
    NearestView *near = m_context->host()->nearStreamByName(rover->name());
    if (!near || !rover->hasPosition(true))
        return false;
    int bestIndex = -1;
    double raw = -1;
    const bool found = evaluateNearBases(near, rover, current, best, &bestIndex, &raw, mayServe);
    // The baseline limit holds for the true distance to the current base
    // (a stopped one counts as far away); such a base is given up at once,
    // and so is one the rover may no longer be served.
    const bool currentRefused = *current != -1 && mayServe && !mayServe(rover->vName());
    // The limit uses the raw distance, so a weight cannot stretch it: at 70,000 m with a 60,000 m
    // limit the base is given up, even though a weight of 2 makes it 35,000 m effective.
    const bool currentGone = *current != -1 && (raw > near->getMaxBaseLine() || currentRefused);
    if (found) {
        MountPt *chosen = m_registry->mountPtAt(bestIndex);
        if (!chosen)
            return false;
        const QString name = chosen->displayName();
        *weight = near->getStationWeight(name);
        *offset = near->getStationOffset(name);
        // Hysteresis stops a rover from switching back and forth between similar bases. With
        // 12,000 m current and 2,000 m hysteresis, a best of 10,500 m keeps the current base,
        // since 12,000 < 12,500, while 9,000 m causes a move. A rover whose base is unknown or
        // given up skips this test.
        if (*current != -1 && !currentGone && *current < *best + near->getHysteresis())
            return false;
        rover->setVName(name);
        if (ProcessStreamView *stream = m_context->streamOf(chosen))
            stream->addSubscriber();
        return true;
    }
    // With no candidate, a current base that is still usable is kept.
    if (*current == -1 || currentGone)
        rover->setVName(kUnknownBase);
    return false;
}

// The registry resolves the given name first; the NEAR stream is then looked up by the entry's own
// name.
bool NearPoolSupport::isActiveNearMountPt(const QString &name) const
{
    const MountPt *e = m_registry->findMountPt(name, false);
    if (!e)
        return false;
    const NearestView *near = m_context->host()->nearStreamByName(e->name());
    return near && near->isActive();
}

// Uses the same up time threshold as admission; a stream exactly at the threshold still counts as
// young. Entries without a stream enter neither class but are part of the total.
QString NearPoolSupport::nearPoolSummary() const
{
    const QList<MountPt *> list = m_registry->entries();
    int nearCount = 0, young = 0, old = 0;
    for (const MountPt *e : list) {
        const ProcessStreamView *stream = m_context->streamOf(e);
        if (!stream)
            continue;
        if (e->isNear())
            ++nearCount;
        else if (stream->getUpTimeMs() > kNearReadyUpTimeMs)
            ++old;
        else
            ++young;
    }
    QString text = QStringLiteral("Pool Summary: Of %1 active streams, classed: Young:%2/Old:%3 ")
                       .arg(list.size()).arg(young).arg(old);
    for (const NearestView *near : m_context->host()->nearStreams()) {
        if (!near)
            continue;
        const int used = near->getUsedPoolCount();
        const int notUsed = near->getNotUsedPoolCount();
        text += QStringLiteral(" NEAR: <b>%1</b>, G%2/B%3/P%4")
                    .arg(escHtml(near->nearMountPt() ? near->nearMountPt()->name() : QString()))
                    .arg(used)
                    .arg(notUsed)
                    .arg(list.size() - nearCount - used - notUsed);
    }
    if (old == 0)
        text += QStringLiteral(" - is <b>Still Too Young </b>to use.");
    return text;
}

// Lists the distance from the position to every registered entry, pool members or not. Weights,
// offsets and the region setting come from the first NEAR stream alone; without one, the defaults
// of 100% and 0 m are shown.
QString NearPoolSupport::ReportDistances(const LLH &pos) const
{
    if (MountPt::isZeroPosition(pos))
        return QStringLiteral("No LLH provided in CasterTableManagement::ReportDistances()");
    const QList<MountPt *> list = m_registry->entries();
    const QList<NearestView *> nears = m_context->host()->nearStreams();
    const NearestView *near = nears.isEmpty() ? nullptr : nears.first();
    const QChar degree(0x00B0);
    QString text = QStringLiteral("Distances from Lat:%1%2, Long:%3%4 to each of <b>%5</b> ALL possible caster entries "
                                  "(no pool filtering is used) <br>")
                       .arg(QStringLiteral("%1").arg(pos.latitude, 11, 'f', 8), degree,
                            QStringLiteral("%1").arg(pos.longitude, 13, 'f', 8), degree, QString::number(list.size()));
    // No two points on Earth are this far apart, so the first measured entry replaces it.
    double least = 100000.0; // km
    QString leastName;
    int considered = 0;
    for (int i = 0; i < list.size(); ++i) {
        const MountPt *e = list.at(i);
        const QString name = e->displayName();
        const double metres = vincentyDistance(pos.latitude, pos.longitude, e->latitude(true), e->longitude(true));
        const bool measured = !std::isnan(metres);
        const double km = measured ? metres / 1000.0 : -1.0;
        ++considered;
        double weight = 1.0, offset = 0.0;
        QString region;
        if (near) {
            weight = near->getStationWeight(name);
            offset = near->getStationOffset(name);
            if (weight <= 0)
                weight = 1;
            if (near->getUseRegion()) {
                region = (measured && km > near->getRegionRadius() / 1000.0)
                    ? QStringLiteral("<b>Outside</b> Region Radius")
                    : QStringLiteral("<font color=blue><b>INSIDE</b></font>");
            }
        }
        const QString weightText = weight == 1.0 ? QStringLiteral("100%")
                                                 : QStringLiteral("<b>%1%</b>").arg(weight * 100, 0, 'f', 0);
        const QString offsetText = offset == 0.0 ? QStringLiteral("0m") : QStringLiteral("<b>%1m</b>").arg(offset, 0, 'f', 0);
        QString effective;
        // Same formula as in evaluateNearBases, shown in kilometres and only where weight or
        // offset changes the distance.
        if ((weight != 1.0 || offset != 0.0) && measured)
            effective = QStringLiteral("(is now %1 km)").arg((metres - offset) / weight / 1000.0, 0, 'f', 4);
        // Passing all strings in one arg call fills the placeholders in a single pass, so a
        // percent sign and digit inside a name are not taken for a placeholder.
        text += QStringLiteral("&nbsp;&nbsp; Index: %1: &nbsp;&nbsp; %2, &nbsp;&nbsp; <b>%3 km</b> away,  "
                               "&nbsp;&nbsp;Weight:%4&nbsp;&nbsp;Offset:%5 %6&nbsp;&nbsp; %7<br>")
                    .arg(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), escHtml(name),
                         QLocale().toString(km, 'f', 4), weightText, offsetText, effective, region);
        // The least distance is the plain one, without weight or offset, so it can name a
        // different base than the NEAR choice would. On a tie the earlier entry stays.
        if (measured && km < least) {
            least = km;
            leastName = name;
        }
    }
    if (leastName.isEmpty()) {
        text += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; No suitable streams where found to consider.");
    } else {
        text += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; The Least Distance is <font color=blue><b>%1 "
                               "meters</b></font> to mountPt: <b>%2</b> - having considered %3 of %4 streams.<br>")
                    .arg(QLocale().toString(least * 1000.0, 'f', 2), escHtml(leastName), QString::number(considered),
                         QString::number(list.size()));
    }
    return text;
}

