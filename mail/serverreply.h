// The outcome of one queued mail, reported once through finished().
#pragma once

#include <QObject>
#include <QString>

namespace SimpleMail {

class ServerReply : public QObject
{
    Q_OBJECT
public:
    explicit ServerReply(QObject *parent = nullptr) : QObject(parent) {}

    bool error() const { return m_error; }
    int responseCode() const { return m_code; }
    QString responseText() const { return m_text; }
    bool isFinished() const { return m_finished; }
    // Stores the outcome and emits finished(); later calls change nothing.
    void finish(bool error, int code, const QString &text);

signals:
    void finished();

private:
    bool m_error = false;
    bool m_finished = false;
    int m_code = -1;
    QString m_text;
};

} // namespace SimpleMail
