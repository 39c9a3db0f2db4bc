// Later data of an accepted connection. Framed messages are taken only when
// their ":END" arrived; what is not framed is bounded so a chatty device
// cannot grow the buffer.
#include "caster/connection/clientlaterdata.h"

#include "caster/connection/aclient.h"

#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/datafolder.h"
#include "foundation/filewriting.h"
#include "foundation/nmeatime.h"
#include "foundation/timetexts.h"
#include "protection/ipguard.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QByteArray kEndMarker(":END");
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

bool hasFrameMarkerFrom(const QByteArray &buffer, int from)
{
    for (const char *marker : {"DAT:", "TXT:", "PNG:"}) {
        if (buffer.indexOf(marker, from) >= 0)
            return true;
    }
    return false;
}

// The time of the compiled program, as the data log header names it.
QString buildTimeText()
{
    return QString::fromLatin1(__TIME__);
}

// A user name as a part of a file name: only letters, digits and a few marks.
QString fileNamePart(const QString &text)
{
    QString out = text;
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_.@+\\-]"));
    out.replace(other, QStringLiteral("_"));
    return out;
}

} // namespace

static QString dataFolderOf(const TheServer *server)
{
    const QString path = server ? server->dataFilePath() : QString();
    return path.isEmpty() ? DataFolder::path() : path;
}

inline aClient &ClientLaterData::conn() const
{
    return *m_state.connection;
}

ClientLaterData::ClientLaterData(ConnectionState &state)
    : m_state(state)
{
}

bool ClientLaterData::isLoggingClientData() const
{
    return m_state.logClientData;
}

QString ClientLaterData::dataLogPath() const
{
    return m_dataLogFile && m_dataLogFile->isOpen() ? m_dataLogFile->fileName() : QString();
}

void ClientLaterData::handle(const QByteArray &block)
{
    const QByteArray buffer = conn().inputBuffer();
    if (!m_framedMode && hasFrameMarkerFrom(buffer, qMax(0, buffer.size() - 6))) {
        // A bare frame marker at the end of what came is no message of an
        // older device but an ill-formed command of one.
        m_framedMode = true;
        conn().log(QStringLiteral("Ill formed pre-NTRIP Client Command request, disconnected with 401 reply."), 4);
        conn().writeToPeer(QByteArrayLiteral("ICY 401 Unauthorized\r\n"));
        conn().closeConnection();
        conn().setBadConnection(true);
        laterDataTail(block, false);
        return;
    }
    const bool tookGga = takeLaterGga();
    // Unframed data is kept only a little while; a frame may grow larger.
    const QByteArray left = conn().inputBuffer();
    if (left.size() > kMaxNmeaBuffer && !hasFrameMarkerFrom(left, 0))
        conn().setInputBuffer(QByteArray());
    laterDataTail(block, tookGga);
}

