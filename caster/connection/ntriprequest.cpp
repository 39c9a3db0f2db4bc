#include "caster/connection/ntriprequest.h"

#include "foundation/credentialmask.h"

namespace {

// The lines of the header block after the request line, trimmed.
QStringList headerLines(const QByteArray &request)
{
    QStringList out;
    const QStringList lines = QString::fromLatin1(request).split(QLatin1Char('\n'));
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

// Every start of a request the caster knows, and how it reads it: its own
// verbs, the device line, and the HTTP verbs NTRIP does not use (answered
// with the table). No start is a prefix of another.
struct VerbStart
{
    const char *text;
    NtripRequest::Verb verb;
};
const VerbStart kVerbStarts[] = {
    {"GET", NtripRequest::Verb::Get},
    {"SOURCE", NtripRequest::Verb::Source},
    {"POST", NtripRequest::Verb::Post},
    {"HEAD", NtripRequest::Verb::Head},
    {"VESK#", NtripRequest::Verb::DeviceLine},
    {"PUT", NtripRequest::Verb::Other},
    {"DELETE", NtripRequest::Verb::Other},
    {"CONNECT", NtripRequest::Verb::Other},
    {"OPTIONS", NtripRequest::Verb::Other},
    {"TRACE", NtripRequest::Verb::Other},
    {"PATCH", NtripRequest::Verb::Other},
};

// The start the text begins with; null for none.
const VerbStart *verbStartOf(const QByteArray &text)
{
    for (const VerbStart &v : kVerbStarts) {
        if (text.startsWith(v.text))
            return &v;
    }
    return nullptr;
}


// The mount point a request's target names, its slashes removed, and what
// follows its '?'. A query is no part of the name ("/BASEF?foo=1" names
// BASEF); a target that is only a query ("/?VESK::...") keeps it whole, as
// the web command forms read it.
QString mountAndQuery(const QString &target, QString *query)
{
    const int q = target.indexOf(QLatin1Char('?'));
    if (q >= 0)
        *query = target.mid(q + 1);
    QString name = target;
    name.remove(QLatin1Char('/'));
    const int cut = name.indexOf(QLatin1Char('?'));
    if (cut > 0)
        name.truncate(cut);
    return name;
}
} // namespace

NtripRequest NtripRequest::parse(const QByteArray &text)
{
    NtripRequest r;
    r.m_text = text;
    r.m_complete = headerBlockSize(text) >= 0;
    const int eol = text.indexOf("\r\n");
    if (eol >= 0)
        r.m_requestLine = QString::fromLatin1(text.left(eol));
    r.m_words = r.m_requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    if (const VerbStart *v = verbStartOf(text)) {
        r.m_verb = v->verb;
        if (v->verb != Verb::DeviceLine)
            r.m_verbText = QString::fromLatin1(v->text);
    }
    r.m_mentionsHttp = text.contains("HTTP");

    // The mount point counts only where the first word is the verb itself.
    if (!r.m_words.isEmpty()) {
        const QString first = r.m_words.at(0);
        QString target;
        if ((first == QLatin1String("POST") || first == QLatin1String("GET") || first == QLatin1String("HEAD"))
            && r.m_words.size() >= 2)
            target = r.m_words.at(1);
        r.m_mountName = mountAndQuery(target, &r.m_query);
    }
    // A SOURCE line is read as the masker reads it, so what it hides is
    // exactly the password the caster takes.
    const QString &line = r.m_requestLine;
    if (r.m_verb == Verb::Source
        && line.size() > 6 && (line.at(6) == QLatin1Char(' ') || line.at(6) == QLatin1Char('\t'))) {
        const SourceLineParts parts = sourceLineParts(line, 6, line.size());
        // Without a mount point the line is ill-formed, its word no password.
        if (parts.mountFrom >= 0 && parts.passwordFrom >= 0)
            r.m_sourcePassword = line.mid(parts.passwordFrom, parts.passwordTo - parts.passwordFrom);
        else if (parts.mountFrom >= 0 && line.startsWith(QLatin1String("SOURCE  ")))
            r.m_sourcePassword = QStringLiteral("(empty)");
        if (!r.m_sourcePassword.isEmpty()) {
            r.m_mountName = mountAndQuery(line.mid(parts.mountFrom, parts.mountTo - parts.mountFrom), &r.m_query);
        }
    }

    for (const QString &line : headerLines(text)) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            r.m_headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        else
            r.m_headers.append(qMakePair(line, QString()));
    }
    r.m_ntrip2 = requestedNtrip2(text);
    r.m_hasBasicToken = basicAuthToken(text, &r.m_basicToken);
    r.m_veskAgent = veskAgentOf(text);
    for (const QString &line : headerLines(text)) {
        QString value;
        if (headerValue(line, QStringLiteral("Source-Agent"), &value)) {
            r.m_agentValue = value;
            break;
        }
        if (headerValue(line, QStringLiteral("User-Agent"), &value)) {
            r.m_agentValue = value;
            break;
        }
    }
    r.m_gga = headerGgaSentence(QString::fromLatin1(text));
    return r;
}

