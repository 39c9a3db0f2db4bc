/*
 * Carries one base's pushed-in stream from admission to removal, standing between its connection,
 * the host and the stream that handles the bytes. establish() comes first: it creates the stream,
 * enters the name in the caster table and sets up the log. processData() then hands over each
 * block until the end, which comes through disconnectStream(), finishDisconnect() or the
 * destructor; m_finished keeps the stream from being stopped twice. Connection, host and stream
 * can vanish earlier, so they are fetched through client(), host() and getProcessStream() and
 * tested for null.
 */
#include "caster/pushin/pushedinbounddata.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinconnection.h"
#include "caster/pushin/pushinhost.h"
#include "streams/pushinstream.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/netaddress.h"

#include <QAbstractSocket>
#include <QLocale>

// The connection's object is the Qt parent, so deleting it deletes this object too. The mount
// point is copied here so that the refusal texts in establish() have a name to show.
PushedInBoundData::PushedInBoundData(PushInConnection *client, PushInHost *host)
    : QObject(client ? client->connectionObject() : nullptr), m_client(client), m_host(host)
{
    m_clientObject = client ? client->connectionObject() : nullptr;
    m_hostObject = host ? host->hostObject() : nullptr;
    if (client && client->connectionMountPt())
        m_mountPt.copyFrom(client->connectionMountPt());
}

PushedInBoundData::~PushedInBoundData()
{
    if (PushInConnection *c = client())
        c->setDisconnect(true, QStringLiteral("distruct PushedInBoundData"));
    // This object owns the stream, though the host created it. One that finishDisconnect() already
    // stopped is only deleted; otherwise its user count goes to the host before stopStream()
    // resets the statistics.
    if (PushInStream *s = getProcessStream()) {
        if (!m_finished) {
            if (PushInHost *h = host())
                h->setLastStreamUserCount(m_mountPt.displayName(), s->getTotalSubscribers());
            stopStream();
        }
        delete m_streamObject.data();
    }
    m_stream = nullptr;
    if (m_verbose) {
        PushInConnection *c = client();
        log(2, QStringLiteral("### Delete PUSH-In Server object <b>%1</b> [#%2] %3, was removed from pushedInStreamList (%4), C was: %5")
                   .arg(escHtml(m_mountPt.displayName()), escHtml(m_mountPt.slotLabel()),
                        escHtml(m_mountPt.connectionText(false, true, false, true)), QStringLiteral("reason"),
                        c && c->connectionMountPt() ? escHtml(c->connectionMountPt()->slotLabel()) : QString()));
    }
    if (PushInHost *h = host())
        h->removePushInStream(this);
}

// The interface pointer alone cannot show that the object behind it is gone, so m_clientObject is
// tested. host() and getProcessStream() work the same way. Fetch again after a call that may close
// the socket.
PushInConnection *PushedInBoundData::client() const
{
    return m_clientObject ? m_client : nullptr;
}

PushInHost *PushedInBoundData::host() const
{
    return m_hostObject ? m_host : nullptr;
}

PushInStream *PushedInBoundData::getProcessStream() const
{
    return m_streamObject ? m_stream : nullptr;
}

void PushedInBoundData::log(int level, const QString &text)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

