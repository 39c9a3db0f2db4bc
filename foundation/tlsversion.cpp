#include "foundation/tlsversion.h"

#include <QSslSocket>

#include <dlfcn.h>

namespace {

// The names Qt itself loads for the major version it was built against:
// the libraries found must be the ones a TLS listener would use.
QByteArray libraryName(const char *stem, long buildVersion)
{
    const int major = int((buildVersion >> 28) & 0xF);
    if (major >= 3)
        return QByteArray(stem) + ".so." + QByteArray::number(major);
    return QByteArray(stem) + ".so.1.1";
}

} // namespace

QString tlsLibraryVersionText()
{
    const long built = QSslSocket::sslLibraryBuildVersionNumber();
    if (built == 0)
        return QString();
    // Only the crypto library: it holds the version, and it stays mapped
    // once loaded, so the TLS library is left for a TLS listener to load.
    void *crypto = dlopen(libraryName("libcrypto", built).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!crypto)
        return QString();
    QString text;
    using VersionFn = const char *(*)(int);
    // OpenSSL_version(OPENSSL_VERSION), the same text Qt reports.
    if (auto version = reinterpret_cast<VersionFn>(dlsym(crypto, "OpenSSL_version"))) {
        if (const char *v = version(0))
            text = QString::fromLatin1(v);
    }
    dlclose(crypto);
    return text;
}
