#include "foundation/tlsversion.h"

#include <QSslSocket>

#include <cerrno>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The name Qt itself loads for the major version it was built against: the
// library found must be the one a TLS listener would use.
QByteArray cryptoLibraryName(long buildVersion)
{
    const int major = int((buildVersion >> 28) & 0xF);
    return major >= 3 ? "libcrypto.so." + QByteArray::number(major) : QByteArray("libcrypto.so.1.1");
}

// OpenSSL_version(OPENSSL_VERSION) of the crypto library, the same text Qt
// reports; empty when Qt was built without TLS or the library cannot be
// loaded.
QByteArray loadedVersion(long built)
{
    if (built == 0)
        return QByteArray();
    // Only the crypto library: it holds the version, and the TLS library is
    // left for a TLS listener to load.
    void *crypto = dlopen(cryptoLibraryName(built).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!crypto)
        return QByteArray();
    QByteArray text;
    using VersionFn = const char *(*)(int);
    if (auto version = reinterpret_cast<VersionFn>(dlsym(crypto, "OpenSSL_version"))) {
        if (const char *v = version(0))
            text = QByteArray(v);
    }
    dlclose(crypto);
    return text;
}

bool g_probed = false;
QByteArray g_probedText;

} // namespace

void probeTlsLibraryVersion()
{
    const long built = QSslSocket::sslLibraryBuildVersionNumber();
    if (built == 0) {
        g_probed = true;
        return;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        const QByteArray text = loadedVersion(built);
        const char *at = text.constData();
        qsizetype left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], at, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            at += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray text;
    char buffer[256];
    bool complete = false;
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            complete = true;
            break;
        }
        text.append(buffer, int(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that did not end as planned leaves the question to the
    // process itself.
    if (complete && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        g_probed = true;
        g_probedText = text;
    }
}

QString tlsLibraryVersionText()
{
    if (g_probed)
        return QString::fromLatin1(g_probedText);
    return QString::fromLatin1(loadedVersion(QSslSocket::sslLibraryBuildVersionNumber()));
}