// The order matters: the stream, the name check, the table entry, and last the labels and the log,
// which need the final name. On false the reason is in m_statusText, and a stream already created
// stays until the destructor deletes it.
bool PushedInBoundData::establish(bool verbose, Console *console)
{
    m_verbose = verbose;
    m_console = console;
    m_ownerTag = m_mountTag = QStringLiteral("Push-In");
    PushInConnection *c = client();
    PushInHost *h = host();
    MountPt *connMp = c ? c->connectionMountPt() : nullptr;
    const QString peerLabel = connMp ? escHtml(connMp->slotLabel()) : QString();
    const QString peerIp = connMp ? connMp->ipReportLink() : QString();
    const QString peerPort = connMp ? QString::number(connMp->port()) : QString();

    m_stream = h ? h->createPushInStream(this) : nullptr;
    m_streamObject = m_stream ? m_stream->streamObject() : nullptr;
    // Getting past this test also proves that h is not null, since the stream comes from the host;
    // the code below relies on that.
    if (!getProcessStream()) {
        log(2, QStringLiteral("<font color=red><b>ERROR:</b></font> NTRIP Server Connection Attempt #%1 from IP:%2 Port:%3 "
                              "<font color=red><b>Unable to create new process</b></font>. ")
                   .arg(peerLabel, peerIp, peerPort));
        m_statusText = QStringLiteral("The connection [%1] is not allowed due to an internal error.").arg(m_mountPt.name());
        return false;
    }
    // The caster's switch is this stream's setting until a reservation sets
    // its own, so a stream the operator passes unparsed is never "restarted".
    m_stream->setParsing(c && c->isParsePushIn(), true);
    m_stream->setShowRawData(false);
    m_stream->setShowMsgTypes(false);
    m_stream->setShowInRtcmViewer(false);
    m_stream->init(verbose, console, &m_mountPt);

    if (!connMp || !connMp->isValidName()) {
        if (c)
            c->setDisconnect(true, QString());
        log(4, QStringLiteral("<font color=red><b>NOTE:</b></font> NTRIP Server Connection Attempt #%1 from IP:%2 Port:%3 "
                              "<font color=red><b>Rejected</b></font> (not a valid mountPt name). ")
                   .arg(peerLabel, peerIp, peerPort));
        m_statusText = QStringLiteral("The mountPt name: [%1] is not valid or allowed.").arg(m_mountPt.name());
        return false;
    }

    m_mountPt.copyFrom(connMp);
    if (m_mountPt.type() != MountPtType::PushIn)
        m_mountPt.setType(MountPtType::Client);
    m_mountPt.becomePushIn(h->nextPushInIndex());
    m_mountPt.fillStrAccessDefaults(true);
    m_mountPt.fillStrAccessDefaults(false);
    h->addPushInStream(this);

    CasterTableManagement *table = h->casterTable();
    // Kept for comparison, because AddUniqueMountPt() may change the name on m_mountPt.
    const QString oldName = m_mountPt.displayName();
    bool enrolled = false;
    if (table) {
        table->removeMountPt2(&m_mountPt);
        // If either lookup still finds the name after this entry's own removal,
        // removeMountPtFromSameIP() gets its chance to clear it before the add.
        if (table->indexOfMountPt(oldName, true, false) >= 0 || table->indexOfMountPt(oldName, false, false) >= 0)
            table->removeMountPtFromSameIP(&m_mountPt);
        enrolled = table->AddUniqueMountPt(&m_mountPt);
    }
    // Also the way out when the host has no table, which is why table is used untested further
    // down. The host's list is undone because addPushInStream() ran above.
    if (!enrolled) {
        log(4, QStringLiteral("Adding PUSH-In %1 failed.").arg(escHtml(oldName)));
        h->removePushInStream(this);
        m_statusText = QStringLiteral("The connection [%1] is not allowed due to an internal error.").arg(m_mountPt.name());
        return false;
    }
    if (m_mountPt.displayName() != oldName) {
        log(4, QStringLiteral("Duplicated mountPt in PUSH-In event, %1 became <b>%2</b>")
                   .arg(escHtml(oldName), escHtml(m_mountPt.displayName())));
        if (m_mountPt.hasAlias())
            m_mountPt.setStrMountpointFromAlias();
    }
    // A base let in by the master password has no reservation that keeps its
    // name set up while it is away: the caster table's record of the names
    // it carried does, for this run. The caster's own DSRC copy is no base:
    // the name stays free.
    if (!isReserved() && !m_ownDsrcCopy)
        table->recordMasterPushIn(m_mountPt.displayName());
    // A base without an account name is recorded under CA000000, so the owner is not left empty.
    table->recordPushInOwner(m_mountPt.displayName(), m_mountPt.accountName().isEmpty() ? QStringLiteral("CA000000")
                                                                                      : m_mountPt.accountName());

    // Done after the enrolment so that the tags follow the name the table settled on; log lines up
    // to here are tagged Push-In.
    m_mountPt.labelAndArrowName(&m_ownerTag, &m_mountTag);
    m_stream->setMountPt(&m_mountPt);
    m_admitted.copyFrom(&m_mountPt);

    // The alias passed the name check and is unique, so it is safe as a file name.
    m_stream->setLogRate(h->dataLogRateCode());
    m_stream->setStationLocated(false);
    m_stream->setUpLogging(h->pushInStartsLogging(), h->dataFilePath() + m_mountPt.alias(), QStringLiteral("dat"));
    m_stream->addConnectionEvent(true, QStringLiteral("Established"));

    const QString when = QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(),
                                               QStringLiteral("ddd hh:mm:ss AP"));
    log(6, QStringLiteral("New NTRIP <font color=blue><b>PUSH-In</b></font> Stream [#%1, From: %2:%3] established at %4 (local)")
               .arg(escHtml(m_mountPt.slotLabel()), peerIp, peerPort, when));
    return true;
}

