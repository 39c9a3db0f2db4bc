// Helpers of the relay dialog tests: answering modal boxes once they are
// open, and a small remote caster on 127.0.0.1 that records each request it
// gets and answers with a fixed reply (a sourcetable, a stream head, or
// nothing at all).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace relaytest {

// The dialog's child widget of that type and object name; a missing one ends
// the test program, since every later step would act on nothing.
template <typename T> T *child(QObject *d, const char *name)
{
    T *w = d->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

inline QLineEdit *edit(QObject *d, const char *name)
{
    return child<QLineEdit>(d, name);
}

// Runs `act` on the modal widget of type T once it is open.
template <typename T> void whenOpen(const std::function<void(T *)> &act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act]() {
        if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(10);
}

// Answers the next message box with the button; its title and text are kept.
inline void answerBox(QMessageBox::StandardButton button, QString *title = nullptr, QString *text = nullptr)
{
    whenOpen<QMessageBox>([=](QMessageBox *box) {
        if (title)
            *title = box->windowTitle();
        if (text)
            *text = box->text();
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->accept();
    });
}

class RemoteCaster : public QObject
{
public:
    explicit RemoteCaster(const QByteArray &reply = QByteArray(), bool answer = true) : m_reply(reply), m_answer(answer)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                m_sockets << s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray &buf = m_buffers[s];
                    buf += s->readAll();
                    if (!buf.contains("\r\n\r\n") || m_done.contains(s))
                        return;
                    m_done << s;
                    requests << buf;
                    if (!m_answer)
                        return;
                    s->write(m_reply);
                    if (m_closeAfterReply)
                        s->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void setCloseAfterReply(bool on) { m_closeAfterReply = on; }
    // A sourcetable reply of the STR lines.
    static QByteArray tableReply(const QByteArray &strLines)
    {
        const QByteArray body = strLines + "ENDSOURCETABLE\r\n";
        return "SOURCETABLE 200 OK\r\nServer: test\r\nContent-Type: text/plain\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    QList<QByteArray> requests;
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_reply;
    bool m_answer = true;
    bool m_closeAfterReply = true;
    QList<QPointer<QTcpSocket>> m_sockets;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QTcpSocket *> m_done;
};

} // namespace relaytest
