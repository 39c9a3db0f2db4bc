/*
 * Stands in for the server behind a stream and records what it is asked to do, so tests can
 * compare the lists afterwards. Data passed to fanOutData() is logged under the mount point's name
 * and handed on to the streams registered for that name in adders.
 */
#include "streamtestserver.h"

#include "model/mountpt.h"
#include "streams/ggadisplaysink.h"
#include "streams/processstream.h"

int StreamTestServer::fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source)
{
    if (!source)
        return -1;
    const QString name = mountPt ? mountPt->displayName() : QString();
    calls.append({name, data});
    // Streams whose data is being handed out stay on the chain until their call ends. If A feeds B
    // and B feeds A, B's nested call finds A on the chain and skips it, which stops endless
    // recursion.
    m_chain.append(source);
    for (const auto &entry : qAsConst(adders)) {
        if (entry.first == name && !m_chain.contains(entry.second))
            entry.second->processAddedData(data);
    }
    m_chain.removeLast();
    return clients;
}

void StreamTestServer::dropZideAddEntries(ProcessStream *stream)
{
    dropped << stream;
    // Going backwards keeps the remaining indexes valid after a removal.
    for (int i = adders.size() - 1; i >= 0; --i)
        if (adders.at(i).second == stream)
            adders.removeAt(i);
}

bool StreamTestServer::banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
                             int seconds)
{
    // The result tells whether any ban was recorded earlier, whatever its address: false for the
    // first, true afterwards.
    const bool before = !bans.isEmpty();
    bans << QStringLiteral("%1|%2|%3|%4|%5").arg(ip, name, kind, reason).arg(seconds);
    return before;
}

bool StreamTestServer::sendMail(const QString &address, const QString &name, const QString &subject,
                                const QString &body)
{
    mails << QStringLiteral("%1|%2|%3|%4").arg(address, name, subject, body);
    return true;
}

QByteArray StreamTestServer::bytesOf(const QString &source) const
{
    QByteArray all;
    for (const Call &c : calls)
        if (c.source == source)
            all += c.data;
    return all;
}

int StreamTestServer::callsOf(const QString &source) const
{
    int n = 0;
    for (const Call &c : calls)
        if (c.source == source)
            ++n;
    return n;
}

namespace {
class RecordingGgaDisplay : public GgaDisplaySink
{
public:
    explicit RecordingGgaDisplay(QStringList *shown) : m_shown(shown) {}
    void start(const QString &name) override { *m_shown << QStringLiteral("start:") + name; }
    void showGga(const QString &sentence) override { *m_shown << sentence; }

private:
    QStringList *m_shown;
};
} // namespace

GgaDisplaySink *StreamTestServer::createGgaDisplay()
{
    // The display writes straight into ggaShown, so this server must outlive it.
    return new RecordingGgaDisplay(&ggaShown);
}