// The count is raised before the checks, so m_bytesReceived includes blocks that are then refused:
// those that come without a stream or console, or after finishDisconnect(). Otherwise the result
// is the stream's own answer.
bool PushedInBoundData::processData(const QByteArray &bytes)
{
    m_dataReceived = true;
    m_bytesReceived += bytes.size();
    PushInStream *s = getProcessStream();
    if (!s || !m_console || m_finished)
        return false;
    return s->processData(bytes, false);
}

// The full ending: cut the socket, mark the stream stale, reassign its clients, then
// finishDisconnect(). True means this call did the work; a repeat returns false. *text is written
// only for a mount point with an alias.
bool PushedInBoundData::disconnectStream(QString *text)
{
    if (m_disconnected || m_finished)
        return false;
    // Set before the abort, so a call that comes back in from the socket's signals stops at the
    // test above.
    m_disconnected = true;
    PushInConnection *c = client();
    if (c && c->connectionSocket())
        c->connectionSocket()->abort();
    PushInStream *s = getProcessStream();
    if (s)
        s->setDeclaredStale(true);
    const QString name = m_mountPt.displayName();
    if (text && m_mountPt.hasAlias()) {
        *text = QStringLiteral("<font color=blue><b>PUSH-In [%1]</b></font> Disconnected, stream "
                               "[<font color=blue><b>%2</b></font>] removed from caster table.&nbsp;&nbsp; [#%3] ")
                    .arg(escHtml(name), escHtml(m_mountPt.alias()), escHtml(m_mountPt.slotLabel()));
    }
    if (PushInHost *h = host()) {
        h->reassignNearClients(name);
        // Read now because finishDisconnect() goes on to stopStream(), which resets the
        // statistics.
        if (s)
            h->setLastStreamUserCount(name, s->getTotalSubscribers());
    }
    finishDisconnect();
    return true;
}

// Ends the stream's activity but keeps the object. The end event is added before the reset and
// supplies the time the table records; while the host is quitting, no end is recorded there.
void PushedInBoundData::stopStream()
{
    if (PushInStream *s = getProcessStream()) {
        s->setActive(false);
        s->closeDataLog();
        const QDateTime ended = s->addConnectionEvent(false, QStringLiteral("Disconnected"));
        // The base's outage runs from this end, the one its weekly log line
        // records, not from the check that later finds it gone.
        if (PushInHost *h = host(); h && !h->isQuitting()) {
            if (CasterTableManagement *table = h->casterTable())
                table->recordPushInEnd(m_mountPt.displayName(), ended);
        }
        s->resetStats(true);
    }
}

