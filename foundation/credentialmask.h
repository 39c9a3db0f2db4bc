// Masks secrets in request texts before they reach a console entry, a report,
// an e-mail, a file or a peer note: the value after the scheme word of an
// "Authorization:" line (any case), the password of a "SOURCE" line (any
// case, also after blanks; every word before its mount point), the
// credentials of a "VESK#...^Basic^..." line, every value of a "Cookie:"
// or "Set-Cookie:" line and the value of a "VESK-PushOut-Mark:" line become
// "****"; so do what an address or a query carries
// (maskQuerySecrets) and the secret pairs of an agent header ("User-Agent:",
// "Source-Agent:", read as maskAgentSecrets reads an agent). In a first line
// that is no header (a request line, "GET /MP/pw=... HTTP/1.0", "GARBAGE
// pw=..."), a pair also starts after a '/' or a blank. A header value folded onto further lines (a line end
// and a blank or tab) is hidden on all of them. Mask a request before its
// control bytes are made visible: the value of a header whose line ends are
// shown as text runs to the end. The text of every live secret the caster
// holds (LiveSecrets: its web session tokens) becomes "****" wherever it
// stands, in what every function here masks.
#pragma once

#include <QString>

// How a text is read for secrets. Plain: as a peer sent it, where a value
// runs to the next "&", blank or line end, whatever else it holds (the
// caster reads it so). Html: markup ('<', '>', '"', a tab) ends it as well;
// escaped characters ("&lt;", "&quot;", ...) belong to it.
enum class SecretText { Plain, Html };

QString maskCredentials(const QString &text);

// The same for a part of a request that follows `before` (what the peer sent
// earlier): a secret cut by the split, or a value folded onto the part's
// first line, is masked as in the whole request. Only `text` is returned.
QString maskCredentialsAfter(const QString &before, const QString &text);

// An agent as a peer sent it (a header's value), masked as maskCredentials
// masks it, and the value of every "name=value" pair whose name is a
// secret's wherever the pair stands: at the start, after a blank, a comma or
// any other character that is no part of a name ("NTRIP x pw=****",
// "NTRIP a,pw=****,b"). The whole name may be followed by blanks or quotes
// and ':' instead of '=' ("tk:****", "pw = ****", "\"pw\":\"****\""). The
// value runs to the next blank, comma, semicolon, bracket or quote; a quoted
// value runs to its closing quote ("pw=\"****\"" of "pw=\"two words\"").
// The password of a word "user:password@..." becomes "****" too
// ("rover1:****@host").
QString maskAgentSecrets(const QString &agent);

// The one rule for which parameter names carry a secret whose value is never
// shown: "tk" (a web session token), "pw", "nonce", and any name holding
// "pass", "pwd", "token", "key", "secret" or "auth" (any case). The name is
// read decoded ("+" a blank, "%XX" the byte) until it no longer changes, so
// "t%6B", "t%256B" and "%2Btk" are "tk". The masker and the pages that pass
// parameters on both ask it.
bool isSecretParameterName(const QString &name);

// The password of an address's "user:password@" (after any slash, and at
// the start of the text: a request's target kept without its slash; its ':'
// and '@' also percent-encoded, "rover1%3APW%40MP") and the values of secret
// parameters (isSecretParameterName) become "****", wherever a "name=value"
// pair starts: after "?", "&", "&amp;" or ";", each also percent-encoded once
// or more ("%3F", "%26", "%253B"), after a '#' ("GMSD7#pw=****"), and at the
// start of the text or of a line
// (a posted form body "tk=...&pw=..."); its "=" may be encoded as well
// ("Tk%3D...", "MP%3Fpw%3D..."). Any other text stays as it is.
QString maskQuerySecrets(const QString &text, SecretText kind = SecretText::Plain);

// The words of a "SOURCE" line after its verb, text[from, to), as the caster
// reads them and the masker hides them. Words are parted by blanks and tabs.
// The mount point is the last word that starts with '/', or, when none
// does, the second of exactly two words ("SOURCE pw MP"); every word before
// it is the password, with the blanks and tabs between them ("SOURCE Push
// Blank SEC4 /X" pushes X with the password "Push Blank SEC4"). Without a
// mount point every word is the password ("SOURCE Push Blank SEC4" names
// none), unless the one word starts with '/'. Positions are indexes into `text`, -1
// where there is no such part.
struct SourceLineParts
{
    int passwordFrom = -1;
    int passwordTo = -1;
    int mountFrom = -1;
    int mountTo = -1;
};
SourceLineParts sourceLineParts(const QString &text, int from, int to);

// How a secret shows in a log line or report: "****" when there is one,
// empty when there is none.
QString maskedSecret(const QString &secret);
