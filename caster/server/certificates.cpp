/*
 * Keeps the list of accepted certificates in memory and mirrors it to the settings. init() must
 * come first, since load() and save() do nothing without a settings store. A failed validation
 * goes through ignoreIfAccepted(); if that returns false, requestDecision() opens a question,
 * answer() closes it, stores an accepted digest and emits decided(). m_asking holds the open
 * questions, so repeated requests for one certificate lead to a single question.
 */
#include "caster/server/certificates.h"

#include "caster/server/certdecisionasker.h"
#include "foundation/console.h"
#include "foundation/settingssync.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSettings>
#include <QSslSocket>
#include <QTimer>

namespace {
const char kCertGroup[] = "CERT";
constexpr int kMd5Size = 16;
constexpr int kSha256Size = 32;

QString pendingKey(const QString &key, const QByteArray &digest)
{
    // The digest is part of the key, so a changed certificate on the same host and port raises its
    // own question.
    return key + QLatin1Char('#') + QString::fromLatin1(digest.toBase64());
}

// The digest part of a stored exception: Base64 as the caster writes it, or
// hexadecimal with ":" between the bytes as the console prints a refused
// certificate's SHA-256 (an operator without a display copies that one).
QByteArray storedDigest(const QString &text)
{
    const QString t = text.trimmed();
    // Base64 has no ":", so a colon marks the hexadecimal form. A single byte without a colon
    // would be read as Base64.
    if (!t.contains(QLatin1Char(':')))
        return QByteArray::fromBase64(t.toUtf8());
    // fromHex() skips characters it does not know, so the whole text is checked first; a mistyped
    // digest is refused instead of being shortened.
    static const QRegularExpression colonHex(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2})*$"));
    if (!colonHex.match(t).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(t.toLatin1());
}
} // namespace

Certificates::Certificates(QObject *parent) : QObject(parent) {}

void Certificates::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_entryTag, text, false, level, 0);
}

QString Certificates::keyOf(const QString &host, quint16 port)
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

int Certificates::init(QSettings *settings, Console *console, bool verbose)
{
    m_settings = settings;
    m_console = console;
    m_verbose = verbose;
    if (m_verbose)
        log(QStringLiteral("In Certificates::init()"), 2);
    return load();
}

int Certificates::load()
{
    // Cleared first, so that loading again replaces the list instead of doubling it.
    m_exceptions.clear();
    if (!m_settings)
        return 0;
    m_settings->beginGroup(QLatin1String(kCertGroup));
    const QStringList groups = m_settings->childGroups();
    for (const QString &g : groups) {
        const QStringList parts =
            m_settings->value(g + QStringLiteral("/exception")).toString().split(QLatin1Char('#'));
        // The stored value is "host:port#digest"; without "#" there is no digest to compare.
        if (parts.size() < 2)
            continue;
        CertException e;
        e.key = parts.at(0);
        e.digest = storedDigest(parts.at(1));
        // Only whole MD5 or SHA-256 digests can match a certificate.
        if (e.digest.size() != kMd5Size && e.digest.size() != kSha256Size)
            continue;
        m_exceptions.append(e);
    }
    m_settings->endGroup();
    return m_exceptions.size();
}

int Certificates::nextFreeIndex() const
{
    // Groups "0", "2" and "x" give 3: gaps are not filled and names that are no number are
    // ignored. Groups that load() skipped still count, so the suggested line does not collide with
    // them.
    int next = 0;
    if (!m_settings)
        return next;
    m_settings->beginGroup(QLatin1String(kCertGroup));
    for (const QString &g : m_settings->childGroups()) {
        bool ok = false;
        const int n = g.toInt(&ok);
        if (ok && n >= next)
            next = n + 1;
    }
    m_settings->endGroup();
    return next;
}

bool Certificates::save()
{
    if (!m_settings)
        return false;
    if (m_verbose)
        log(QStringLiteral("Dumping CERTs list to console"), 6);
    m_settings->beginGroup(QLatin1String(kCertGroup));
    // Entries are renumbered from 0, so the old groups go first. Otherwise, after the list shrank
    // from three to two, group "2" would remain and load() would bring the removed exception back.
    for (const QString &g : m_settings->childGroups())
        m_settings->remove(g);
    for (int i = 0; i < m_exceptions.size(); ++i) {
        const CertException &e = m_exceptions.at(i);
        // Always written as Base64, so a digest entered in colon form changes its form with the
        // first save.
        const QString text = QStringLiteral("%1#%2").arg(e.key, QString::fromLatin1(e.digest.toBase64()));
        if (m_verbose)
            log(text.toHtmlEscaped(), 6);
        m_settings->setValue(QStringLiteral("%1/exception").arg(i), text);
    }
    m_settings->endGroup();
    // A failed write does not undo the list: the exceptions still hold in memory until the next
    // load().
    if (!syncSettingsChecked(m_settings)) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The accepted certificates could not be saved to %1")
                .arg(m_settings->fileName().toHtmlEscaped()),
            2);
        return false;
    }
    return true;
}

QByteArray Certificates::digestOf(const QSslCertificate &cert)
{
    return cert.digest(QCryptographicHash::Sha256);
}