// Takes the name out of the table and stops the stream, once. Returns whether a stream was there
// to stop; a repeat call also gets false.
bool PushedInBoundData::finishDisconnect()
{
    if (m_finished)
        return false;
    // Set first, so processData() refuses late blocks and the destructor does not stop the stream
    // again.
    m_finished = true;
    PushInConnection *c = client();
    if (c)
        c->setPushInSource(false);
    if (PushInHost *h = host()) {
        if (CasterTableManagement *table = h->casterTable())
            table->removeMountPt2(&m_mountPt);
    }
    // After disconnectStream() the socket is already aborted and this is skipped; it matters when
    // finishDisconnect() is called directly.
    if (c && c->connectionSocket() && c->connectionSocket()->isOpen())
        c->connectionSocket()->close();
    const bool result = getProcessStream() != nullptr;
    stopStream();
    // The connection may be gone after the close above.
    if (PushInConnection *still = client())
        still->setDisconnect(true, QString());
    return result;
}

// Needs a live stream as well as an entry in the store under name(). isReserved() is a different
// question: it asks the connection.
bool PushedInBoundData::hasReservation() const
{
    PushInHost *h = host();
    PushedInReservations *store = h ? h->reservations() : nullptr;
    return getProcessStream() && store && store->indexOfMountPt(m_mountPt.name()) >= 0;
}

bool PushedInBoundData::reservationAltName(QString *altName) const
{
    if (!hasReservation())
        return false;
    // Used without a null test because hasReservation() is true only with a host and a store.
    PushedInReservations *store = host()->reservations();
    if (altName)
        *altName = store->altMountPtAt(store->indexOfMountPt(m_mountPt.name()));
    return true;
}

bool PushedInBoundData::saveToReservation()
{
    PushInStream *s = getProcessStream();
    PushInHost *h = host();
    PushedInReservations *store = h ? h->reservations() : nullptr;
    if (!s || !store)
        return false;
    const int i = store->indexOfMountPt(m_mountPt.name());
    if (i < 0)
        return false;
    // Starts from the stored reservation so that fields not assigned here keep their values; the
    // rest take the settings now in effect on the stream.
    PushInReservation r = store->reservationAt(i);
    r.zideFilterActive = s->isZideFilterActive();
    r.zideFilter = s->getZideFilterList();
    r.zideAddActive = s->isZideAddActive();
    r.zideAdd = s->getZideAddList();
    r.zideTransActive = s->isZideTransActive();
    r.zideTrans = s->getZideTransList();
    r.zideForceEmptyMT1230 = s->getForceEmptyMT1230();
    store->updateReservation(i, 0, r);
    emit store->listChanged(r.mountPt);
    return true;
}

void PushedInBoundData::resetConnectionStats()
{
    m_parseOverrideCount = 1;
    if (PushInStream *s = getProcessStream())
        s->resetStats(false);
}

// Points the tags and the stream at another entry. m_mountPt is not changed, so the table and
// reservation calls here still go by its names.
void PushedInBoundData::rebind(MountPt *mountPt)
{
    if (!mountPt)
        return;
    mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
    if (PushInStream *s = getProcessStream())
        s->setMountPt(mountPt);
}

qint64 PushedInBoundData::getLoggedBytes() const
{
    PushInStream *s = getProcessStream();
    return s ? s->getLoggedBytes() : 0;
}

// Adds this stream's logged bytes to a running sum. The result tells whether logging is on now, so
// bytes can be added even when it is false.
bool PushedInBoundData::addLoggedBytes(qint64 *total) const
{
    PushInStream *s = getProcessStream();
    if (!s)
        return false;
    if (total)
        *total += s->getLoggedBytes();
    return s->isLogging();
}

qint64 PushedInBoundData::getBytesIn() const
{
    PushInStream *s = getProcessStream();
    return s ? s->getBytesIn() : 0;
}

