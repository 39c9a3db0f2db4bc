/*
 * Fills the listener records from the settings group "Caster-Client", tests the TLS files of
 * secure listeners and writes the records back. load() completes a record first and then passes it
 * to checkTlsFiles(), which clears autoStart and fills shutBecause when the listener must stay
 * shut. shutListeners() later turns those reasons into plain lines, and applyTo() copies a record
 * into a running listener's entry. Keys inside load() and save() are relative to the open group,
 * so the caller must not have another group open, and the Misc switch is touched only after the
 * group is closed.
 */
#include "services/casterlistensettings.h"

#include "caster/network/casterlistenentry.h"
#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "foundation/netaddress.h"

#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>

namespace {

// checkTlsFiles() spells this name out again in the key it shows the operator, so a change here
// has to be made there as well.
const QString kListenGroup = QStringLiteral("Caster-Client");

// Tests whether a certificate can be read and drops the parsed result, because the caller needs
// only the verdict. The validity dates and the match with the key are not examined. The error text
// is written only on failure.
bool loadCertificate(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
    // Text without a PEM certificate gives an empty list, so first() is reached only when there is
    // an element to look at.
    if (certs.isEmpty() || certs.first().isNull()) {
        *error = QStringLiteral("no PEM certificate could be read");
        return false;
    }
    return true;
}

// Asks for an RSA private key in PEM form. A readable key of another algorithm therefore fails
// just like a wrong passphrase, and one text covers both cases.
bool loadKey(const QString &path, const QByteArray &passphrase, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QSslKey key(f.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, passphrase);
    if (key.isNull()) {
        *error = QStringLiteral("no RSA private key could be read (wrong passphrase or format)");
        return false;
    }
    return true;
}

// A listener's TLS switch. A text that reads neither on nor off leaves the
// listener in doubt (held as secure, never started), keeping the text.
void readSecureSwitch(QSettings *s, const QString &key, ListenerSettings &l)
{
    const QVariant stored = s->value(key);
    // Reset first, so that a missing key means a plain listener and a reused record keeps no doubt
    // from an earlier read.
    l.secure = false;
    l.secureInDoubt = false;
    l.secureWritten = QVariant();
    if (!stored.isValid())
        return;
    // The optional separates "off" from "unreadable": a stored false ends here with secure off,
    // while an unreadable text falls through to the doubt below.
    if (const std::optional<bool> on = switchValue(stored)) {
        l.secure = *on;
        return;
    }
    l.secure = true;
    l.secureInDoubt = true;
    // The variant itself is kept, not its text, so that save() can put back a list as a list.
    l.secureWritten = stored;
}

// QSettings can return a value holding commas as a string list, and toString() on a list of
// several parts gives an empty text. Joining the parts lets the operator see what was written,
// such as "true, false".
QString writtenText(const QVariant &stored)
{
    return stored.type() == QVariant::StringList ? stored.toStringList().join(QStringLiteral(", ")) : stored.toString();
}

} // namespace

// shutBecause is left out because it is a result of the TLS check and not a setting: two records
// that differ only there are equal. A new setting has to be added here by hand, or a change to it
// goes unnoticed.
bool ListenerSettings::operator==(const ListenerSettings &o) const
{
    return localIP == o.localIP && localPort == o.localPort && publicIP == o.publicIP
        && publicPort == o.publicPort && publicDNS == o.publicDNS && name == o.name
        && useIPmapping == o.useIPmapping && ipMapMode == o.ipMapMode && secure == o.secure
        && secureInDoubt == o.secureInDoubt && secureWritten == o.secureWritten
        && autoStart == o.autoStart && certPath == o.certPath && keyPath == o.keyPath
        && keyPassphrase == o.keyPassphrase;
}

// Plain concatenation: a folder given as "certs" without its final slash would yield
// "certssslserver_VESK_Demo.pem".
QString CasterListenSettings::defaultCertPath(const QString &certFolder)
{
    return certFolder + QStringLiteral("sslserver_VESK_Demo.pem");
}

QString CasterListenSettings::defaultKeyPath(const QString &certFolder)
{
    return certFolder + QStringLiteral("sslserver_VESK_Demo.key");
}

