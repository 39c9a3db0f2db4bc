// The record that names a stream or one end of a connection everywhere in the
// caster: its kind, the names it is asked for and listed under, its slot
// label, its network end, two sourcetable entries (working and published),
// flags, two positions and the account a connection logged in with.
//
// Operations that take a flag to choose an STR entry or a position block use
// the published entry and position 1 when it is true, the working entry and
// position 2 when it is false. STR setters with a "both" flag always write the
// working entry and, when the flag is true, the published entry too.
#pragma once

#include "model/llh.h"
#include "model/mountptposition.h"
#include "model/strrecord.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// The kinds of mount point, held as an int.
struct MountPtType
{
    enum : int {
        Unknown = 0,
        Relay = 1,
        PushIn = 2,
        PushOut = 3,
        RawTcp = 4,
        Serial = 5,
        Near = 6,
        Caster = 7,
        Client = 8,
        Customer = 9
    };
};

class MountPt : public QObject
{
    Q_OBJECT
public:
    explicit MountPt(QObject *parent = nullptr);
    ~MountPt() override;

    // Identity --------------------------------------------------------------
    void reset(bool full);
    // Copies the source into the target (this record when null). With keep the
    // target's published identifier, country, solution and misc survive where
    // the source has none.
    void copyFrom(const MountPt *source, MountPt *target = nullptr, bool keep = false);
    void assignFrom(const MountPt *source, MountPt *target = nullptr);
    bool matches(const MountPt *other, const MountPt *target = nullptr, bool slotAndLabel = true,
                 bool port = true, bool alias = true) const;
    bool isSameIdentity(const MountPt *other, const MountPt *target = nullptr) const;
    bool isSameConnection(const MountPt *other) const;
    void setIdentity(int type, int slotIndex, int baseNumber, int instance, const QString &ip, quint16 port,
                     const QString &mac, const QString &name, const QString &vName, const QString &alias,
                     const QString &user, const QString &password, const QString &serialPortName, bool hidden);
    // Reads "user:password@host:port/name"; false, and nothing changed, for a
    // text without those parts, an empty host or name, or a port outside 1-65535.
    bool parseConnectionText(const QString &text, bool resetFirst);
    void becomePushIn(int slotIndex);

    // Names and labels ------------------------------------------------------
    void setName(const QString &text);
    void setVName(const QString &text);
    void setAlias(const QString &text);
    QString name() const { return m_name; }
    QString vName() const { return m_vName; }
    QString alias() const { return m_alias; }
    bool hasAlias() const { return !m_alias.isEmpty(); }
    // The alias, else the V name, else the name; with the flag and an instance
    // above 0 followed by " [n]" ("[ns]" over TLS).
    QString displayName(bool withInstance = false) const;
    // Whether displayName() is `text`, without a copy of the name: the
    // fan-out asks it of every rover for every chunk.
    bool isDisplayedAs(const QString &text) const { return shownName() == text; }
    bool hasName(const QString &text, bool exact) const;
    bool findNameContaining(const QString &text, bool caseSensitive, QString *out) const;
    bool isValidName() const;
    static bool isValidNameText(const QString &text);
    // Markup quotes and brackets or control characters: a name with one is
    // never published, whoever proposes it.
    static bool hasUnsafeNameChar(const QString &text);
    void setType(int type);
    void setSlotIndex(int index);
    void setLabel(const QString &text) { m_label = text; }
    QString label() const { return m_label; }
    static QString labelFor(int type, int index);
    int type() const { return m_type; }
    int slotIndex() const { return m_slotIndex; }
    int instance() const { return m_instance; }
    void setInstance(int instance) { m_instance = instance; }
    bool isClient() const { return m_type == MountPtType::Client; }
    bool isPushIn() const { return m_type == MountPtType::PushIn; }
    bool isNear() const { return m_type == MountPtType::Near; }
    bool isWebCommand() const;
    QString webCommandName() const;

