/*
 * Builds the source table lines (STR records) of mount points and later completes what was not
 * known at first. fillEntryFromTemplate leaves the markers "PENDING" for the message list and
 * "XXX" for the country, and ResolvePendingCasterEntries searches the lines for them. A mount
 * point has a working and a published line; the bool passed to its accessors picks the published
 * one when true. m_pendingEntries records whether entries still wait after a pass, while
 * fillLocationFromIp fills identifier and country from the address on its own.
 */
#include "caster/sourcetable/casterentryresolver.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablecontext.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/server/iplocations.h"
#include "caster/slots/mountptregistry.h"
#include "caster/sourcetable/remotetablelookup.h"
#include "foundation/labels.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"

namespace {

// A name or value put into an STR line must not break the line or shift its fields.
QString strSafe(QString text)
{
    // The name "A;B" becomes "A,B" and so stays one field; with the semicolon kept, all later
    // fields would move one place to the right.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    return text;
}

} // namespace

// STR fields are known by their place alone, so a value that is left out still keeps its
// semicolon. The placeholders must match those in the replace calls letter for letter, odd
// spellings included; one without a match would stay in the line as it stands.
CasterEntryResolver::CasterEntryResolver(const CasterTableContext *context, const MountPtRegistry *registry)
    : m_context(context),
      m_registry(registry),
      m_fullTemplate(QStringLiteral(
          "STR;$$MOUNT_PT$$;$$CITY$$;$$FORMAT$$;$$MSG_LIST$$;$$SIGNAL_CNT$$;;$$NETWORK_ID$$;$$COUNTRY$$;$$LAT$$;"
          "$$LONG$$;$$NMEA$$;$$SOLUTON_TYPE$$;$$CASTER_TYPE$$;none;B;N;0;none;\r\n")),
      m_noPositionTemplate(QStringLiteral(
          "STR;$$MOUNT_PT$$;;$$FORMAT$$;$$MSG_LIST$$;$$SIGNAL_CNT$$;;$$NETWORK_ID$$;$$COUNTRY$$;;;$$NMEA$$;"
          "$$SOLUTON_TYPE$$;$$CASTER_TYPE$$;none;B;N;0;none;\r\n")),
      m_cityTemplate(QStringLiteral(
          "STR;$$MOUNT_PT$$;$$MOUNT_CITY$$;$$FORMAT$$;$$MSG_LIST$$;$$SIGNAL_CNT$$;$$GNSS_TYPE$$;$$NETWORK_ID$$;"
          "$$COUNTRY$$;$$LAT$$;$$LONG$$;$$NMEA$$;$$SOLUTON_TYPE$$;$$CASTER_TYPE$$;none;B;N;0;none;\r\n"))
{
}

qint64 CasterEntryResolver::templateBytes() const
{
    qint64 bytes = 0;
    for (const QString *t : {&m_fullTemplate, &m_noPositionTemplate, &m_cityTemplate}) {
        // Two bytes for each UTF-16 unit, one unit less than the capacity: 201 gives 400. A string
        // with capacity 0 is passed over, which also keeps the sum from going down.
        if (t->capacity() > 0)
            bytes += 2 * (t->capacity() - 1);
    }
    return bytes;
}

void CasterEntryResolver::fillEntryFromTemplate(MountPt *mp)
{
    if (!mp)
        return;
    QString line = m_fullTemplate;
    line.replace(QLatin1String("$$MOUNT_PT$$"), strSafe(mp->displayName(false)));
    const bool autoFill = mp->isAutoFill();
    const StrRecord &pub = mp->strRecord(true);
    // An auto-fill entry keeps the values of its published record. Any other entry gets
    // "RAW;PENDING;" here and "XXX" as its country, which the two passes of
    // ResolvePendingCasterEntries look for.
    line.replace(QLatin1String("$$FORMAT$$"), autoFill ? strSafe(pub.format()) : QStringLiteral("RAW"));
    line.replace(QLatin1String("$$MSG_LIST$$"), autoFill ? strSafe(pub.formatDetails()) : QStringLiteral("PENDING"));
    line.replace(QLatin1String("$$SIGNAL_CNT$$"), autoFill ? strSafe(pub.carrier()) : QString());
    line.replace(QLatin1String("$$COUNTRY$$"), autoFill ? strSafe(pub.country()) : QStringLiteral("XXX"));
    line.replace(QLatin1String("$$CITY$$"), autoFill ? strSafe(pub.identifier()) : QString());
    line.replace(QLatin1String("$$LAT$$"), autoFill ? strSafe(pub.latitude()) : QStringLiteral("0.0"));
    line.replace(QLatin1String("$$LONG$$"), autoFill ? strSafe(pub.longitude()) : QStringLiteral("0.0"));
    line.replace(QLatin1String("$$NETWORK_ID$$"), QLatin1String("VESK"));
    line.replace(QLatin1String("$$CASTER_TYPE$$"), QLatin1String("veskNTRIP"));
    line.replace(QLatin1String("$$NMEA$$"), QLatin1String("0"));
    line.replace(QLatin1String("$$SOLUTON_TYPE$$"), QLatin1String("0"));
    mp->setStrLine(line, true);
    mp->setStrLine(line, false);
    // The template has a fixed "B" for authentication, and the coordinates may be the 0.0 filler,
    // so the real values are put in after the line is set; done earlier, the new line would
    // replace them.
    mp->setStrAuthentication(m_context->authenticationRequired(), true);
    if (mp->hasPosition(true))
        mp->setStrLatLonFromPosition(true);
}

