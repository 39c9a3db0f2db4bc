// The listening object of one of the extra ports (listeners 1 to 7). It only
// accepts: every socket becomes a connection in the caster server's one
// client list.
#pragma once

#include <QTcpServer>

class Console;
class TheServer;

class smServer : public QTcpServer
{
    Q_OBJECT
public:
    smServer(QObject *parent, bool verbose, Console *console, TheServer *server, int listenerNumber);
    ~smServer() override;

    int listenerNumber() const { return m_listenerNumber; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool m_verbose = false;
    Console *m_console = nullptr;
    TheServer *m_server = nullptr;
    int m_listenerNumber = 0;
};
