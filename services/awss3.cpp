/*
 * Converts four credential fields to and from a single hex text. keyString joins them with a
 * marker and two random fillers, scrambles the bytes and hex-encodes them; setKeyString takes the
 * same steps backwards and assigns the fields only after the checks have passed. makeKeyString
 * stands apart: it wraps a pasted text and leaves the held credentials alone.
 */
#include "services/awss3.h"

#include "foundation/console.h"
#include "foundation/encoding.h"

namespace {
// Our own constants: they only obfuscate, so they are not settings.
const QByteArray kMarker = QByteArrayLiteral("vK7s");
struct Pass { int step; quint8 key; };
const Pass kPasses[] = {{1, 29}, {3, 101}, {7, 173}};
const QString kDefaultDomain = QStringLiteral("storage.invalid");
} // namespace

awss3::awss3(QObject *parent)
    : QObject(parent), m_serviceDomain(kDefaultDomain)
{
}

void awss3::init(Console *console, bool verbose)
{
    m_console = console;
    m_verbose = verbose;
}

void awss3::scramble(QByteArray &data, bool reverse)
{
    if (!reverse) {
        for (const Pass &p : kPasses)
            scrambleShiftBytes(data, p.step, p.key, false);
    } else {
        // Passes are undone last to first (i runs 2, 1, 0), because each reverse pass expects the
        // bytes exactly as its forward pass left them.
        for (int i = int(sizeof(kPasses) / sizeof(kPasses[0])) - 1; i >= 0; --i)
            scrambleShiftBytes(data, kPasses[i].step, kPasses[i].key, true);
    }
}

void awss3::setCredentials(const QString &accessKey, const QString &secretKey, const QString &storageObject,
                           const QString &serviceDomain)
{
    m_accessKey = accessKey.toUtf8();
    m_secretKey = secretKey.toUtf8();
    m_storageObject = storageObject;
    m_serviceDomain = serviceDomain;
    keyString();
}

bool awss3::isValid() const
{
    return !m_accessKey.isEmpty() && !m_secretKey.isEmpty() && !m_storageObject.isEmpty() && !m_serviceDomain.isEmpty();
}

void awss3::setKeyString(const QByteArray &key)
{
    if (key.size() < 10)
        return;
    QByteArray plain = QByteArray::fromHex(key);
    scramble(plain, true);
    // Six separators make seven fields, so no field may hold a ':' of its own: one more brings the
    // count to 7 and the string is refused.
    if (plain.count(':') != 6)
        return;
    const QList<QByteArray> f = plain.split(':');
    // Fields 3 and 5 are the random fillers and are not looked at. "None" is the storage object's
    // initial value, so a string made before any credentials were set is not loaded.
    if (f.size() != 7 || f.at(1) != kMarker || f.at(4) == "None")
        return;
    m_accessKey = f.at(0);
    m_secretKey = f.at(2);
    m_storageObject = QString::fromUtf8(f.at(4));
    m_serviceDomain = QString::fromUtf8(f.at(6));
}

QByteArray awss3::keyString()
{
    QByteArray plain = m_accessKey + ':' + kMarker + ':' + m_secretKey + ':' + randomString(7).toUtf8() + ':'
        + m_storageObject.toUtf8() + ':' + randomString(7).toUtf8() + ':' + m_serviceDomain.toUtf8();
    scramble(plain, false);
    m_keyString = plain.toHex();
    return m_keyString;
}

bool awss3::makeKeyString(const QString &plain, QString *pasted)
{
    const QString t = plain.trimmed();
    // '#' is refused because it frames the result: "a:b:c:d" becomes "#23613a623a633a6423#". On
    // refusal *pasted keeps its old value.
    if (t.count(QLatin1Char(':')) != 3 || t.contains(QLatin1Char('#'))) {
        if (m_console)
            m_console->addEntry(QStringLiteral("AWS"), QStringLiteral("AWS"),
                                QStringLiteral("<br>Incorrect input format to use for this method.<br>"), false, 4, 0);
        return false;
    }
    *pasted = QLatin1Char('#') + QString::fromLatin1(QByteArray("#" + t.toUtf8() + "#").toHex()) + QLatin1Char('#');
    if (m_console)
        m_console->addEntry(QStringLiteral("AWS"), QStringLiteral("AWS"),
                            QStringLiteral("Key string made: in ****, out ****"), false, 4, 0);
    return true;
}