// Tries the certificate and the key independently, so that one pass reports the problems of both.
// autoStart is only ever cleared here, never set, and `errors` is appended to, so texts of
// listeners checked earlier survive.
bool CasterListenSettings::checkTlsFiles(ListenerSettings &l, int index, QStringList *errors)
{
    // shutListeners() judges by this text alone, so a reason left from an earlier check would keep
    // reporting a listener whose files have since been put right.
    l.shutBecause.clear();
    // The console texts are HTML and need the escaped name; shutBecause is plain text and takes
    // its values unescaped.
    const QString name = l.name.toHtmlEscaped();
    if (l.secureInDoubt) {
        // Taken for false it would serve rovers' and bases' passwords in
        // clear on the port the operator made for TLS.
        const QString key = QStringLiteral("Caster-Client/%1/UseSecure").arg(index);
        l.autoStart = false;
        // Both values go into a single arg() call, so a "%2" inside the stored text is not
        // mistaken for a place marker.
        l.shutBecause = QStringLiteral("its %1 reads \"%2\", neither true nor false")
                            .arg(key, writtenText(l.secureWritten));
        errors->append(QStringLiteral("<font color=red>ERROR, Starting Caster <b>%1</b> aborted.</font><br>"
                                      "Its <b>%2</b> reads \"%3\", neither true nor false: the listener does not "
                                      "start (taken for false it would serve in clear on the port meant for TLS). "
                                      "Set it to true or false while the caster is stopped.")
                           .arg(name, key, writtenText(l.secureWritten).toHtmlEscaped()));
        return false;
    }
    // A plain listener passes without its files being opened, so a missing default certificate
    // does not hold it back.
    if (!l.secure)
        return true;
    bool fine = true;
    QString error;
    // Listener 0 words its messages a little differently from the others.
    if (!l.certPath.isEmpty() && !loadCertificate(l.certPath, &error)) {
        fine = false;
        l.autoStart = false;
        l.shutBecause = QStringLiteral("its certificate %1 cannot be read (%2)").arg(l.certPath, error);
        if (index == 0)
            errors->append(QStringLiteral("<font color=red>ERROR, Starting Secure Caster <b>%1</b> aborted.</font><br>"
                                          "Problems with this <b>CERT</b> file: %2<br>Error reported was: %3")
                               .arg(name, l.certPath.toHtmlEscaped(), error.toHtmlEscaped()));
        else
            errors->append(QStringLiteral("<font color=red>ERROR, Starting Caster <b>%1</b> aborted.</font><br>"
                                          "The <b>CERT</b> file at path: <br> &nbsp;&nbsp;%2<br>Reported errors: %3")
                               .arg(name, l.certPath.toHtmlEscaped(), error.toHtmlEscaped()));
        // A missing file adds this second text to the one above, so a listener can contribute up
        // to four texts, two for each file.
        if (!QFile::exists(l.certPath))
            errors->append((index == 0
                                ? QStringLiteral("<font color=red>ERROR, Starting Secure Caster <b>%1</b> aborted.</font><br>"
                                                 "The <b>CERT</b> file was not found at path: <br> &nbsp;&nbsp;%2 ")
                                : QStringLiteral("<font color=red>ERROR, Starting Caster <b>%1</b> aborted.</font><br>"
                                                 "The <b>CERT</b> file not found at path: <br> &nbsp;&nbsp;%2 "))
                               .arg(name, l.certPath.toHtmlEscaped()));
    }
    error.clear();
    if (!l.keyPath.isEmpty() && !loadKey(l.keyPath, l.keyPassphrase, &error)) {
        fine = false;
        l.autoStart = false;
        const QString keyText = QStringLiteral("its key %1 cannot be read (%2)").arg(l.keyPath, error);
        // With both files bad the reasons are joined, as in "its certificate A cannot be read
        // (...), its key B cannot be read (...)".
        l.shutBecause = l.shutBecause.isEmpty() ? keyText : l.shutBecause + QStringLiteral(", ") + keyText;
        if (index == 0)
            errors->append(QStringLiteral("<font color=red>ERROR, Starting Secure Caster <b>%1</b> aborted.</font><br>"
                                          "Problems with this <b>KEY</b> file: <br> &nbsp;&nbsp;%2 <br>Error reported was: %3")
                               .arg(name, l.keyPath.toHtmlEscaped(), error.toHtmlEscaped()));
        else
            errors->append(QStringLiteral("<font color=red><b>ERROR, Starting Caster %1</b> aborted.</font><br>"
                                          "The <b>KEY</b> file at path: <br> &nbsp;&nbsp;%2<br>Reported errors:  %3")
                               .arg(name, l.keyPath.toHtmlEscaped(), error.toHtmlEscaped()));
        if (!QFile::exists(l.keyPath))
            errors->append((index == 0
                                ? QStringLiteral("<font color=red>ERROR, Starting Secure Caster <b>%1</b> aborted.</font><br>"
                                                 "The <b>KEY</b> file was not found at path: <br> &nbsp;&nbsp;%2 ")
                                : QStringLiteral("<font color=red>ERROR, Starting Caster <b>%1</b> aborted.</font><br>"
                                                 "The <b>KEY</b> file not found at path: <br> &nbsp;&nbsp;%2 "))
                               .arg(name, l.keyPath.toHtmlEscaped()));
    }
    return fine;
}

