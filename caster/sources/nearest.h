// A NEAR mount point: a name in the caster table behind which stands a pool
// of real base streams. A rover that connects to it and sends its position
// gets the data of the base that suits it best. The object keeps its own
// record, its settings (region, pool format, limits, content requirements,
// a station list with weights and offsets), the USED pool of admitted bases
// and the Not-USED pool of refused ones, its state, and a processor of the
// NEAR kind that counts its clients.
//
// Times come from the injected clock: the active time is a 64-bit sum of
// the periods the pool was in use plus the running one.
#pragma once

#include "caster/sources/nearestview.h"
#include "caster/slots/streamslot.h"
#include "model/mountpt.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

class CasterTableManagement;
class Console;
class ProcessStream;
class TheServer;

// The stream format pool members must carry.
enum NearPoolType {
    NearRtcm3 = 0, NearRtcm2, NearCmr, NearCmrPlus, NearCmrx, NearScmrx, NearMben, NearJps, NearHemi, NearLeica,
    NearNvs, NearSbf, NearTrimble, NearR17, NearR27, NearUblox, NearBinex, NearAny, NearAnyCmr
};

// The content pool members must carry (bit set).
enum NearContentFlags {
    NearGps = 1, NearGlonass = 2, NearGalileo = 4, NearBeiDou = 8, NearObservables = 16, NearEphemeris = 32,
    NearL2 = 64, NearSsr = 128, NearRtcm2Type9 = 256, NearRtcm2Type1819 = 512, NearPrivate = 1024
};

QString nearPoolTypeName(int poolType);
bool isRtcm3Format(const QString &formatField);
bool isRtcm2Format(const QString &formatField);

class Nearest : public QObject, public StreamSlot, public NearestView
{
    Q_OBJECT
public:
    // The longest baseline that may be set.
    static constexpr double kMaxBaseLineCap = 250000.0;
    // A freshly set-up stream is shown pending this long.
    static constexpr qint64 kPendingMs = 126000;
    // The USED pool's satellite re-test runs at most this often.
    static constexpr qint64 kRetestMs = 180000;
    // Members further apart than this make the pool centre meaningless.
    static constexpr double kSpanLimit = 999000.0;

    explicit Nearest(QObject *parent = nullptr);
    // The working copy the settings dialog edits: settings and record, no
    // pools, state, timers, counters or bindings.
    Nearest(const Nearest &other, QObject *parent);
    ~Nearest() override;

    void setUp(bool verbose, Console *console, int slotIndex, int baseNumber, TheServer *server, int poolType,
               const QString &name, double hysteresis);
    // Takes every stored value of the "Nearest" slot (defaults filled in):
    // what the start-up reader and a new stream do after set-up.
    void applyStoredValues(const QVariantMap &values);
    bool applySettings(bool active, bool useRegion, double latitude, double longitude, double radius,
                       double maxBaseLine, double hysteresis);

    void setActive(bool on);
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void clearPools();
    void emptyPools();
    void setName(const QString &name);
    void setUseRegion(bool on);
    // Adds the items "Name(weight%)" or "Name(offset m)" to the station lists.
    void setStationList(const QString &text);
    QString stationListText(QString separator) const;
    void buildCasterEntry(double latitude, double longitude);
    // The periodic state refresh: refills the pool and publishes the mount
    // point while it has bases.
    void checkPoolState();
    void clearStats();