bool Certificates::hasException(const QString &host, quint16 port, const QSslCertificate &cert) const
{
    // The peer may have sent no certificate; that never counts as accepted.
    if (cert.isNull())
        return false;
    const QString key = keyOf(host, port);
    const QByteArray sha = cert.digest(QCryptographicHash::Sha256);
    const QByteArray md5 = cert.digest(QCryptographicHash::Md5);
    for (const CertException &e : m_exceptions) {
        if (e.key != key)
            continue;
        // The length of the stored digest tells which hash it is, so both are computed and each
        // entry is compared with its own kind.
        if ((e.digest.size() == kSha256Size && e.digest == sha) || (e.digest.size() == kMd5Size && e.digest == md5))
            return true;
    }
    return false;
}

bool Certificates::hasException(const QString &host, quint16 port, const QByteArray &digest) const
{
    const QString key = keyOf(host, port);
    for (const CertException &e : m_exceptions) {
        // Compares the digest as given: an MD5 entry does not match the SHA-256 digest of the same
        // certificate here, unlike in the overload above.
        if (e.key == key && e.digest == digest)
            return true;
    }
    return false;
}

void Certificates::addException(const QString &host, quint16 port, const QByteArray &digest)
{
    if (!hasException(host, port, digest))
        m_exceptions.append(CertException{keyOf(host, port), digest});
    // Saved even when the entry was already there, which also retries an earlier write that
    // failed.
    save();
}

bool Certificates::ignoreIfAccepted(QSslSocket *socket, const QString &host, quint16 port,
                                    const QList<QSslError> &errors) const
{
    if (!socket || !hasException(host, port, socket->peerCertificate()))
        return false;
    socket->ignoreSslErrors(errors);
    return true;
}

void Certificates::requestDecision(const QString &host, quint16 port, const QList<QSslCertificate> &chain,
                                   const QList<QSslError> &errors)
{
    // The peer's own certificate comes first in the chain; the question and the stored exception
    // are about that one alone.
    const QSslCertificate leaf = chain.isEmpty() ? QSslCertificate() : chain.first();
    const QByteArray digest = digestOf(leaf);
    const QString key = keyOf(host, port);
    if (!m_asker) {
        // Without a display the operator accepts it in the settings file,
        // with the very line named here.
        log(QStringLiteral("The TLS certificate of <b>%1</b> (SHA-256 %2) failed validation; with no operator to "
                           "accept it, the connection is refused. To accept it, add the line "
                           "<b>%3\\exception=%1#%2</b> to group [CERT] of %4 while the caster is stopped.")
                .arg(key.toHtmlEscaped(), QString::fromLatin1(digest.toHex(':').toUpper()))
                .arg(nextFreeIndex())
                .arg(m_settings ? m_settings->fileName().toHtmlEscaped() : QStringLiteral("veskNTRIP.ini")),
            2);
        // Emitted before this call returns, so the caller must have connected to decided() and be
        // ready for the refusal.
        emit decided(host, port, digest, false);
        return;
    }
    const QString pending = pendingKey(key, digest);
    if (m_asking.contains(pending))
        return; // joins the question already open
    // Entered before the question is shown, so requests arriving in between join it. It stays
    // until answer() runs; the asker must therefore answer a dismissed question too, or later
    // requests would wait without end.
    m_asking.insert(pending);
    // Asked from the event loop, never from inside the caller's handler.
    QTimer::singleShot(0, this, [this, host, port, digest, chain, errors]() {
        // The asker can be taken away between the request and this moment; refusing then closes
        // the question.
        if (m_asker)
            m_asker->askToAccept(this, host, port, digest, chain, errors);
        else
            answer(host, port, digest, false);
    });
}

bool Certificates::isAsking(const QString &host, quint16 port, const QByteArray &digest) const
{
    return m_asking.contains(pendingKey(keyOf(host, port), digest));
}

void Certificates::answer(const QString &host, quint16 port, const QByteArray &digest, bool accepted)
{
    // The question is closed and the exception stored before the signal, so a slot that reconnects
    // at once already finds the certificate accepted.
    m_asking.remove(pendingKey(keyOf(host, port), digest));
    if (accepted)
        addException(host, port, digest);
    emit decided(host, port, digest, accepted);
}

QString Certificates::exceptionText(const CertException &e)
{
    // keepOnly() recognises entries by this text, so it must contain the whole key and digest.
    return QStringLiteral("Caster: %1,   CERT Digest: 0x%2").arg(e.key, QString::fromLatin1(e.digest.toHex().toUpper()));
}

QStringList Certificates::exceptionTexts() const
{
    QStringList texts;
    for (const CertException &e : m_exceptions)
        texts.append(exceptionText(e));
    // An empty list gives three lines of notice, which are not exceptions.
    if (texts.isEmpty())
        return QStringList{QStringLiteral("Note:"), QStringLiteral("There are no CERTs present which have"),
                           QStringLiteral("been granted exceptions at this time.")};
    texts.sort(Qt::CaseSensitive);
    return texts;
}

void Certificates::keepOnly(const QStringList &keptTexts)
{
    // Runs backwards, so removing an entry does not shift those still to be checked.
    for (int i = m_exceptions.size() - 1; i >= 0; --i) {
        if (!keptTexts.contains(exceptionText(m_exceptions.at(i))))
            m_exceptions.removeAt(i);
    }
    save();
}
