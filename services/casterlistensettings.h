// The settings of the caster's eight listening ports in group "Caster-Client":
// listener 0 keeps its network keys unprefixed and its TLS keys under "0/",
// listener n keeps everything under "n/". Loading also checks the TLS files
// of secure listeners and turns off the auto-start of one whose files fail,
// or whose UseSecure reads neither true nor false: such a listener does not
// start (taken for plain it would serve in clear on the port meant for TLS).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

class QSettings;
struct CasterListenEntry;

struct ListenerSettings
{
    QString localIP;
    QString localPort;
    QString publicIP;
    QString publicPort;
    QString publicDNS;
    QString name;
    bool useIPmapping = false;
    int ipMapMode = 0;
    bool secure = false;
    // The stored UseSecure reads neither true nor false (a slip such as
    // "ture", or nothing after the "="): the listener does not start, is
    // held as secure, and `secureWritten` is written back as it was until the
    // operator decides.
    bool secureInDoubt = false;
    QVariant secureWritten;
    bool autoStart = false;
    QString certPath;
    QString keyPath;
    QByteArray keyPassphrase;
    // Why the listener does not start (plain text: its UseSecure or its
    // certificate or key); empty when it may start. Set by the TLS check.
    QString shutBecause;

    bool operator==(const ListenerSettings &o) const;
    // Hands the addresses, name, mapping and TLS file settings to the
    // running listener's entry (an empty name keeps the entry's; the start
    // switch and the loaded certificate and key stay as they are).
    void applyTo(CasterListenEntry &e) const;
};

class CasterListenSettings
{
public:
    static constexpr int kCount = 8;
    // Listeners 0 to 3 are started; the others are only kept in the file.
    static constexpr int kStartable = 4;
    using Listeners = std::array<ListenerSettings, kCount>;

    // `certFolder` ends in "/"; the default certificate and key lie in it.
    static QString defaultCertPath(const QString &certFolder);
    static QString defaultKeyPath(const QString &certFolder);

    // Fills all eight records. Problems with TLS files come back as console
    // texts (HTML) in `errors`.
    static void load(QSettings *settings, Listeners &listeners, const QString &certFolder,
                     QStringList *errors);
    // Writes the whole group and Misc/autoStartCaster; does not sync.
    static void save(QSettings *settings, const Listeners &listeners);

    // Loads the listener's certificate and key when it is secure; on a
    // failure, and for a UseSecure in doubt, appends the texts, clears its
    // auto-start and sets its `shutBecause`. True when fine.
    static bool checkTlsFiles(ListenerSettings &l, int index, QStringList *errors);
    // "Caster-2 on 127.0.0.1:2102 does not start: its ..." for each of the
    // first `count` listeners that does not start; for stderr and the start
    // line.
    static QStringList shutListeners(const Listeners &listeners, int count);
};
