// A caster core for the push-out tests: a server on a manual clock, its
// caster table, the program's slot factory and a source stream "SRC" (a
// relay slot of remote mount point REMOTE, served under its vanity name,
// whose record carries a published entry), and a remote caster on
// 127.0.0.1 that records what a push-out sends and answers with a chosen
// reply.
#pragma once

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/relaybasestation.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "streams/processstream.h"

#include <QPointer>
#include <QScopedPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace pushouttest {

inline const QString kSourceEntry = QStringLiteral(
    "STR;SRC;Berlin;RTCM 3.2;1004(1),1006(10);2;GPS;NET;DEU;52.52;13.40;1;0;sNTRIP;none;B;N;2400;misc");

inline void setUpProgram(QTemporaryDir &home, QTemporaryDir &data)
{
    QVERIFY(home.isValid() && data.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QVERIFY(DataFolder::establish(data.path()));
    QVERIFY(AppSettings::instance());
}

inline QString consoleText(Console *console)
{
    QString all;
    for (const ConsoleEntry &e : console->snapshot())
        all += e.text + QLatin1Char('\n');
    return all;
}

// The remote caster: keeps every byte each connection sent, answers the
// request header (once its blank line is in) with the reply, sent in the
// given pieces, and closes afterwards when asked.
class RemoteCaster : public QObject
{
public:
    // Listens on the address and port given (the system's pick for port 0);
    // listening() says whether it could.
    explicit RemoteCaster(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        m_server.listen(address, port);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_sockets << s;
                m_received << QByteArray();
                const int i = m_sockets.size() - 1;
                QObject::connect(s, &QIODevice::readyRead, this, [this, s, i] {
                    const bool had = m_received[i].contains("\r\n\r\n");
                    m_received[i] += s->readAll();
                    if (!had && m_received[i].contains("\r\n\r\n")) {
                        for (const QByteArray &piece : replyPieces) {
                            s->write(piece);
                            s->flush();
                            QTest::qWait(20);
                        }
                        if (closeAfterReply)
                            s->disconnectFromHost();
                    }
                });
            }
        });
    }
    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_sockets.size(); }
    QByteArray received(int i) const { return i < m_received.size() ? m_received.at(i) : QByteArray(); }
    // What followed the request header on connection i.
    QByteArray dataAfterHeader(int i) const
    {
        const QByteArray r = received(i);
        const int end = r.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : r.mid(end + 4);
    }
    void closeAll()
    {
        for (QTcpSocket *s : m_sockets)
            if (s)
                s->disconnectFromHost();
    }
    void stopListening() { m_server.close(); }

    QList<QByteArray> replyPieces{QByteArray("ICY 200 OK\r\n")};
    bool closeAfterReply = false;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QByteArray> m_received;
};

struct Rig
{
    ManualClock clock;
    Console console;
    QScopedPointer<TheServer> server;
    CasterTableManagement *table = nullptr;
    QScopedPointer<StreamSlotFactory> factory;
    relayBaseStation *source = nullptr;

    Rig()
    {
        Clock::setInstance(&clock);
        server.reset(new TheServer(nullptr, false, &console));
        table = new CasterTableManagement(server.data());
        table->init(false, &console, &server->tableHost());
        server->setCasterTable(table);
        server->setStreams(server->slotKeeper().slotRegistry());
        factory.reset(new StreamSlotFactory(*server));
        server->setSlotFactory(factory.data());
        clock.advanceMs(60000);

        QVariantMap values = defaults(MountPtType::Relay);
        // Served under its vanity name, not the remote mount point's.
        values.insert(QStringLiteral("mountPtDetail"), QStringLiteral("u:[cHc=]@127.0.0.1:9/REMOTE"));
        values.insert(QStringLiteral("vanityName"), QStringLiteral("SRC"));
        values.insert(QStringLiteral("parsing"), false);
        source = static_cast<relayBaseStation *>(factory->createSlot(MountPtType::Relay, 0, 7, values));
        source->setParent(server.data());
        server->slotKeeper().slotRegistry()->append(source);
        source->slotMountPt()->setStrLine(kSourceEntry, true);
        table->AddUniqueMountPt(source->slotMountPt());
    }
    ~Rig()
    {
        server.reset();
        factory.reset();
        Clock::setInstance(nullptr);
    }

    static QVariantMap defaults(int kind)
    {
        QVariantMap values;
        for (const SlotSettings::Key &k : SlotSettings::keys(kind, 0))
            values.insert(QLatin1String(k.key), k.value);
        return values;
    }

    // A push-out of SRC as the loader makes one, listed in the registry.
    PushedOutBoundData *makePushOut(quint16 port, const QVariantMap &extra = {})
    {
        QVariantMap values = defaults(MountPtType::PushOut);
        values.insert(QStringLiteral("sourceMountPt"), QStringLiteral("SRC"));
        values.insert(QStringLiteral("sourceBaseNum"), QStringLiteral("000000007"));
        values.insert(QStringLiteral("targetMountPt"), QStringLiteral("TGT"));
        values.insert(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        values.insert(QStringLiteral("port"), port);
        values.insert(QStringLiteral("user"), QStringLiteral("pusher"));
        values.insert(QStringLiteral("password"), QStringLiteral("s3cret"));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values.insert(it.key(), it.value());
        auto *out = static_cast<PushedOutBoundData *>(factory->createSlot(MountPtType::PushOut, 0, 9, values));
        out->setParent(server.data());
        server->slotKeeper().slotRegistry()->append(out);
        return out;
    }

    // A chunk of the source stream through its processor (raw, as the
    // source does not parse), which hands it to the fan-out.
    void feed(const QByteArray &chunk)
    {
        ProcessStream *stream = source->getProcessStream();
        stream->setActive(true);
        stream->processData(chunk);
    }
};

} // namespace pushouttest
