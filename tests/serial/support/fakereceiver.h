// The receiver end of a socat pseudo-terminal pair: a program-side serial
// source opens link A, this opens link B. It records every byte the source
// writes and answers each UBX frame with an ACK of its class and id and each
// text line with a "$J" line, as a receiver would.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QSerialPort>
#include <QString>
#include <QTemporaryDir>

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    // False when socat is missing or the links did not appear. After stop()
    // it makes a new pair at the same two links.
    bool start();
    // Ends socat: both terminals go away with their links, as when a USB
    // adaptor is pulled.
    void stop();
    QString a() const { return m_dir.filePath(QStringLiteral("A")); }
    QString b() const { return m_dir.filePath(QStringLiteral("B")); }

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
};

class FakeReceiver : public QObject
{
    Q_OBJECT
public:
    explicit FakeReceiver(const QString &path, QObject *parent = nullptr);
    bool open();
    void write(const QByteArray &bytes);
    // Everything the source wrote so far.
    QByteArray received;
    bool answer = true;
    int acksSent = 0;

private:
    void onReadyRead();

    QSerialPort m_port;
    QByteArray m_pending;
};
