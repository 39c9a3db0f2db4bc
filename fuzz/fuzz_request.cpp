// A peer's request as a connection collects it: the bytes arrive in reads of
// any size, each read is appended to what came before, line ends before the
// request are dropped, the bound on the header block is checked, the whole
// buffer is judged for a malformed request (and shown masked, as the refusal
// logs it), and once the block is complete (or a device line has its line
// end) the request is parsed and its credentials, agent, GGA header and verb
// are read the way the admissions read them.
#include "fuzzsupport.h"

#include "caster/connection/ntriprequest.h"
#include "foundation/credentialmask.h"
#include "foundation/encoding.h"

#include <cstdlib>

namespace {

void readRequest(const NtripRequest &r)
{
    // What the admissions and the logs take from a complete request.
    if (r.hasBasicToken()) {
        QString user, password;
        decodeBasicAuth(r.basicToken(), &user, &password, true, true);
        decodeBasicAuth(r.basicToken(), &user, &password, false, false);
    }
    bool ntripAgent = false, userAgent = false;
    NtripRequest::agentOf(r.text(), &ntripAgent, true, &userAgent);
    NtripRequest::agentOf(r.text(), &ntripAgent, false, &userAgent);
    // The intake's agent and verb checks are these two, called on the block.
    NtripRequest::veskAgentOf(r.text());
    NtripRequest::otherHttpVerb(r.text());
    r.header(QStringLiteral("Transfer-Encoding"));
    r.header(QStringLiteral("Content-Length"));
    r.header(QStringLiteral("Host"));
    maskCredentials(r.requestLine());
    maskCredentials(QString::fromLatin1(r.text()));
    // The parse depends on the text alone.
    const NtripRequest again = NtripRequest::parse(r.text());
    if (again.mountName() != r.mountName() || again.verb() != r.verb() || again.basicToken() != r.basicToken()
        || again.ggaHeaderSentence() != r.ggaHeaderSentence())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer;
    for (const QByteArray &read : fuzz::splitReads(data, size)) {
        // Each read as the intake shows it, masked in the light of the rest.
        maskCredentialsAfter(QString::fromLatin1(buffer), QString::fromLatin1(read));
        buffer += read;
        int from = 0;
        while (buffer.mid(from, 2) == "\r\n")
            from += 2;
        buffer.remove(0, from);
        if (NtripRequest::isOversize(buffer))
            return 0; // the connection is dropped
        // Judged after every read until a request is taken, on all that came.
        if (!NtripRequest::malformation(buffer).isEmpty()) {
            maskCredentials(QString::fromLatin1(buffer));
            return 0; // refused and closed
        }
        const int eol = buffer.indexOf("\r\n");
        if (eol < 0)
            continue;
        const NtripRequest request = NtripRequest::parse(buffer);
        if (request.isComplete() != (NtripRequest::headerBlockSize(buffer) >= 0))
            abort();
        if (request.verb() != NtripRequest::Verb::DeviceLine && !request.isComplete())
            continue;
        readRequest(request);
        return 0;
    }
    return 0;
}