qint64 PushedInBoundData::getBytesOut() const
{
    PushInStream *s = getProcessStream();
    return s ? s->getBytesOut() : 0;
}

int PushedInBoundData::getCurrentClients() const
{
    PushInStream *s = getProcessStream();
    return s ? s->getCurrentClients() : 0;
}

qint64 PushedInBoundData::getTotalSubscribers() const
{
    PushInStream *s = getProcessStream();
    return s ? s->getTotalSubscribers() : 0;
}

bool PushedInBoundData::isLogging() const
{
    PushInStream *s = getProcessStream();
    return s && s->isLogging();
}

bool PushedInBoundData::isParsing() const
{
    PushInStream *s = getProcessStream();
    return s && s->isParsing();
}

void PushedInBoundData::setLogging(bool on)
{
    if (PushInStream *s = getProcessStream())
        s->setLogging(on);
}

// The second argument is false here, where establish() passes true to apply the caster's switch as
// the starting value.
void PushedInBoundData::setParsing(bool on)
{
    if (PushInStream *s = getProcessStream())
        s->setParsing(on, false);
}

void PushedInBoundData::setShowInRtcmViewer(bool on)
{
    if (PushInStream *s = getProcessStream())
        s->setShowInRtcmViewer(on);
}

void PushedInBoundData::setNavFilterOn(bool on)
{
    if (PushInStream *s = getProcessStream())
        s->setNavFilterOn(on);
}

void PushedInBoundData::setDataFilePath(const QString &path)
{
    if (PushInStream *s = getProcessStream())
        s->setDataFilePath(path);
}

void PushedInBoundData::storeDataPath(const QString &path)
{
    if (PushInStream *s = getProcessStream())
        s->storeDataPath(path);
}

// Kept here too, because the destructor tests m_verbose after the stream is gone.
void PushedInBoundData::setVerbose(bool on)
{
    m_verbose = on;
    if (PushInStream *s = getProcessStream())
        s->setVerbose(on);
}

// Answered by the connection, so it turns false once that is gone, whatever the store holds.
bool PushedInBoundData::isReserved() const
{
    PushInConnection *c = client();
    return c && c->isReserved();
}

bool PushedInBoundData::isMarkedForDisconnect() const
{
    PushInConnection *c = client();
    return c && c->isMarkedForDisconnect();
}

QString PushedInBoundData::peerAddress() const
{
    PushInConnection *c = client();
    MountPt *mp = c ? c->connectionMountPt() : nullptr;
    return mp ? unpadIpText(mp->ipAddress()) : QString();
}

int PushedInBoundData::listenerIndex() const
{
    PushInConnection *c = client();
    MountPt *mp = c ? c->connectionMountPt() : nullptr;
    return mp ? mp->instance() : 0;
}

// Only passes the request to the connection; ending the stream and removing the table entry is the
// work of disconnectStream().
void PushedInBoundData::setDisconnect(const QString &reason)
{
    if (PushInConnection *c = client())
        c->setDisconnect(true, reason);
}

void PushedInBoundData::setBadConnection(bool on)
{
    if (PushInConnection *c = client())
        c->setBadConnection(on);
}

void PushedInBoundData::setSourceRefused(bool on)
{
    if (PushInConnection *c = client())
        c->setSourceRefused(on);
}

void PushedInBoundData::sendPeerError(const QString &text)
{
    if (PushInConnection *c = client())
        c->sendPeerNote(text);
}

// Ends in the same sendPeerNote() call as sendPeerError(). The HTML is passed on as given, so
// escaping is up to the caller.
void PushedInBoundData::sendNote(const QString &html)
{
    if (PushInConnection *c = client())
        c->sendPeerNote(html);
}

QString PushedInBoundData::getAgent() const
{
    PushInConnection *c = client();
    return c ? c->getAgent() : QString();
}