// Identifier and coordinates start out empty, and only the published line is set; the working line
// stays as it was. The message list reads "Unknown", which is not the marker for a pending entry.
// A position the mount point already has is still written in at the end.
void CasterEntryResolver::fillEntryWithoutPosition(MountPt *mp)
{
    if (!mp)
        return;
    const bool acceptAll = m_context->host()->acceptAllNMEA();
    QString line = m_noPositionTemplate;
    line.replace(QLatin1String("$$MOUNT_PT$$"), strSafe(mp->displayName(false)));
    line.replace(QLatin1String("$$FORMAT$$"), QLatin1String("RAW"));
    line.replace(QLatin1String("$$MSG_LIST$$"), QLatin1String("Unknown"));
    line.replace(QLatin1String("$$SIGNAL_CNT$$"), QString());
    line.replace(QLatin1String("$$NETWORK_ID$$"), QLatin1String("VESK"));
    line.replace(QLatin1String("$$COUNTRY$$"), strSafe(m_context->host()->homeCountry()));
    line.replace(QLatin1String("$$CASTER_TYPE$$"), QLatin1String("veskNTRIP"));
    line.replace(QLatin1String("$$NMEA$$"), acceptAll ? QLatin1String("1") : QLatin1String("0"));
    line.replace(QLatin1String("$$SOLUTON_TYPE$$"), QLatin1String("0"));
    mp->setStrLine(line, true);
    if (mp->hasPosition(true))
        mp->setStrLatLonFromPosition(true);
    if (acceptAll)
        mp->setStrNmea(true, true);
    mp->setStrAuthentication(m_context->authenticationRequired(), true);
}