    // Settings accessors ----------------------------------------------------
    void setState(int state) { m_state = state; }
    int getPoolType() const { return m_poolType; }
    void setPoolType(int type) { m_poolType = type; }
    int getContentTypes() const { return m_contentTypes; }
    void setContentTypes(int flags) { m_contentTypes = flags; }
    void setUseParse(bool on) { m_useParse = on; }
    bool getSendECEFmsg() const { return m_sendEcef; }
    void setSendECEFmsg(bool on) { m_sendEcef = on; }
    void setRegionCentre(double latitude, double longitude);
    MountPtPosition regionCentre() const { return m_regionCentre; }
    void setRegionRadius(double metres) { m_regionRadius = metres; }
    // Above the cap: stored as the cap, with a console note.
    void setMaxBaseLine(double metres);
    double getMaxSpan() const { return m_maxSpan; }
    void setMaxSpan(double metres) { m_maxSpan = metres; }
    void setHysteresis(double metres) { m_hysteresis = qMax(1.0, metres); }
    QString getRegionStr() const { return m_regionStr; }
    void setRegionStr(const QString &text) { m_regionStr = text; }
    int getMinGPS() const { return m_minGps; }
    int getMinGLO() const { return m_minGlo; }
    int getMinGAL() const { return m_minGal; }
    int getMinCompass() const { return m_minCompass; }
    void setMinGPS(int n) { m_minGps = n; }
    void setMinGLO(int n) { m_minGlo = n; }
    void setMinGAL(int n) { m_minGal = n; }
    void setMinCompass(int n) { m_minCompass = n; }
    bool getUseStationList() const { return m_useStationList; }
    void setUseStationList(bool on) { m_useStationList = on; }
    QStringList getStationNames() const { return m_stationNames; }
    QVector<double> getStationWeights() const { return m_stationWeights; }
    QVector<double> getStationOffsets() const { return m_stationOffsets; }
    int stationCount() const { return m_stationNames.size(); }
    void setStationNames(const QStringList &names) { m_stationNames = names; }
    void setStationWeights(const QVector<double> &weights) { m_stationWeights = weights; }
    void setStationOffsets(const QVector<double> &offsets) { m_stationOffsets = offsets; }
    void setVerboseRpts(bool on) { m_verboseRpts = on; }
    void setVerbose(bool on) { m_verbose = on; }
    QString getSlotLabel() const { return m_slotLabel; }
    QString getTaggedName() const { return m_taggedName; }
    ProcessStream *getProcessStream() const { return m_stream; }
    MountPt &mountPt() { return m_mp; }
    QStringList getUsedPoolNames() const { return m_used; }
    QStringList getNotUsedPoolNames() const { return m_notUsed; }
    MountPtPosition poolCentre() const { return m_poolCentre; }
    qint64 activeTimeMs() const { return poolUseTimeMs(); }
    int updateUserCount();
    int peakUsers() const { return m_peakUsers; }
    QString clientsText() const;
    qint64 memoryUsed() const;

    // Admission ---------------------------------------------------------------
    bool hasRequiredContent(ProcessStream *stream, QString *reason) const;
    void clearNotUsedPool() override { m_notUsed.clear(); }
    void retestUsedPool();
    void updatePoolCentre();

    // Texts --------------------------------------------------------------------
    QString stateText() const;
    QString upTimeText() const;
    QString upTimePercentText(bool withColour) const;
    QString statusMark(QString *suffix) const;
    QString slotSummaryLine();
    // The stream's entry of the streams summary page (a table row or a
    // line) appended to out; streamLink is the stream's report link. The
    // row's cells follow the page's columns: status, up time, content,
    // station count, location.
    void streamsSummaryEntry(QString *out, bool asTable, bool showPending, const QString &streamLink) const;
    QString stationDetailsHtml();
    QString poolContentsText(bool html) const;
    QString poolLogText() const;
    QString reportHtml(bool detailed, bool asTable);
    static QString strFormatName(int poolType);
    // The one reader of a station list item list: name, weight and offset
    // of each readable item, sorted by name, first entry of a name kept.
    struct Station
    {
        QString name;
        double weight = 1.0;
        double offset = 0.0;
    };
    static QVector<Station> parseStationList(const QString &text);
    // The one writer: "Name(150%)" or "Name(250m)" items, each followed by
    // the separator ("," when empty); an offset other than 0 is written.
    static QString formatStationList(const QStringList &names, const QVector<double> &weights,
                                     const QVector<double> &offsets, QString separator);

