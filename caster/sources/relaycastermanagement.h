// The text form of a remote caster connection and the saved relay
// configurations.
//
// The mount point detail text is one line: user ":[" Base64 password "]@"
// host ":" port "/" remote mount point, nothing escaped (the remote mount
// point may itself hold "/"). The password's UTF-8 bytes are encoded; a
// reader takes the decoded bytes as UTF-8 when they are valid UTF-8 and as
// Latin-1 otherwise, so files written by older releases (Latin-1 bytes) still
// read back. A password without the brackets is taken as it stands.
//
// Because the parts are pasted into a request, a text whose host, port or
// mount point holds a control character or a blank, or whose user or
// password holds a control character, is rejected like one without "@".
//
// RelayCasterManagement holds the named configurations of the settings
// group "RelayCasterConfig", in the order the settings list them. A group
// under a reserved name, or one without host, mount point and a port of at
// least 10, is skipped with a console entry and left in the file as it is;
// so is one whose "useSSL" reads neither on nor off.
#pragma once

#include "caster/connection/casterconnectiondetails.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class Console;

// The parts of a mount point detail text; ok is false for a rejected text.
struct DetailTextParts
{
    bool ok = false;
    bool hasCredentials = false;
    QString user, password, host, mountPt;
    quint16 port = 0;
};
DetailTextParts parseDetailText(const QString &text);

// Whether a stored "useSSL" value is there and reads neither on nor off (a
// slip such as "ture", or nothing after the "="). Read as off, it would send
// the slot's credentials in clear: such a slot does not connect at all.
bool tlsSwitchInDoubt(const QVariant &stored);

// Fills the record from the detail text and, for a slot index of 0 or more,
// from that slot's keys in the settings group "Relay". A rejected text
// changes nothing but the configuration name.
void readConnectionDetails(int slotIndex, const QString &configurationName, const QString &detailText,
                           CasterConnectionDetails *record, bool clearFirst);
// The same with the slot's keys given as values (every key of a relay slot,
// defaults filled in), as the slot loader reads them.
void readConnectionDetails(const QVariantMap &slotValues, const QString &detailText, CasterConnectionDetails *record,
                           bool clearFirst);

class RelayCasterManagement : public QObject
{
    Q_OBJECT
public:
    // Loads the saved configurations; skipped ones are told to the console.
    explicit RelayCasterManagement(QObject *parent = nullptr, Console *console = nullptr);

    static QString detailText(const CasterConnectionDetails &record);
    static bool isReservedName(const QString &name);

    void loadConfigurations();
    QList<CasterConnectionDetails> &reloadConfigurations();
    void addConfiguration(const CasterConnectionDetails &record) { configurations.append(record); }
    void replaceConfiguration(int index, const CasterConnectionDetails &record) { configurations[index] = record; }
    // Writes every listed configuration and synchronises the file once;
    // false when the file could not be written.
    bool saveConfigurations();

    QList<CasterConnectionDetails> configurations;

private:
    Console *m_console = nullptr;
};