int NtripRequest::headerBlockSize(const QByteArray &buffer)
{
    const int end = buffer.indexOf("\r\n\r\n");
    return end < 0 ? -1 : end + 4;
}

bool NtripRequest::isOversize(const QByteArray &buffer)
{
    const int block = headerBlockSize(buffer);
    return (block < 0 ? buffer.size() : block) > kMaxHeaderBytes;
}

bool NtripRequest::startsWithRequest(const QByteArray &buffer)
{
    return verbStartOf(buffer) != nullptr;
}

QString NtripRequest::malformation(const QByteArray &buffer)
{
    if (buffer.isEmpty() || buffer.startsWith('$'))
        return QString();
    bool mayStart = false;
    for (const VerbStart &v : kVerbStarts) {
        const QByteArray start = QByteArray::fromRawData(v.text, int(qstrlen(v.text)));
        // Also a start still on its way ("GE" of a GET split after two bytes).
        if (buffer.startsWith(start) || start.startsWith(buffer)) {
            mayStart = true;
            break;
        }
    }
    if (!mayStart)
        return QStringLiteral("no request verb");
    const int block = headerBlockSize(buffer);
    const int end = block < 0 ? buffer.size() : block;
    for (int i = buffer.indexOf('\n'); i >= 0 && i < end; i = buffer.indexOf('\n', i + 1)) {
        if (i == 0 || buffer.at(i - 1) != '\r')
            return QStringLiteral("a line ended by a bare line feed");
    }
    // A carriage return that the next byte shows is no line end of CR LF
    // (a last one may still get its line feed).
    for (int i = buffer.indexOf('\r'); i >= 0 && i + 1 < end; i = buffer.indexOf('\r', i + 1)) {
        if (buffer.at(i + 1) != '\n')
            return QStringLiteral("a line ended by a bare carriage return");
    }
    // As the dispatch reads a GET: one that mentions HTTP nowhere is none.
    if (block >= 0 && buffer.startsWith("GET") && !buffer.contains("HTTP"))
        return QStringLiteral("a GET without its HTTP version");
    // A device line is no request of lines and headers.
    if (buffer.startsWith("VESK#"))
        return QString();
    const int lineEnd = buffer.indexOf("\r\n");
    if (buffer.left(lineEnd < 0 ? end : lineEnd).contains('\0'))
        return QStringLiteral("a NUL byte in the request line");
    // Every line between the request line and the empty line is a header
    // of a name and a value.
    if (block >= 0) {
        for (int from = lineEnd + 2; from < block - 2;) {
            const int next = buffer.indexOf("\r\n", from);
            const QByteArray line = buffer.mid(from, next - from);
            if (line.indexOf(':') <= 0)
                return QStringLiteral("a header line without a colon");
            from = next + 2;
        }
    }
    return QString();
}

QString NtripRequest::header(const QString &name) const
{
    for (const auto &h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QString();
}

bool NtripRequest::requestedNtrip2(const QByteArray &request)
{
    // Header lines only, any spelling of the name and the value.
    const QList<QByteArray> lines = request.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            break;
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "ntrip-version")
            continue;
        if (line.mid(colon + 1).trimmed().toLower().startsWith("ntrip/2"))
            return true;
    }
    return false;
}

bool NtripRequest::basicAuthToken(const QByteArray &request, QByteArray *token)
{
    if (!token)
        return false;
    token->clear();
    for (const QString &line : headerLines(request)) {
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

QString NtripRequest::veskAgentOf(const QByteArray &request)
{
    for (const QString &line : headerLines(request)) {
        QString value;
        if (headerValue(line, QStringLiteral("VESK-Agent"), &value))
            return value;
    }
    return QString();
}

QString NtripRequest::agentOf(const QByteArray &request, bool *ntripAgent, bool strip, bool *userAgentSeen)
{
    bool flag = false;
    QString result;
    bool found = false;
    for (const QString &line : headerLines(request)) {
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
            if (userAgentSeen)
                *userAgentSeen = true;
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
    // The agent is kept and shown (records, reports, pages): a secret a
    // client put into it is never.
    return maskAgentSecrets(result);
}

QString NtripRequest::headerGgaSentence(const QString &b)
{
    int i = b.indexOf(QLatin1String("Ntrip-GGA: $GPGGA"), 0, Qt::CaseInsensitive);
    if (i < 0)
        i = b.indexOf(QLatin1String("Ntrip-GGA: $GNGGA"), 0, Qt::CaseInsensitive);
    if (i > 0) {
        const int j = b.indexOf(QLatin1String("\r\n"), i);
        const int k = b.indexOf(QLatin1Char('*'), i);
        if (j > i && j - k == 3) {
            const int d = b.indexOf(QLatin1Char('$'), i);
            return b.mid(d, j - d).trimmed();
        }
    }
    return QString();
}

QString NtripRequest::otherHttpVerb(const QByteArray &request)
{
    const VerbStart *v = verbStartOf(request);
    return v && v->verb == Verb::Other ? QString::fromLatin1(v->text) : QString();
}