bool ClientLaterData::takeLaterGga()
{
    const QString b = QString::fromLatin1(conn().inputBuffer());
    int i = b.indexOf(QLatin1String("$GPGGA"));
    if (i < 0)
        i = b.indexOf(QLatin1String("$GNGGA"));
    const int s = i < 0 ? -1 : b.indexOf(QLatin1Char('*'), i);
    if (i < 0 || s <= i)
        return false;
    int e = b.indexOf(QLatin1String("\r\n"), i);
    bool loose = false;
    if (e == -1 && conn().looseNmeaChecking()) {
        e = b.indexOf(QLatin1Char('$'), s);
        if (e < 0)
            e = b.size();
        loose = true;
    }
    const int d = e - s;
    if (!(d == 3 || (d == 2 && loose)))
        return false;

    const QDateTime now = Clock::instance()->nowUtc();
    QString sentence = b.mid(i, e - i).trimmed();
    if (loose)
        sentence += QStringLiteral("\r\n");
    conn().tracking().track().stamp(sentence, now);
    conn().tracking().handleGga(sentence);
    const bool first = conn().nmeaCount() == 0;
    if (first)
        conn().tracking().track().reserve();
    conn().addNmea(1);
    conn().mountPt().setPositionFromGga(sentence, true);

    if (first) {
        conn().statusTexts().writeRecord(QStringLiteral("1stGPGGA"));
        m_state.reportText += QStringLiteral("<br>");
    }
    const qint64 count = conn().nmeaCount();
    if (count >= 1 && count <= 5) {
        const LLH &p = conn().mountPt().llh(true);
        const QString caution = (p.latitude == 0 && p.longitude == 0 && p.height == 0)
            ? QStringLiteral("<br>&nbsp;&nbsp;&nbsp; <font color=orange><b>CAUTION</b></font>, Sent a Lat-Long-Height "
                             "value of Zero-Zero-Zero, thsi is not considered valid.")
            : QString();
        const bool near = conn().tracking().isNearClient();
        QString use;
        if (near) {
            const QString vName = conn().mountPt().vName();
            use = QStringLiteral("<nobr>NMEA <b>selects the the Caster source</b> for this user. %1</nobr>")
                      .arg(vName.isEmpty()
                               ? QString()
                               : QStringLiteral(" (currently: <b>") + vName.toHtmlEscaped() + QStringLiteral("</b>)"));
        } else {
            const UserAccount *account =
                m_state.accounts ? m_state.accounts->findUserById(conn().mountPt().accountKey()) : nullptr;
            use = account && account->byGeo.mode == 1
                ? QStringLiteral("<nobr>NMEA inputs are <b>used</b> for this user (has a Geo Fence).</nobr>")
                : QStringLiteral("<nobr>NMEA inputs are <b>ignored</b> for this user (not a NEAR stream).</nobr>");
        }
        if (m_state.logClientData)
            use += QStringLiteral(" (w/log)");
        const QString text =
            QStringLiteral("&nbsp;&nbsp;&nbsp; %1 <b>NMEA-183 Sentence Detected</b> from Client <font "
                           "color=green><b>%2</b></font>: &nbsp;&nbsp; %3<br>&nbsp;&nbsp;&nbsp; Was: [%4] %5")
                .arg(ordinalText(int(count)), conn().mountPt().userOrLabel().toHtmlEscaped(), use,
                     QString::fromLatin1(conn().inputBuffer()).toHtmlEscaped(), caution);
        conn().log(text, 6);
        m_state.reportText += QStringLiteral("<br>") + text;
        if (count == 5)
            conn().log(
                QStringLiteral("<nobr>Further periodic NMEA-183 Sentences will not be shown for <font "
                               "color=blue><b>%1</b></font>. &nbsp;&nbsp;&nbsp;<br>&nbsp;&nbsp;<b>Note:</b></nobr> %2")
                    .arg(conn().mountPt().userOrLabel().toHtmlEscaped(),
                         near
                             ? QStringLiteral("<nobr>These messages are used to select the user's Caster stream in "
                                              "<font color=blue><b>VESK</b></font>.</nobr> ")
                             : QStringLiteral("These messages are not processed by <font color=blue><b>VESK</b></font> "
                                              "for this stream (except for users restricted by a Geo fence).</nobr> ")),
                4);
        const int limit = m_state.server ? m_state.server->settings().excessiveNMEAlimit() : 50;
        const QByteArray buffer = conn().inputBuffer();
        if (buffer.count("$GP") > limit || buffer.count("$GN") > limit) {
            const QString note =
                QStringLiteral("Note: Disconnected stream at start [%1 from %2] due to <b>Excessive "
                               "NMEA</b> content being sent.")
                    .arg(conn().mountPt().userOrLabel().toHtmlEscaped(), conn().mountPt().ipAddress());
            conn().log(note, 4);
            m_state.reportText += note;
            conn().setBadConnection(true);
            conn().setDisconnect(true, QStringLiteral("Excessive NMEA at Start Up"));
            if (m_state.guard)
                m_state.guard->banIP(conn().mountPt().ipAddress(), QStringLiteral("Excessive NMEA sent"),
                                        conn().mountPt().displayName(), conn().mountPt().userName(),
                                        conn().isPushInSource(), false);
        }
    }
    // The sentence is consumed with what came before it.
    conn().setInputBuffer(conn().inputBuffer().mid(loose ? e : e + 2));
    return true;
}