    // Network end and account ----------------------------------------------
    void setIpAddress(const QString &text);
    QString ipAddress() const { return m_ipAddress; }
    quint32 ipv4Number() const;
    void setMacAddress(const QString &text) { m_macAddress = text.toUpper(); }
    QString macAddress() const { return m_macAddress; }
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    void setSerialPortName(const QString &text) { m_serialPortName = text; }
    QString serialPortName() const { return m_serialPortName; }
    void setUserName(const QString &text) { m_user = text; }
    QString userName() const { return m_user; }
    void setPassword(const QString &text) { m_password = text; }
    QString password() const { return m_password; }
    // The password as every log line and report that shows this
    // connection's request gives it: masked, empty when none was sent.
    QString shownPassword() const;
    void setAccountName(const QString &text);
    QString accountName() const { return m_accountName; }
    void setAccountKey(const QString &text) { m_accountKey = text; }
    QString accountKey() const { return m_accountKey; }
    void setBaseNumber(int number) { m_baseNumber = number; }
    int baseNumber() const { return m_baseNumber; }

    // Flags ------------------------------------------------------------------
    bool isConsoleFiltered() const { return m_consoleFiltered; }
    void setConsoleFiltered(bool on) { m_consoleFiltered = on; }
    void toggleConsoleFiltered() { m_consoleFiltered = !m_consoleFiltered; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool on) { m_hidden = on; }
    bool isSecure() const { return m_secure; }
    void setSecure(bool on) { m_secure = on; }
    bool isRev2() const { return m_rev2; }
    void setRev2(bool on) { m_rev2 = on; }
    bool isAutoFill() const { return m_autoFill; }
    void setAutoFill(bool on) { m_autoFill = on; }
    bool isDerived() const { return m_derived; }
    void setDerived(bool on) { m_derived = on; }

    // Positions (true: block 1, false: block 2) -------------------------------
    void setPosition(bool first, double latitude, double longitude, double height, double reservedValue);
    void setLatitude(double value, bool first);
    void setLongitude(double value, bool first);
    void setHeight(double value, bool first);
    double latitude(bool first) const { return block(first).position.latitude; }
    double longitude(bool first) const { return block(first).position.longitude; }
    double height(bool first) const { return block(first).position.height; }
    LLH &llh(bool first) { return block(first).position; }
    const LLH &llh(bool first) const { return block(first).position; }
    MountPtPosition positionRecord(bool first) const { return block(first); }
    int positionSource(bool first) const { return block(first).sourceCode; }
    void setPositionSource(int value, bool first) { block(first).sourceCode = value; }
    bool hasPosition(bool first) const;
    void copyPosition(bool fromFirst, bool toFirst);
    void setPositionFromGga(const QString &gga, bool first);
    void setPositionFromStr(bool published);
    static bool isZeroPosition(const LLH &llh);
    static LLH makeLLH(double latitude, double longitude, double height);
    // Metres; 0 when either position is all zero.
    static double distanceBetween(const MountPtPosition &a, const MountPtPosition &b);
    static bool isLongitudeOutOfRange(double value);

    qint64 memoryUsed() const;

    // Text forms ---------------------------------------------------------------
    QString hostPortNameText() const;
    QString hostNameText(bool spaced) const;
    QString ipPortText(bool spaced) const;
    QString portText() const;
    // With hideCredentials, user and password show as "xx" (or empty when
    // blankOrCoded); without, the password is shown, or Base64-coded in
    // brackets when blankOrCoded. Console entries always hide them.
    QString connectionText(bool spaced, bool hideCredentials, bool useAlias, bool blankOrCoded) const;
    QString ipReportLink() const;
    QString slotLabel() const;
    QString userOrLabel() const;
    QString instanceText() const;
    QString namesText() const;
    QString typeName() const { return typeNameOf(m_type); }
    static QString typeNameOf(int type);
    QString directionArrow() const;
    void labelAndArrowName(QString *label, QString *name) const;
    QString baseNumberText() const;
    static QString latLongText(const LLH &llh);
    static QString llhHtml(const LLH &llh, bool longForm);
    QString positionText(bool first, int style) const;