// Works in two passes over the same list. The first takes entries whose working line is pending
// and looks them up in the remote caster's table or, for local inputs, marks them as waiting. The
// second reads the published lines afresh, after those changes, and replaces unknown countries.
void CasterEntryResolver::ResolvePendingCasterEntries()
{
    const bool truncate = m_context->host()->truncateCasterTables();
    const bool acceptAll = m_context->host()->acceptAllNMEA();
    const bool required = m_context->authenticationRequired();
    if (m_context->verbose())
        m_context->log(4, QStringLiteral("In CasterTableManagement::ResolvePendingCasterEntries()"));
    int pending = 0;
    bool flag = false;
    const QList<MountPt *> list = m_registry->entries();
    for (int i = 0; i < list.size(); ++i) {
        MountPt *e = list.at(i);
        const QString working = e->strLine(false, truncate);
        const int kind = e->type();
        const bool autoFill = e->isAutoFill();
        // The semicolons make this match a whole field, not a longer name that merely contains the
        // word.
        const bool hasPending = working.contains(QLatin1String(";PENDING;"));
        // Push-in, raw TCP and serial entries are never looked up; they are handled further down.
        // A relay whose working line mentions CMR is looked up even when nothing in it is pending.
        const bool lookUp = !autoFill
            && ((hasPending && kind != MountPtType::PushIn && kind != MountPtType::RawTcp && kind != MountPtType::Serial)
                || (kind == MountPtType::Relay && working.contains(QLatin1String("CMR"))));
        if (lookUp) {
            if (m_context->verbose()) {
                m_context->log(4, QStringLiteral("For %1 %2 Caster Line: %3")
                           .arg(ordinalText(i), escHtml(e->displayName()), escHtml(working)));
            }
            QString fetched;
            const int result = m_context->remoteTables() ? m_context->remoteTables()->GetMountPtEntry(&fetched, e) : -1;
            if (result == RemoteTableLookup::Found) {
                if (m_context->verbose()) {
                    m_context->log(4, QStringLiteral("For %1 <br> Line &nbsp;&nbsp;&nbsp;%2<br> Became: &nbsp;&nbsp;&nbsp;%3")
                               .arg(escHtml(e->displayName()), escHtml(working), escHtml(fetched)));
                }
                e->setStrLine(fetched, false);
                e->setStrMountpointFromAlias();
                e->setStrGenerator(false);
                // The table's coordinates are only a fallback: a position the entry already has is
                // kept. The note goes to the console even when not verbose.
                if (!e->hasPosition(true)) {
                    e->setPositionFromStr(true);
                    m_context->log(6, QStringLiteral("<b>Note:</b> Loaded LLH from Caster Table values, %1 [stream: <b>%2</b>], "
                                          "Perhaps a NEAR or VRS stream, or only has orbital data?")
                               .arg(e->positionText(true, 1), escHtml(e->displayName())));
                }
                if (acceptAll)
                    e->setStrNmea(true, true);
                // Whether a login is needed is this caster's own rule, so it is not taken from the
                // remote table.
                e->setStrAuthentication(required, true);
                if (const ProcessStreamView *stream = m_context->streamOf(e)) {
                    const MountPt *own = stream->getMountPt();
                    // A station position found in the stream itself outranks the one from the
                    // table, so it replaces what was loaded just above.
                    if (stream->isStationLocated() && own) {
                        const LLH p = own->llh(true);
                        e->setPosition(true, p.latitude, p.longitude, p.height, 0);
                        e->setStrLatLon(p.latitude, p.longitude, true);
                    }
                    // The remote table's account of the contents is not kept for a filtering
                    // stream. The fields are emptied and the message list becomes pending again;
                    // flag records this because pending is not raised here.
                    if (stream->isFiltering()) {
                        e->setStrNavSystem(QString(), true);
                        e->setStrCarrier(QString(), true);
                        e->setStrFormat(QString(), true);
                        e->setStrFormatDetails(QStringLiteral("PENDING"), true);
                        flag = true;
                    }
                }
            } else if (result == RemoteTableLookup::NotLoadedYet) {
                // The remote table is not there yet, so the entry counts as pending and a later
                // pass can try again. Any other failed lookup is not counted, and is reported only
                // when verbose.
                ++pending;
                flag = true;
            } else if (m_context->verbose()) {
                m_context->log(4, QStringLiteral("ERROR: Caster Line Lookup Error for %1")
                           .arg(escHtml(e->connectionText(false, true, false, false))));
            }
        }
        if (hasPending && (kind == MountPtType::Serial || kind == MountPtType::PushIn)) {
            ++pending;
            flag = true;
            e->setStrGenerator(true);
            if (kind == MountPtType::Serial && acceptAll)
                e->setStrNmea(true, true);
            // Without an RTCM format the message list is emptied, so the published line no longer
            // shows "PENDING" to clients.
            if (!e->strFormat(true).contains(QLatin1String("RTCM"))) {
                e->setStrFormatDetails(QString(), true);
                flag = false;
            }
        } else if (hasPending && kind == MountPtType::RawTcp) {
            ++pending;
            flag = true;
            if (!e->strFormat(true).contains(QLatin1String("RTCM"))) {
                e->setStrFormatDetails(QString(), true);
                flag = false;
            }
        }
    }
    for (MountPt *e : list) {
        const QString published = e->strLine(true, truncate);
        const int kind = e->type();
        // Only a whole ";XXX;" field is replaced, and only once the message list is settled.
        // Auto-fill, serial and raw TCP entries are left alone.
        if (e->isAutoFill() || published.contains(QLatin1String(";PENDING;"))
            || !published.contains(QLatin1String(";XXX;")) || kind == MountPtType::Serial
            || kind == MountPtType::RawTcp)
            continue;
        if (!m_context->ipLocations() || !m_context->ipLocations()->hasIPLocation(e->ipAddress()))
            continue;
        if (m_context->verbose())
            m_context->log(6, QStringLiteral("### Swap the Public Country code<br>###&nbsp;&nbsp;Was:&nbsp;%1").arg(escHtml(published)));
        QString code = m_context->ipLocations()->getIPCountryCode(e->ipAddress());
        // An empty code would blank the country field and hide the entry from the test above; with
        // "XXX" kept, a later pass can try again.
        if (code.isEmpty())
            code = QStringLiteral("XXX");
        e->setStrCountry(code, true);
        if (m_context->verbose())
            m_context->log(6, QStringLiteral("### &nbsp;&nbsp;Now:&nbsp;%1").arg(escHtml(e->strLine(true, truncate))));
    }
    if (m_context->verbose())
        m_context->log(4, QStringLiteral("There are %1 Caster entries still pending.").arg(pending));
    // flag decides only when nothing was counted: one filtering relay found in this pass gives
    // pending 0 and flag true, so the result is still true.
    m_pendingEntries = pending > 0 ? true : flag;
}

bool CasterEntryResolver::fillLocationFromIp()
{
    bool result = false;
    if (!m_context->ipLocations())
        return result;
    for (MountPt *e : m_registry->entries()) {
        const QString country = e->strCountry(true);
        // A country that is already known is never overwritten; only an empty one or the "XXX"
        // marker leads to a lookup.
        if (!country.isEmpty() && country != QLatin1String("XXX"))
            continue;
        QString city, state, code;
        result = m_context->ipLocations()->getIPLocation(e->ipAddress(), &city, &state, &code);
        if (!result)
            continue;
        // With no identifier yet, Denver and Colorado give "Is near: Denver, Colorado"; an
        // identifier already there is replaced by the city alone. The comma keeps the text within
        // one STR field.
        const QString identifier = e->strRecord(true).identifier().isEmpty()
            ? QStringLiteral("Is near: %1, %2").arg(asciiFold(city), asciiFold(state))
            : city;
        e->setStrIdentifier(asciiFold(identifier), true);
        e->setStrCountry(asciiFold(code), true);
        if (m_context->verbose())
            m_context->log(6, QStringLiteral("&nbsp;&nbsp;Now:&nbsp;%1").arg(escHtml(e->workingStrLine())));
    }
    return result;
}