void ClientLaterData::laterDataTail(const QByteArray &block, bool tookGga)
{
    bool endFound = false;
    if (!m_framedMode) {
        const QByteArray buffer = conn().inputBuffer();
        endFound = buffer.indexOf(kEndMarker, qMax(0, buffer.size() - 6)) >= 0;
        if (buffer.size() > kMaxFrameBuffer) {
            qDebug().noquote() << "Framing mis-match from " << conn().mountPt().userOrLabel()
                               << conn().mountPt().displayName() << ", Content is too large" << buffer.size()
                               << " dicarded, occurred: " << m_framingMismatchCount << " times.";
            if (conn().mountPt().displayName().isEmpty() && !conn().isPushInSource())
                conn().setDisconnect(true, QStringLiteral("framing mismatch, dangling connection"));
            ++m_framingMismatchCount;
            conn().setInputBuffer(QByteArray());
            m_framedMode = false;
            m_state.requestAccepted = false;
            m_state.hasCredentials = false;
            m_state.registeredUser = false;
            m_state.accountLimitReached = false;
            endFound = false;
            tookGga = false;
        }
    }
    if (m_state.requestText.isEmpty())
        m_state.requestText = aClient::trimmedRequest(conn().inputBuffer());
    if (endFound)
        processFrames(true);

    if (m_state.server && m_state.server->settings().deleteExcessiveNMEA()
        && conn().mountPt().type() == MountPtType::Client && conn().getConnectedMsecs() > 1000) {
        const int limit = m_state.server->settings().excessiveNMEAlimit();
        if (block.count("\r\n$GP") > limit || block.count("$GP") > limit || block.count("$GN") > limit) {
            const QString note =
                QStringLiteral("Note: Disconnected stream [%1 from %2] due to excessive NMEA content "
                               "being sent.")
                    .arg(conn().mountPt().userOrLabel().toHtmlEscaped(), conn().mountPt().ipAddress());
            conn().log(note, 4);
            m_state.reportText += note;
            conn().setBadConnection(true);
            conn().setDisconnect(true, QStringLiteral("Excessive NMEA"));
        }
    }

    if (tookGga && conn().tracking().isNearClient() && conn().mountPt().hasPosition(true)
        && hasGgaPosition(conn().tracking().track().lastGga()))
        conn().tracking().adjustMountPtWithLastNMEA();

    if (m_state.logClientData && conn().mountPt().type() != MountPtType::PushIn)
        writeClientDataLog(block);
}

void ClientLaterData::processFrames(bool endFound)
{
    if (!endFound)
        return;
    QByteArray buffer = conn().inputBuffer();
    const int n = buffer.count(kEndMarker);
    int s = 0;
    int lastEnd = -1;
    for (int k = 0; k < n; ++k) {
        m_framingMismatchCount = 0;
        // Line ends between frames belong to no frame.
        while (s < buffer.size() && (buffer.at(s) == '\r' || buffer.at(s) == '\n'))
            ++s;
        const int e = buffer.indexOf(kEndMarker, s);
        if (e < 0)
            break;
        if (k == 0) {
            const int colon = buffer.indexOf(':');
            if (colon > 5)
                s = colon - 3;
        }
        const QByteArray type = buffer.mid(s, 4);
        const QByteArray payload = buffer.mid(s + 4, qMax(0, e - (s + 4)));
        if (type == "TXT:") {
            const QString text = QString::fromLatin1(payload);
            conn().log(QStringLiteral("Client #%1 %2 sends to console:<br>&nbsp;&nbsp;%3")
                             .arg(conn().mountPt().slotLabel(), conn().mountPt().userName().toHtmlEscaped(),
                                  text.toHtmlEscaped()),
                         4);
            conn().writeToPeer(QStringLiteral("%1#Your Text message [%2 ...] sent to console.#%3")
                                     .arg(QStringLiteral("TXT:"), text.left(22), QStringLiteral(":END"))
                                     .toLatin1());
            conn().touchLastSend();
        } else if (type == "PNG:") {
            ++m_frameCount;
            storePngFrame(payload);
        } else if (type == "DAT:") {
            // Accepted and dropped.
        } else {
            if (m_state.verbose)
                conn().log(QStringLiteral("Unknown Framing, %1 bytes discarded: %2 ...")
                                 .arg(payload.size() + 8)
                                 .arg(QString::fromLatin1(payload.left(20)).toHtmlEscaped()),
                             6);
        }
        lastEnd = e;
        s = e + 4;
    }
    if (lastEnd >= 0) {
        buffer = buffer.mid(lastEnd + 4);
        conn().setInputBuffer(buffer.size() < 1 ? QByteArray() : buffer);
    }
}