void CasterListenSettings::load(QSettings *s, Listeners &listeners, const QString &certFolder,
                                QStringList *errors)
{
    const QString defCert = defaultCertPath(certFolder);
    const QString defKey = defaultKeyPath(certFolder);
    // The default applies only where the key is absent. A key that is present but blank comes back
    // empty, which is why several values are tested for emptiness again further down.
    auto text = [s](const QString &key, const QString &def) {
        return s->value(key, def).toString().trimmed();
    };

    s->beginGroup(kListenGroup);
    ListenerSettings &l0 = listeners[0];
    // Starting from a fresh record removes everything an earlier load left behind, including the
    // reason for being shut.
    l0 = ListenerSettings();
    l0.localIP = text(QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    l0.localPort = text(QStringLiteral("Port"), QStringLiteral("2101"));
    // The public address and port wait in local variables because their fallback is the local
    // value.
    QString publicIP = unpadIpText(text(QStringLiteral("PublicIP"), QString()));
    l0.publicDNS = text(QStringLiteral("PublicDNS"), QString());
    QString publicPort = text(QStringLiteral("PublicPort"), QStringLiteral("2101"));
    l0.name = text(QStringLiteral("Nickname"), QStringLiteral("Prime"));
    if (l0.name.isEmpty())
        l0.name = QStringLiteral("Prime");
    l0.useIPmapping = AppSettings::switchOf(s, QStringLiteral("UseIPmapping"), false);
    // Text that is no number reads as 0, and a negative number is raised to 0.
    l0.ipMapMode = qMax(0, s->value(QStringLiteral("TheIPmapMode"), 0).toInt());
    l0.publicIP = publicIP.isEmpty() ? l0.localIP : publicIP;
    // Only a blank PublicPort takes the local port. With Port 2105, a blank PublicPort gives 2105,
    // but an absent one has already become 2101 through its default.
    l0.publicPort = publicPort.isEmpty() ? l0.localPort : publicPort;

    readSecureSwitch(s, QStringLiteral("0/UseSecure"), l0);
    l0.autoStart = AppSettings::switchOf(s, QStringLiteral("0/AutoStart"), false);
    l0.certPath = s->value(QStringLiteral("0/CertPath")).toString();
    l0.keyPath = s->value(QStringLiteral("0/KeyPath")).toString();
    // The older passphrase key counts only where the newer one is absent.
    if (s->contains(QStringLiteral("0/KeyPwB64")))
        l0.keyPassphrase = QByteArray::fromBase64(s->value(QStringLiteral("0/KeyPwB64")).toString().toLatin1());
    else
        l0.keyPassphrase = QByteArray::fromBase64(s->value(QStringLiteral("0/keyFilePw")).toString().toLatin1());
    if (l0.certPath.isEmpty())
        l0.certPath = defCert;
    if (l0.keyPath.isEmpty())
        l0.keyPath = defKey;
    // Has to follow the paths, the passphrase and autoStart: the check opens the files with them
    // and may clear the flag, which a later read would set again.
    checkTlsFiles(l0, 0, errors);

    for (int n = 1; n < kCount; ++n) {
        ListenerSettings &l = listeners[size_t(n)];
        l = ListenerSettings();
        const QString p = QString::number(n) + QLatin1Char('/');
        // Default ports follow the index while default names count from one: n = 1 gives 2102 and
        // "Caster-2", n = 7 gives 2108 and "Caster-8".
        const QString defPort = QString::number(2101 + n);
        l.localIP = text(p + QStringLiteral("PrivateIP"), QString());
        l.localPort = text(p + QStringLiteral("PrivatePort"), defPort);
        l.publicIP = text(p + QStringLiteral("PublicIP"), QString());
        l.publicDNS = text(p + QStringLiteral("PublicDNS"), QString());
        l.publicPort = text(p + QStringLiteral("PublicPort"), defPort);
        l.name = text(p + QStringLiteral("Nickname"), QStringLiteral("Caster-%1").arg(n + 1));
        l.useIPmapping = AppSettings::switchOf(s, p + QStringLiteral("UseIPmapping"), false);
        l.ipMapMode = s->value(p + QStringLiteral("TheIPmapMode"), 0).toInt();
        readSecureSwitch(s, p + QStringLiteral("UseSecure"), l);
        l.autoStart = AppSettings::switchOf(s, p + QStringLiteral("AutoStart"), false);
        l.certPath = s->value(p + QStringLiteral("CertPath")).toString();
        l.keyPath = s->value(p + QStringLiteral("KeyPath")).toString();
        // Base64 carries arbitrary passphrase bytes through a text setting; an absent key gives an
        // empty passphrase.
        l.keyPassphrase = QByteArray::fromBase64(s->value(p + QStringLiteral("KeyPwB64")).toString().toLatin1());
        if (l.certPath.isEmpty())
            l.certPath = defCert;
        if (l.keyPath.isEmpty())
            l.keyPath = defKey;
        checkTlsFiles(l, n, errors);
    }
    // Must close before the Misc switch is read, which would otherwise be looked up as
    // "Caster-Client/Misc/autoStartCaster".
    s->endGroup();

    // A second auto-start switch for listener 0, honoured even after a TLS
    // check cleared the flag.
    if (!l0.autoStart && AppSettings::switchOf(s, QStringLiteral("Misc/autoStartCaster"), true))
        l0.autoStart = true;
}

// Selects by the reason and not by autoStart, so a listener the operator merely left switched off
// is not listed. The records must have been through checkTlsFiles() first.
QStringList CasterListenSettings::shutListeners(const Listeners &listeners, int count)
{
    QStringList shut;
    // A count above kCount is cut to the array's size, and zero or less gives an empty list.
    for (int i = 0; i < count && i < kCount; ++i) {
        const ListenerSettings &l = listeners[size_t(i)];
        if (!l.shutBecause.isEmpty())
            shut.append(QStringLiteral("%1 on %2:%3 does not start: %4").arg(l.name, l.localIP, l.localPort, l.shutBecause));
    }
    return shut;
}

void CasterListenSettings::save(QSettings *s, const Listeners &listeners)
{
    s->beginGroup(kListenGroup);
    const ListenerSettings &l0 = listeners[0];
    // Listener 0 has its network values written twice, here without a prefix and again under "0/"
    // in the loop. load() reads only the unprefixed ones, so an edit of "0/PrivateIP" has no
    // effect and is overwritten by the next save.
    s->setValue(QStringLiteral("IP"), l0.localIP.trimmed());
    s->setValue(QStringLiteral("Port"), l0.localPort.trimmed());
    s->setValue(QStringLiteral("PublicIP"), l0.publicIP.trimmed());
    s->setValue(QStringLiteral("PublicDNS"), l0.publicDNS.trimmed());
    s->setValue(QStringLiteral("PublicPort"), l0.publicPort.trimmed());
    s->setValue(QStringLiteral("Nickname"), l0.name.trimmed());
    s->setValue(QStringLiteral("UseIPmapping"), l0.useIPmapping);
    s->setValue(QStringLiteral("TheIPmapMode"), l0.ipMapMode);
    for (int n = 0; n < kCount; ++n) {
        const ListenerSettings &l = listeners[size_t(n)];
        const QString p = QString::number(n) + QLatin1Char('/');
        s->setValue(p + QStringLiteral("PrivateIP"), l.localIP.trimmed());
        s->setValue(p + QStringLiteral("PrivatePort"), l.localPort.trimmed());
        s->setValue(p + QStringLiteral("Nickname"), l.name.trimmed());
        s->setValue(p + QStringLiteral("PublicDNS"), l.publicDNS.trimmed());
        s->setValue(p + QStringLiteral("PublicIP"), l.publicIP.trimmed());
        s->setValue(p + QStringLiteral("PublicPort"), l.publicPort.trimmed());
        s->setValue(p + QStringLiteral("TheIPmapMode"), l.ipMapMode);
        s->setValue(p + QStringLiteral("UseIPmapping"), l.useIPmapping);
        // A switch in doubt stays as written until the operator decides.
        s->setValue(p + QStringLiteral("UseSecure"), l.secureInDoubt ? l.secureWritten : QVariant(l.secure));
        // The flag is stored as it stands, so one that checkTlsFiles() cleared is saved as off.
        s->setValue(p + QStringLiteral("AutoStart"), l.autoStart);
        s->setValue(p + QStringLiteral("CertPath"), l.certPath);
        s->setValue(p + QStringLiteral("KeyPath"), l.keyPath);
        // Written even when empty. From then on load() finds this key for listener 0 and no longer
        // looks at the older "0/keyFilePw".
        s->setValue(p + QStringLiteral("KeyPwB64"), QString::fromLatin1(l.keyPassphrase.toBase64()));
    }
    s->endGroup();
    // load() takes an absent switch as true, so a listener 0 that is off needs the false written
    // here to stay off.
    s->setValue(QStringLiteral("Misc/autoStartCaster"), l0.autoStart);
}

void ListenerSettings::applyTo(CasterListenEntry &e) const
{
    e.localIP = localIP;
    e.localPort = localPort;
    e.publicIP = publicIP;
    e.publicPort = publicPort;
    e.publicDNS = publicDNS;
    if (!name.isEmpty())
        e.name = name;
    e.useIPmapping = useIPmapping;
    e.ipMapMode = ipMapMode;
    // A switch in doubt arrives here as secure. The doubt itself and shutBecause are not passed
    // on, so the caller has to consult the record before starting the listener.
    e.secure = secure;
    e.certPath = certPath;
    e.keyPath = keyPath;
    e.keyPassword = keyPassphrase;
}
