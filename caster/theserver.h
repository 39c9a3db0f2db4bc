// The caster server object. So far it holds the listener records, the
// weekly connections log and the data folder, and reports their true state:
// nothing listens until the listeners are started.
#pragma once

#include "caster/casterlistenentry.h"
#include "foundation/consoleserver.h"
#include "foundation/timelogfile.h"

#include <QTcpServer>

#include <array>

class Console;

class TheServer : public QTcpServer, public ConsoleServer
{
    Q_OBJECT
public:
    static constexpr int kListenerCount = 8;

    TheServer(QObject *parent, bool verbose, Console *console);
    ~TheServer() override;

    Console *console() const { return m_console; }
    bool isVerbose() const { return m_verbose; }

    QString dataFilePath() const override { return m_dataFilePath; }
    // The weekly connections log: one file per week under "VESKlogs/".
    TimeLogFile *connectionsLog() { return &m_connectionsLog; }
    void writeConnectionsLog(const QString &text) override;

    QString casterAddress(int i, int mode) const override;
    quint16 casterPort(int i, int mode) const override;
    QString advertisedHost(int i) const override;
    quint16 advertisedPort(int i) const override;
    bool isCasterListening(int i) const override;

    // Marks the server as shutting down (or not), and the console with it.
    void setQuitting(bool quitting);
    bool isQuitting() const { return m_quitting; }

private:
    const CasterListenEntry &listener(int i) const;
    void loadListenerSettings();

    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_dataFilePath;
    TimeLogFile m_connectionsLog;
    std::array<CasterListenEntry, kListenerCount> m_listeners;
    bool m_quitting = false;
};