void ClientLaterData::storePngFrame(const QByteArray &picture)
{
    // Only a logged-in user's real pictures are kept, and only so many.
    if (!m_state.registeredUser || !picture.startsWith(kPngSignature))
        return;
    if (m_frameCount > kMaxPngFiles) {
        if (!m_pngLimitNoted)
            conn().log(QStringLiteral("Client #%1 has sent more than %2 pictures; further ones are dropped.")
                             .arg(conn().mountPt().slotLabel())
                             .arg(kMaxPngFiles),
                         4);
        m_pngLimitNoted = true;
        return;
    }
    QDir folder(dataFolderOf(m_state.server));
    if (!folder.mkpath(QStringLiteral("Active"))) {
        conn().log(
            QStringLiteral("ERR: Unable to create PNG file: %1").arg(folder.filePath(QStringLiteral("Active"))), 6);
        return;
    }
    const QString name = folder.filePath(
        QStringLiteral("Active/Plot_%1_%2.png")
            .arg(m_frameCount)
            .arg(QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("hhmmss"))));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(picture) != picture.size())
        conn().log(QStringLiteral("ERR: Unable to create PNG file: %1").arg(name.toHtmlEscaped()), 6);
}

void ClientLaterData::writeClientDataLog(const QByteArray &block)
{
    if (m_dataLogFile && m_dataLogFile->isOpen()) {
        m_dataLogFile->write(block);
        m_dataLogFile->flush();
        return;
    }
    const QString who = m_state.registeredUser && !conn().mountPt().userName().isEmpty()
        ? conn().mountPt().userName()
        : conn().mountPt().slotLabel();
    const QDateTime local = Clock::instance()->nowUtc().toLocalTime();
    const QString leaf = QStringLiteral("Client_%1_%2.dat")
                             .arg(fileNamePart(who), QLocale::c().toString(local, QStringLiteral("yyMMdd_hhmm")));
    const QString name = QDir(dataFolderOf(m_state.server)).filePath(leaf);
    if (m_state.verbose)
        conn().log(
            QStringLiteral("Client #%1 Opening log file: %2").arg(conn().mountPt().slotLabel(), leaf.toHtmlEscaped()),
            6);
    if (!m_dataLogFile)
        m_dataLogFile = new QFile(&conn());
    m_dataLogFile->setFileName(name);
    // The log holds the peer's request and data: owner-only like the others.
    prepareOwnerOnlyFile(name);
    if (!m_dataLogFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        conn().log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to create log file: %1")
                         .arg(name.toHtmlEscaped()),
                     4);
        return;
    }
    QByteArray header;
    header += "TXT:\r\n";
    header += QStringLiteral("Recorded by VESK release %1 Built: %2 at %3\r\n")
                  .arg(QStringLiteral(VESK_RELEASE), buildDateText(), buildTimeText())
                  .toLatin1();
    header += QStringLiteral("Started at local Time: %1")
                  .arg(QLocale::c().toString(local, QStringLiteral("ddd MMMM d yyyy hh:mm:ss:z AP  t")))
                  .toLatin1();
    header += "\r\n:END\r\n\r\n";
    header += "TXT:\r\n";
    header += maskCredentials(conn().requestText()).toLocal8Bit();
    header += "\r\n:END\r\n\r\n";
    m_dataLogFile->write(header);
    m_dataLogFile->flush();
}

void ClientLaterData::closeDataLog(bool withEnd, const QString &endLine)
{
    if (!m_dataLogFile)
        return;
    if (withEnd && m_dataLogFile->isOpen()) {
        QString plain = endLine;
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        plain.remove(tags);
        QByteArray out = "TXT:\r\nClient is disconnecting...\r\n";
        out += plain.toLocal8Bit();
        out += "\r\n";
        out += QStringLiteral("Ended at local Time: %1")
                   .arg(QLocale::c().toString(Clock::instance()->nowUtc().toLocalTime(),
                                              QStringLiteral("ddd MMMM d yyyy hh:mm:ss:z AP  t")))
                   .toLocal8Bit();
        out += "\r\n:END\r\n";
        m_dataLogFile->write(out);
    }
    m_dataLogFile->close();
}
