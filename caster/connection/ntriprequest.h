// One request of a peer as the caster reads it, parsed once from the bytes
// collected on a connection: the request line (verb, target and mount point,
// query), the header block (NTRIP revision, Basic credentials, agents, a GGA
// sentence in the "Ntrip-GGA:" header) and the size limits of the intake.
//
// Matching is as loose as the peers in the field need: the verb is a prefix
// of the text, header names and the "Basic" scheme word match in any case,
// and only the lines of the header block (up to the first empty line) count.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class NtripRequest
{
public:
    // Largest request header block taken from a peer.
    static constexpr int kMaxHeaderBytes = 16 * 1024;
    // A "VESK#" device line is translated into a request below this size.
    static constexpr int kMaxDeviceLineBytes = 3500;

    enum class Verb { None, Get, Source, Post, Head, Other, DeviceLine };

    NtripRequest() = default;
    // Parses what a peer sent; a request that is not complete yet (see
    // isComplete) gives what its first bytes hold.
    static NtripRequest parse(const QByteArray &text);

    // Collected bytes: the size of the header block with its empty line, or
    // -1 while it is incomplete.
    static int headerBlockSize(const QByteArray &buffer);
    // The collected bytes exceed the header bound: the whole buffer while the
    // block is incomplete, else the block (a body after it does not count).
    static bool isOversize(const QByteArray &buffer);
    // The text starts like any request the caster takes (also a device line).
    static bool startsWithRequest(const QByteArray &buffer);
    // Why the bytes a peer sent first can never become a request the caster
    // takes: they start with no verb it knows (in its case), a line of the
    // header block ends in a bare line feed or a bare carriage return, or a
    // whole GET names no HTTP version. Empty while they still may, or do. NMEA lines ("$...") are a
    // device's data, not a request, and never count as malformed.
    static QString malformation(const QByteArray &buffer);

    const QByteArray &text() const { return m_text; }
    bool isComplete() const { return m_complete; }
    Verb verb() const { return m_verb; }
    // The verb as sent ("GET", "DELETE", ...); empty for None and DeviceLine.
    QString verbText() const { return m_verbText; }
    QString requestLine() const { return m_requestLine; }
    // The words of the request line.
    QStringList words() const { return m_words; }
    // The mount point the request line names, slashes removed: the second
    // word of GET, POST and HEAD; of SOURCE the word that follows its
    // password (sourceLineParts), when it has one.
    QString mountName() const { return m_mountName; }
    // What follows the first '?' of the target, up to the blank.
    QString query() const { return m_query; }
    // The text mentions HTTP anywhere (a GET without it is no request).
    bool mentionsHttp() const { return m_mentionsHttp; }
    // 2 when an "Ntrip-Version" header says Ntrip/2, else 1.
    bool isNtrip2() const { return m_ntrip2; }

    // The token of the first "Authorization: Basic" header.
    bool hasBasicToken() const { return m_hasBasicToken; }
    QByteArray basicToken() const { return m_basicToken; }
    // SOURCE's password: every word between the verb and the mount point
    // (sourceLineParts); "(empty)" for the "SOURCE  /name" form; empty when
    // the line is ill-formed.
    QString sourcePassword() const { return m_sourcePassword; }

    // The agent header (Source-Agent or User-Agent, whichever comes first) as
    // sent; empty when none.
    QString agentHeaderValue() const { return m_agentValue; }
    QString veskAgent() const { return m_veskAgent; }
    // The sentence of an "Ntrip-GGA:" header that carries a checksum; empty
    // when none.
    QString ggaHeaderSentence() const { return m_gga; }

    // The header lines of the block, name and value trimmed, in order.
    const QList<QPair<QString, QString>> &headers() const { return m_headers; }
    // The first value of the header (name in any case); empty when absent.
    QString header(const QString &name) const;

    // Helpers over raw text, for the texts that are not the current request.
    static bool requestedNtrip2(const QByteArray &request);
    static bool basicAuthToken(const QByteArray &request, QByteArray *token);
    static QString veskAgentOf(const QByteArray &request);
    // The agent a request names (see agentHeaderValue), its secrets masked;
    // "NONE" when a non-empty request names none or the value is a request
    // or "Host" line.
    // ntripAgent: the agent says NTRIP; strip removes that word.
    static QString agentOf(const QByteArray &request, bool *ntripAgent, bool strip, bool *userAgentSeen);
    static QString headerGgaSentence(const QString &text);
    // "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE" or "PATCH" the text
    // starts with; empty otherwise.
    static QString otherHttpVerb(const QByteArray &request);

private:
    QByteArray m_text;
    bool m_complete = false;
    Verb m_verb = Verb::None;
    QString m_verbText;
    QString m_requestLine;
    QStringList m_words;
    QString m_mountName;
    QString m_query;
    bool m_mentionsHttp = false;
    bool m_ntrip2 = false;
    bool m_hasBasicToken = false;
    QByteArray m_basicToken;
    QString m_sourcePassword;
    QString m_agentValue;
    QString m_veskAgent;
    QString m_gga;
    QList<QPair<QString, QString>> m_headers;
};
