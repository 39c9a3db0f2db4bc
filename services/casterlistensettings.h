// The settings of the caster's eight listening ports in group "Caster-Client":
// listener 0 keeps its network keys unprefixed and its TLS keys under "0/",
// listener n keeps everything under "n/". Loading also checks the TLS files
// of secure listeners and turns off the auto-start of one whose files fail.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    bool autoStart = false;
    QString certPath;
    QString keyPath;
    QByteArray keyPassphrase;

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
    // failure appends the texts and clears its auto-start. True when fine.
    static bool checkTlsFiles(ListenerSettings &l, int index, QStringList *errors);
};