    // STR accessors ------------------------------------------------------------
    QString strLine(bool published, bool cut) const;
    QString workingStrLine() const { return m_working->toStrLine(); }
    QString publishedStrLine() const { return m_published->toStrLine(); }
    QString strMountpoint(bool published) const { return entry(published).mountpoint(); }
    QString strIdentifier(bool published) const { return entry(published).foldedIdentifier(); }
    QString strFormat(bool published) const { return entry(published).format(); }
    QString strFormatDetails(bool published) const { return entry(published).formatDetails(); }
    QString strCarrier(bool published) const { return entry(published).carrier(); }
    QString strNavSystem(bool published) const { return entry(published).navSystem(); }
    QString strCountry(bool published) const { return entry(published).country(); }
    QString strNmea(bool published) const { return entry(published).nmea(); }
    QString strSolution(bool published) const { return entry(published).solution(); }
    QString strCompression(bool published) const { return entry(published).compression(); }
    QString strAuthentication(bool published) const { return entry(published).authentication(); }
    QString strFee(bool published) const { return entry(published).fee(); }
    QString strBitrate(bool published) const { return entry(published).bitrate(); }
    QString strMisc(bool published) const { return entry(published).misc(); }
    QString strLatOrLon(bool latitude, bool published) const { return entry(published).latOrLon(latitude); }
    LLH strPosition(bool published) const;
    bool isStrCountrySet(bool published) const { return entry(published).isCountrySet(); }
    bool hasStrCarrier(bool published) const { return entry(published).hasCarrier(); }
    bool isFormatDetailsPending(bool published) const;
    QString ntripStrForm(bool published) const { return entry(published).ntripStrForm(); }
    QString strColonForm(bool published) const { return entry(published).strColonForm(); }
    QJsonObject strJson(bool published) const { return entry(published).toJson(); }
    QString strHtml(bool published) const { return entry(published).toHtml(); }
    const StrRecord &strRecord(bool published) const { return entry(published); }

    void setStrLine(const QString &text, bool published);
    void setStrMountpoint(const QString &text, bool both);
    void setStrIdentifier(const QString &text, bool both);
    void setStrFormat(const QString &text, bool both);
    void setStrFormatDetails(const QString &text, bool both);
    void setStrCarrier(const QString &text, bool both);
    void setStrNavSystem(const QString &text, bool both);
    void setStrCountry(const QString &text, bool both);
    void setStrCompression(const QString &text, bool both);
    void setStrSolution(const QString &text, bool both);
    void setStrBitrate(const QString &text, bool both);
    void setStrLatLon(double latitude, double longitude, bool both);
    void setStrLatLonFromPosition(bool both);
    void setStrFee(bool fee, bool both);
    void setStrAuthentication(bool required, bool both);
    void setStrNmea(bool nmea, bool both);
    void setStrSolutionFlag(bool on, bool both);
    void setStrGenerator(bool both);
    void setStrMountpointFromAlias();
    void fillStrAccessDefaults(bool published);
    void syncStrEntries(bool toPublished);

    // Judging STR lines and message lists --------------------------------------
    bool hasFullStrLine(const QString &text = QString()) const;
    static bool isZeroPositionLine(const QString &text);
    static double latOrLonFromStrLine(bool latitude, const QString &text);
    static QString rtcm3VersionText(const QString &format, const QList<int> &messages);

private:
    MountPtPosition &block(bool first) { return first ? m_position1 : m_position2; }
    const MountPtPosition &block(bool first) const { return first ? m_position1 : m_position2; }
    // The alias, else the V name, else the name.
    const QString &shownName() const { return !m_alias.isEmpty() ? m_alias : (!m_vName.isEmpty() ? m_vName : m_name); }
    StrRecord &entry(bool published) { return published ? m_published.get() : m_working.get(); }
    const StrRecord &entry(bool published) const { return published ? m_published.get() : m_working.get(); }
    QString hostText() const;
    template <typename Setter> void writeStr(bool both, Setter set);

    QString m_name;
    QString m_vName;
    QString m_alias;
    QString m_label;
    QString m_user;
    QString m_password;
    QString m_ipAddress;
    QString m_macAddress;
    QString m_serialPortName;
    LazyStrRecord m_working;
    LazyStrRecord m_published;
    MountPtPosition m_position1;
    MountPtPosition m_position2;
    QString m_accountName;
    QString m_accountKey;
    // The small fields together, without padding between larger ones:
    // every connection holds a record of its own.
    int m_type = MountPtType::Unknown;
    int m_slotIndex = -1;
    int m_instance = 0;
    int m_baseNumber = 0;
    mutable quint32 m_ipv4Number = 0;
    quint16 m_port = 65535;
    bool m_consoleFiltered = false;
    bool m_hidden = false;
    bool m_secure = false;
    bool m_rev2 = false;
    bool m_autoFill = false;
    bool m_derived = false;
};
