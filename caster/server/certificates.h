// The operator's accepted TLS certificates: a remote certificate that fails
// validation is accepted once per host:port and certificate, remembered in
// the settings group "CERT", and passes from then on.
//
// A connection handler never waits for the operator: it asks hasException()
// (answered at once), and without one it gives up that attempt and calls
// requestDecision(). The question is asked later from the event loop by the
// window's asker, once per host:port and certificate however often it is
// requested; decided() reports the answer. Accept stores the exception, so
// the next attempt passes. Without an asker (no display) the store refuses
// at once and says so on the console.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>

class CertDecisionAsker;
class Console;
class QSettings;
class QSslSocket;

struct CertException
{
    QString key;       // "host:port"
    QByteArray digest; // SHA-256 (32 bytes); older entries MD5 (16 bytes)
};

class Certificates : public QObject
{
    Q_OBJECT
public:
    explicit Certificates(QObject *parent = nullptr);

    // The settings store holding group "CERT" (not owned); loads it.
    int init(QSettings *settings, Console *console, bool verbose);
    int load();
    // False when the settings file could not be written (reported).
    bool save();

    // The digest new exceptions are stored with.
    static QByteArray digestOf(const QSslCertificate &cert);
    // True when this certificate was accepted for host:port, by its SHA-256
    // or, for an older entry, by its MD5 digest.
    bool hasException(const QString &host, quint16 port, const QSslCertificate &cert) const;
    bool hasException(const QString &host, quint16 port, const QByteArray &digest) const;
    void addException(const QString &host, quint16 port, const QByteArray &digest);
    // For a socket's TLS-error handler: when its peer certificate was
    // accepted for host:port, ignores exactly these errors and returns true.
    bool ignoreIfAccepted(QSslSocket *socket, const QString &host, quint16 port, const QList<QSslError> &errors) const;

    // Returns at once; the answer comes with decided().
    void requestDecision(const QString &host, quint16 port, const QList<QSslCertificate> &chain,
                         const QList<QSslError> &errors);
    void setAsker(CertDecisionAsker *asker) { m_asker = asker; }
    // The operator's answer to one question.
    void answer(const QString &host, quint16 port, const QByteArray &digest, bool accepted);
    bool isAsking(const QString &host, quint16 port, const QByteArray &digest) const;

    static QString exceptionText(const CertException &e);
    QStringList exceptionTexts() const;
    QList<CertException> &exceptions() { return m_exceptions; }
    // After the exceptions list was edited and saved: removes every
    // exception whose text is not kept, then saves.
    void keepOnly(const QStringList &keptTexts);

signals:
    void decided(const QString &host, quint16 port, const QByteArray &digest, bool accepted);

private:
    void log(const QString &text, int level) const;
    // The first index above every child group of "CERT": the number a line
    // added by hand may take.
    int nextFreeIndex() const;
    static QString keyOf(const QString &host, quint16 port);

    QSettings *m_settings = nullptr;
    Console *m_console = nullptr;
    bool m_verbose = false;
    QString m_ownerTag = QStringLiteral("certs");
    QString m_entryTag = QStringLiteral("certs");
    QList<CertException> m_exceptions;
    CertDecisionAsker *m_asker = nullptr;
    QSet<QString> m_asking; // "host:port#digest" of the open questions
};
