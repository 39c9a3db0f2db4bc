// Changes to a listener's identity that must reach the running port: the
// certificate and key are loaded from the record's paths (a file that does
// not load leaves the old ones), and a listening listener is restarted by
// a timed sequence (stop, two seconds, start) on the event loop, so no
// handler waits inside a nested loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct CasterListenEntry;
class TheServer;

class ListenerIdentity : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRestartPauseMs = 2000;

    explicit ListenerIdentity(TheServer *server);

    // Every field of one record onto another, the loaded certificate and key included.
    static void copyListenEntry(CasterListenEntry *dest, const CasterListenEntry *source);
    // Loads certificate (PEM, else DER) and key (RSA, else EC) into the
    // record; on failure the record keeps its TLS values and the error
    // names the file that did not load.
    static bool loadTls(CasterListenEntry *entry, const QString &certPath, const QString &keyPath,
                        const QByteArray &passPhrase, QString *error);
    // Stops listener i now and starts it again after the pause.
    void restart(int i);
    bool isRestarting(int i) const;

signals:
    void restarted(int i, bool listening);

private:
    TheServer *m_server;
    quint8 m_restarting = 0; // one bit per listener
};
