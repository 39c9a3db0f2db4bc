/*
 * Turns a numeric socket error into one line of English text that starts with the number itself. A
 * switch picks a fixed string, the caller's flag can swap the wording for one code, and number and
 * string are then joined. No state is kept, so the result depends on the two arguments alone.
 */
#include "foundation/socketerrortext.h"

QString socketErrorText(int code, bool secureWanted)
{
    // Points at string literals, which live for the whole run; every branch below sets it, so it
    // is not null when the text is built.
    const char *why = nullptr;
    // The cases are the enum's plain values, so a wrong number here would compile and pair a code
    // with another error's text.
    switch (code) {
    case 0: why = "The connection was refused by the peer (or timed out)."; break;
    // The one code where secureWanted matters; for the others the flag changes nothing.
    case 1:
        why = secureWanted
            ? "The remote host closed the connection. Wanted a secure connection but was denied."
            : "The remote host closed the connection. Note that the client socket (i.e., this socket) will be closed after the remote close notification has been sent.";
        break;
    case 2: why = "The host address was not found."; break;
    case 3: why = "The socket operation failed because the application lacked the required privileges."; break;
    case 4: why = "The local system ran out of resources (e.g., too many sockets)."; break;
    case 5: why = "The socket operation timed out."; break;
    case 6: why = "The datagram was larger than the operating system's limit."; break;
    case 7: why = "An error occurred with the network (e.g., perhaps the network cable was accidentally un-plugged)."; break;
    case 8: why = "The address specified to in bind() is already in use and was set to be exclusive."; break;
    case 9: why = "The address specified to bind() does not belong to the host."; break;
    case 10: why = "The requested socket operation is not supported by the local operating system (e.g., lack of IPv6 support)."; break;
    case 11: why = "Used by Abstract Engine only, The last operation attempted has not finished yet (still in progress in the background)."; break;
    case 12: why = "The socket is using a proxy, and the proxy requires authentication."; break;
    case 13: why = "The TLS/SSL handshake failed, so the connection was closed."; break;
    case 14: why = "Could not contact the proxy server because the connection to that server was denied."; break;
    case 15: why = "The connection to the proxy server was closed unexpectedly (before the connection to the final peer was established)."; break;
    case 16: why = "The connection to the proxy server timed out or the proxy server stopped responding in the authentication phase."; break;
    case 17: why = "The proxy address set with setProxy() (or the application proxy) was not found."; break;
    case 18: why = "The connection negotiation with the proxy server failed, because the response from the proxy server could not be understood."; break;
    case 19: why = "An operation was attempted while the socket was in a state that did not permit it."; break;
    case 20: why = "The SSL library being used reported an internal error. This is probably the result of a bad installation or misconfiguration of the library."; break;
    case 21: why = "Invalid data (certificate, key, cypher, etc.) was provided and its use resulted in an error in the SSL library."; break;
    case 22: why = "A temporary error occurred (e.g., operation would block and socket is non-blocking)."; break;
    case -1: why = "An unidentified error occurred."; break;
    // Catches numbers outside -1 to 22: 99 gives "99, The Error type is unknown".
    default: why = "The Error type is unknown"; break;
    }
    // QLatin1String takes each byte as one character, so texts added above must stay plain ASCII
    // or Latin-1. Code 2 gives "2, The host address was not found."
    return QStringLiteral("%1, %2").arg(code).arg(QLatin1String(why));
}
