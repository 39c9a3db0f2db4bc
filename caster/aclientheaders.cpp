// The request headers of an inbound connection: agent, the caster's own
// agent header, the Basic credential token and the request parameters.
// Header names and the scheme word match in any case; only the lines of the
// header block (up to the first empty line) count.
#include "caster/aclient.h"

#include <QUrlQuery>

namespace {

// The lines of the header block after the request line, trimmed.
QStringList headerLines(const QByteArray &request)
{
    QStringList out;
    const QString text = QString::fromLatin1(request);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            break;
        out << line;
    }
    return out;
}

// The value of a "name:" line (name in any case, blanks after the colon optional).
bool headerValue(const QString &line, const QString &name, QString *value)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0 || line.leftRef(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
        return false;
    *value = line.mid(colon + 1).trimmed();
    return true;
}

} // namespace

QString aClient::parseAgent(const QByteArray &request, bool *ntripAgent, bool strip)
{
    bool flag = false;
    QString result;
    bool found = false;
    const QStringList lines = headerLines(request);
    for (const QString &line : lines) {
        QString value;
        if (headerValue(line, QStringLiteral("Source-Agent"), &value)) {
            result = value;
            flag = result.contains(QLatin1String("NTRIP"), Qt::CaseInsensitive)
                && !result.contains(QLatin1String("Ntrip-GGA:"), Qt::CaseInsensitive);
            if (strip) {
                result.replace(QLatin1String("kNTRIP"), QLatin1String("Sours#$%Here!"));
                result.remove(QLatin1String("NTRIP"));
                result = result.trimmed();
                result.replace(QLatin1String("Sours#$%Here!"), QLatin1String("kNTRIP"));
            }
            found = true;
            break;
        }
        if (headerValue(line, QStringLiteral("User-Agent"), &value)) {
            result = value;
            flag = result.contains(QLatin1String("NTRIP"), Qt::CaseInsensitive)
                && !result.contains(QLatin1String("Ntrip-GGA:"), Qt::CaseInsensitive);
            if (strip) {
                result.remove(QLatin1String("NTRIP"));
                result = result.trimmed();
            }
            m_userAgentSeen = true;
            found = true;
            break;
        }
    }
    // Only an agent header names the agent. Any other line (the request
    // line, or the Authorization line with its token) never does: it would
    // carry what the peer sent into the logs.
    if (!found)
        result = request.trimmed().isEmpty() ? QString() : QStringLiteral("NONE");
    if (!flag && !result.contains(QLatin1String("Mozilla")) && !result.contains(QLatin1String("Firefox"))
        && !result.contains(QLatin1String("Chrome"))) {
        for (const char *start : {"GET", "SOURCE", "POST", "Host"}) {
            if (result.startsWith(QLatin1String(start), Qt::CaseInsensitive)) {
                result = QStringLiteral("NONE");
                break;
            }
        }
    }
    if (ntripAgent)
        *ntripAgent = flag;
    return result;
}

QString aClient::parseVeskAgent(const QByteArray &request)
{
    for (const QString &line : headerLines(request)) {
        QString value;
        if (headerValue(line, QStringLiteral("VESK-Agent"), &value))
            return value;
    }
    return QString();
}

bool aClient::basicAuthToken(const QByteArray *request, QByteArray *token)
{
    if (!request || !token)
        return false;
    token->clear();
    for (const QString &line : headerLines(*request)) {
        QString value;
        if (!headerValue(line, QStringLiteral("Authorization"), &value))
            continue;
        const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2 && words.at(0).compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0) {
            *token = words.at(1).toLatin1();
            return true;
        }
    }
    return false;
}

void aClient::parseRequestParams()
{
    if (!m_requestParams.isEmpty() || m_requestParamText.isEmpty())
        return;
    const QUrlQuery query(QString::fromLatin1(m_requestParamText));
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        m_requestParams.insert(item.first, item.second);
}

QString aClient::getRequestParam(const QString &key)
{
    parseRequestParams();
    return m_requestParams.value(key);
}

int aClient::getRequestParamCount()
{
    parseRequestParams();
    return m_requestParams.size();
}

const QMap<QString, QString> &aClient::getRequestParams()
{
    parseRequestParams();
    return m_requestParams;
}

void aClient::setRequestParam(const QString &key, const QString &value)
{
    parseRequestParams();
    m_requestParams.insert(key, value);
}