    // NearestView ---------------------------------------------------------------
    const MountPt *nearMountPt() const override { return &m_mp; }
    bool isActive() const override { return m_active; }
    int getState() const override { return m_state; }
    bool isInUsedPool(const QString &name) const override { return m_used.contains(name); }
    bool isInNotUsedPool(const QString &name) const override { return m_notUsed.contains(name); }
    void addToUsedPool(const QString &name) override;
    void addToNotUsedPool(const QString &name) override { m_notUsed.append(name); }
    void removeFromUsedPool(const QString &name) override;
    int getUsedPoolCount() const override { return m_used.size(); }
    int getNotUsedPoolCount() const override { return m_notUsed.size(); }
    bool getUseParse() const override { return m_useParse; }
    bool getVerboseReports() const override { return m_verboseRpts; }
    bool isSuitableBase(const QString &name, QString *reason) override;
    double getStationWeight(const QString &name) const override;
    double getStationOffset(const QString &name) const override;
    double getHysteresis() const override { return m_hysteresis; }
    double getMaxBaseLine() const override { return m_maxBaseLine; }
    bool getUseRegion() const override { return m_useRegion; }
    double getRegionRadius() const override { return m_regionRadius; }
    void pickNearestBase(const MountPt *rover, double *best, int *bestIndex, const NearBaseFilter &mayServe) override;
    QStringList usedPool() const override { return m_used; }
    QStringList notUsedPool() const override { return m_notUsed; }
    void removeFromNotUsedPool(const QString &name) override { m_notUsed.removeOne(name); }
    qint64 poolUseTimeMs() const override;
    bool isSpinUpOn() const override { return m_sendEcef; }
    void beginPoolPass() override { ++m_passDepth; }
    void endPoolPass() override;

    // StreamSlot ----------------------------------------------------------------
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Near; }
    MountPt *slotMountPt() override { return &m_mp; }
    ProcessStreamView *processStream() const override;
    NearestView *nearView() override { return this; }
    int currentClients() const override { return m_currentUsers; }
    QList<QPair<QString, QVariant>> settingsValues() const override;

signals:
    void message(const QString &text);

private:
    void setDefaults();
    void log(const QString &text, int level, int type = 0) const;
    void writeLog(const QString &html) const;
    void refreshNames(const QString &name);
    CasterTableManagement *table() const;
    qint64 nowMs() const;
    QDateTime nowUtc() const;
    // Closes the running period of the active timer into the sum.
    void closeActivePeriod();
    void restartActiveTimer() { m_activeStartMs = nowMs(); }
    double lookupWeight(const QString &name) const;
    void poolChanged();

    MountPt m_mp;
    bool m_enabled = true;
    bool m_active = false;
    int m_state = 0;
    bool m_useParse = true;
    bool m_sendEcef = true;
    bool m_useRegion = false;
    MountPtPosition m_regionCentre;
    double m_regionRadius = 100000;
    double m_maxBaseLine = 60000;
    double m_maxSpan = 999000;
    double m_hysteresis = 2000;
    MountPtPosition m_poolCentre;
    int m_poolType = 0;
    int m_contentTypes = 81;
    QString m_regionStr;
    int m_minGps = 6, m_minGlo = 3, m_minGal = 3, m_minCompass = 3;
    bool m_useStationList = false;
    QStringList m_stationNames;
    QVector<double> m_stationWeights;
    QVector<double> m_stationOffsets;
    qint64 m_counters[3] = {0, 0, 0};
    int m_currentUsers = 0;
    int m_peakUsers = 0;
    ProcessStream *m_stream = nullptr;
    // Monotonic start of the running active period; -1 while none runs.
    qint64 m_activeStartMs = -1;
    qint64 m_activeSumMs = 0;
    QDateTime m_created;
    QStringList m_notUsed;
    QStringList m_used;
    bool m_verbose = false;
    Console *m_console = nullptr;
    QPointer<TheServer> m_server;
    QString m_slotLabel;
    QString m_taggedName;
    bool m_verboseRpts = false;
    // Monotonic time the pending state ends.
    qint64 m_pendingUntilMs = 0;
    qint64 m_retestStartMs = 0;
    QString m_spanText;
    // Inside an admission pass the pool centre waits for its end.
    int m_passDepth = 0;
    bool m_centreDue = false;
};

// The NEAR part of the server's five-second housekeeping: while the caster
// has run 126 s or less every NEAR stream that is not off shows as pending;
// after that each refreshes its state, pool and caster table entry.
void refreshNearStates(TheServer &server);
