// The store of all push-in reservations: the records, the master password for
// servers without a reservation, the admission of a connecting NTRIP server
// and the reservations file (load with its take-over of the older settings
// layout and its repairs, and the full, changed-only and single saves).
//
// One object, owned by the caster server. Everything runs on the GUI thread.
// The mutex (not recursive) serialises walks over the list: the load, the
// saves, and outside callers through lock()/unlock(). Lookups, changes and
// the admission do not take it. Record indexes are list positions and stay
// in insertion order; the file stores records under those positions.
#pragma once

#include "caster/pushin/pushinreservation.h"
#include "caster/pushin/reservationcrosschecks.h"
#include "caster/pushin/reservationtexts.h"

struct IniFileText;

#include <QHash>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class AppSettings;
class Console;
class PushedInBoundData;
class PushInHost;
class ResSettings;
struct AdmissionDoubt;
class ReservationWebHost;

// What the admission hands back besides its verdict.
struct PushInMatch
{
    // A reservation has the name (as mount point or alternative name).
    bool reserved = false;
    // A stream is listed under the name now; set only for a reserved name.
    bool inCasterTable = false;
    bool hidden = false;
    bool useRev2 = false;
    bool useSSL = false;
    // The request was a POST: answer in NTRIP 2.
    bool answerRev2 = false;
    // Reserved and listed: the older streams of the name make way.
    bool replaceExisting = false;
    // Owner realm of the new stream; "CA000000" for the master password.
    QString owner;
    // Base number of the new stream, nine digits when newly handed out.
    QString baseNum;
    QString altName;
};

class PushedInReservations : public QObject
{
    Q_OBJECT
public:
    // The master password that servers without a reservation send, unless the
    // operator sets another (or none) as "password" of group "Pushed".
    static const QString kBuiltInMasterPassword;
    static const QString kNoOwner; // "CA000000"

    explicit PushedInReservations(QObject *parent = nullptr);
    ~PushedInReservations() override;

    // The configured master password: the setting, the built-in one when the
    // key is absent; a present empty value means none.
    static QString masterPasswordSetting(AppSettings *settings);

    // The file and the older settings to use instead of the process-wide
    // ones; call before init. Not owned.
    void setFiles(ResSettings *file, AppSettings *oldSettings);

    // Keeps the server's console and tags, the master password (taken as it
    // is; empty admits nobody without a reservation), loads the file.
    void init(bool verbose, Console *console, PushInHost *host, const QString &masterPassword);
    void setMasterPassword(const QString &password) { m_masterPassword = password; }
    QString masterPassword() const { return m_masterPassword; }
    // Why the master password lets nothing in for this run (the file does
    // not give a reservation's name with certainty); empty when it may.
    QString masterClosedBecause() const { return m_masterClosedBecause; }
    // Why a left-out reservation (removed, marked damaged, cut) holds the
    // name, or the file gives no name with certainty; empty when neither.
    QString leftOutHolds(const QString &name) const;
    void setVerbose(bool on) { m_verbose = on; }
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    QString fileName() const;
    // "Never used": the present UTC time less 200 years, from init on.
    QDateTime sentinelTime() const { return m_sentinel; }

    // By index --------------------------------------------------------------------
    int getCount() const { return m_list.size(); }
    // A copy of record i; an empty record outside the list.
    PushInReservation reservationAt(int i) const;
    // References without a range check; the index must be valid.
    QString &casterEntryAt(int i) { return m_list[i].casterEntry; }
    QString &ipAddressAt(int i) { return m_list[i].ipAddress; }
    bool &hiddenAt(int i) { return m_list[i].hidden; }
    bool &useRev2At(int i) { return m_list[i].useRev2; }
    QString &noteAt(int i) { return m_list[i].note; }
    QString &passwordRefAt(int i) { return m_list[i].password; }
    bool &wklyRptAt(int i) { return m_list[i].wklyRpt; }
    QString &userNameRefAt(int i) { return m_list[i].userName; }
    QString passwordAt(int i) const;
    QString userNameAt(int i) const;
    bool isRev2At(int i) const;
    QString altMountPtAt(int i) const;

    // By name ------------------------------------------------------------------------
    // First record with the name as mount point or alternative name; -1 when none.
    int indexOfNameOrAlt(const QString &name) const;
    // The text cleaned as a list item text (check mark, "[H]", "[S]" and the
    // parenthesised counts removed), matched against mount points only.
    int indexOfMountPt(const QString &text) const;
    bool containsListText(const QString &text) const;
    // Whether no other record holds the name (see nameHolder).
    bool isNameFree(const QString &name, int exceptIndex) const;
    // Who holds `name` as a mount point or alternative name: empty when it
    // is free, else a text naming the holder, a reservation in use (the
    // one at exceptIndex aside) or one left out. Every door that gives a
    // reservation a name (web form, window, other records) asks here: a
    // reservation left out keeps its names until the operator deletes or
    // mends it.
    QString nameHolder(const QString &name, int exceptIndex = -1) const;
    // The reservations left out because another one holds their name, as
    // "[damaged-N] NAME", for the start line.
    QStringList heldNamesLeftOut() const;
    QString getCasterEntry(const QString &name) const;
    bool isHidden(const QString &name) const;
    bool isRev2For(const QString &name) const;
    QString userNameFor(const QString &name) const;
    QString passwordFor(const QString &name) const;
    // The allowed address when only one may connect; else empty.
    QString singleIpFor(const QString &name) const;
    bool checkPassword(const QString &name, const QString &password) const;
    int getUseCount(const QString &text) const;
    int connectedCount() const;

    // Changes --------------------------------------------------------------------------
    // Appends the record (address padded, an invalid last use made "never
    // used", not dirty) and returns false; when its mount point already names a
    // record, adds the session and use counts to that one and returns true.
    bool addReservation(const PushInReservation &record);
    // Replaces the fields the operator edits (all but the base number, the use
    // record, the send-during-analysis switch and the dirty mark); nothing
    // for an index outside the list (the list row tag is not needed). Does
    // not save.
    void updateReservation(int index, int tag, const PushInReservation &fields);
    // A push-in on the reservation began (counted) or ended.
    void recordUse(const QString &name, bool counted, bool hidden, const QString &ipPortText);
    void setOwner(int index, const QString &contact);
    // The record's base number, a new one from the server when it has none.
    qint64 ensureBaseNumberAt(int index);
    QString baseNumberTextAt(int index);
    QString ownerRealmAt(int index) const;

    // Admission ---------------------------------------------------------------------------
    // May the server push in under mountPt? ipText is the peer address padded;
    // userRequired is set for a POST. See PushInMatch for the other results.
    bool matchPushIn(const QString &userName, const QString &password, const QString &mountPt,
                     const QString &ipText, bool userRequired, int listenerIndex, PushInMatch *result);

    // Texts and lists (see ReservationTexts) --------------------------------------------------
    QString listItemText(const QString &name) const { return ReservationTexts(*this).listItemText(name); }
    QStringList nameList(bool withArrow, bool includeAlt, bool joinAlt) const
    {
        return ReservationTexts(*this).nameList(withArrow, includeAlt, joinAlt);
    }
    QStringList ownerList() const { return ReservationTexts(*this).ownerList(); }

    // Cross-checks for the account report (see ReservationCrossChecks).
    QStringList namesWithOwnerPrefix(const QString &owner, int exceptIndex) const
    {
        return ReservationCrossChecks(*this).namesWithOwnerPrefix(owner, exceptIndex);
    }
    QStringList namesSharingNameParts(const QString &name, int exceptIndex) const
    {
        return ReservationCrossChecks(*this).namesSharingNameParts(name, exceptIndex);
    }
    QStringList namesWithPasswordLike(const QString &text, const QString &name, int exceptIndex) const
    {
        return ReservationCrossChecks(*this).namesWithPasswordLike(text, name, exceptIndex);
    }
    QStringList namesWithContact(const QString &label, int exceptIndex, int *domainCount = nullptr) const
    {
        return ReservationCrossChecks(*this).namesWithContact(label, exceptIndex, domainCount);
    }
    QStringList ownerRealmLines(const QString &words, const QString &realm, int exceptIndex) const
    {
        return ReservationCrossChecks(*this).ownerRealmLines(words, realm, exceptIndex);
    }
    QStringList namesWithContactContaining(const QString &text, int exceptIndex) const
    {
        return ReservationCrossChecks(*this).namesWithContactContaining(text, exceptIndex);
    }
    // The customer's display name the server gives the realm; the realm
    // itself without a server.
    QString customerDisplayName(const QString &realm) const;

    // Views and removal ----------------------------------------------------------------------------
    // A list item text as a mount point name (check mark, "[H]", "[S]" and
    // the parenthesised counts removed).
    static QString nameFromListText(const QString &text) { return cleanListText(text); }
    QString reservationToolTip(const QString &name) const { return ReservationTexts(*this).toolTip(name); }
    QString listingText() const { return ReservationTexts(*this).listing(); }
    // A console entry with the tool tip of the reservation the list text names.
    void logReservationSummary(const QString &listText);
    // Estimated bytes of the store and its records; logged and/or appended.
    qint64 reportMemoryUse(QString *report, bool toConsole);
    // Removes the record of the name: no question, no save, no refresh.
    bool removeReservation(const QString &name);
    // Deletes record `index`; nothing outside the list.
    void removeAt(int index);
    // Asks the operator a yes/no question (title, HTML text); true for yes.
    using Confirmer = std::function<bool(const QString &title, const QString &text)>;
    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    // Asks, then removes the reservation the list text names (a second
    // record of the same name goes too), saves the store and refreshes
    // the list. The name is looked up again after the answer, so a record
    // added or removed meanwhile never shifts what goes. Without a
    // confirmer nothing is removed.
    bool confirmAndRemove(const QString &listText);
    // Before a reservation goes: a stream pushed in under it (by its name or
    // its listed name) stays up but no longer counts as reserved.
    void releaseLiveStream(int index);

    // Web elements -----------------------------------------------------------------------------
    // The web interface's links, form page and sessions; not owned. Without
    // one the elements below are empty.
    void setWebHost(ReservationWebHost *host) { m_webHost = host; }
    ReservationWebHost *webHost() const { return m_webHost; }
    // The selection page's buttons: one POST form each, opening a new
    // window; empty for an empty name (Edit: unless edit is asked).
    QString getDeleteReservationBtn(const QString &baseName, const QString &tk, bool secure, int listener,
                                    int addressKind) const;
    QString getEditReservationBtn(const QString &baseName, bool edit, const QString &tk, bool secure, int listener,
                                  int addressKind) const;
    // The form of one reservation: editable (posting to UPDATE_PUSHINRES)
    // or the review of the record; baseName empty with edit for a new
    // reservation named newName. Only an operator session or one of the
    // record's owner gets it, and a new one needs a known session; others
    // get the rejection text. Building it never changes a record; no
    // stored password reaches it. listener: the one the request came in on.
    QString reservationFormPage(const QString &baseName, bool edit, const QString &tk, bool secure,
                                const QString &newName, int listener = 0) const;
    // The form texts that are rejections, not pages.
    static bool isRejection(const QString &page) { return page.startsWith(QLatin1String("<br><b>Rejected")); }

    // Copies the settings of the reservation that matches a newly admitted
    // source's name into the source, its record and its processor.
    void applyToStream(PushedInBoundData *source);

    // The file ------------------------------------------------------------------------------------
    // Whether the file has a use for `key` (as a read names it): outside
    // the reservations group every key, inside it a reservation's own keys.
    static bool isReservationFileKey(const QString &key);
    // Loads the file, by the steps below in their order.
    void loadReservations();
    // Names the last whole copy gives a reservation that no reservation of
    // the file, edited by hand, holds any more: each stays closed to the
    // master password, marked in the file as a left-out record (as a cut
    // file is), so the mark holds at every later start. Whether any was.
    bool closeNamesEditedAway(const IniFileText &wholeCopy, const IniFileText &text);
    // Each writer syncs the file and returns false, after a console entry,
    // when it did not reach the disk.
    bool saveReservations();
    bool saveDirtyReservations();
    bool saveOneReservation(int index);
    bool setBaseNumAt(int index, qint64 number);
    void setCasterEntry(const QString &name, const QString &entry);
    void setDirty(const QString &name, bool dirty);
    // The one-minute task's save: the changed records, once 60 s have passed
    // since the last full or changed save, or when none happened yet.
    bool saveDirtyReservationsIfDue();

signals:
    // A record's list text may have changed; an empty name means all.
    void listChanged(const QString &name);

private:
    // The steps of loadReservations(). Those that return a bool say whether
    // the file must be written whole after the load.
    void tellOpeningNote(ResSettings *f);
    bool renameStrayKeys(ResSettings *f);
    void closeMasterOnUncertainNames(ResSettings *f, const QVector<AdmissionDoubt> &doubts);
    // The groups that hold a reservation's key; the others, named, go to
    // `noReservation`.
    QStringList reservationGroups(ResSettings *f, QStringList *noReservation);
    bool leaveOutDamaged(ResSettings *f, const QStringList &groups, const QVector<AdmissionDoubt> &doubts);
    bool markCutFile(ResSettings *f);
    // A file without reservations takes those of the older settings file:
    // whether it took any.
    bool takeOlderReservations();
    void addBaseNumbers(ResSettings *f, const QStringList &groups);
    void loadGroups(const QStringList &groups, bool *rewriteWhole);
    // Leaves out the reservation of `group` when an earlier one, or one left
    // out (not itself for a held name), holds one of its names; whether it did.
    bool leaveOutHeldName(const QString &group, const PushInReservation &r);
    // The group (as named in the file) of a left-out reservation that holds
    // `name`; empty when none. heldNamesToo: count those left out for
    // a name another holds.
    QString leftOutHolder(const QString &name, bool heldNamesToo) const;
    void stampRewrite(ResSettings *f);
    static QString cleanListText(const QString &text);
    ResSettings *file();
    AppSettings *oldSettings();
    QString nextBaseNumberText();
    void note(const QString &text, int level = 4);
    void reportWriteFailure(const QString &what, const QString &reason);
    bool commitFile(const QString &what);
    // Before every write: a file another hand changed since the caster last
    // wrote it is opened and loaded again by the start's own steps, and what
    // the caster changed since that write is applied to that reading. True
    // when the list then differs from the file's groups by more than values
    // (a record the caster removed or added meanwhile): only a full save
    // writes it.
    bool reloadIfChanged();
    void stampSave();
    // `doubt`: the first value that did not read with certainty (empty
    // when none); `repeated`: the keys set more than once, with every value.
    PushInReservation readRecord(const QString &prefix, bool fromOldSettings, QString *doubt = nullptr,
                                 QVariantMap *repeated = nullptr);
    void writeRecord(int position, PushInReservation *record);

    bool m_verbose = false;
    bool m_openingNoteTold = false; // the file's opening note was logged
    // Reservation groups that could not be loaded as they stand, by group
    // name, with their keys as read (and the "damaged" reason).
    QMap<QString, QVariantMap> m_leftOut;
    // Each reservation as the file last held it (read or written), by its
    // identity: what differs from it in memory is the caster's own change.
    QHash<QString, PushInReservation> m_asWritten;
    bool m_reloading = false;
    // The start has read the file: from now on a write reads it first.
    bool m_opened = false;
    // Their names: the master password lets no push to them in.
    QSet<QString> m_closedNames;
    // The written starts of names a cut took part of (left-out reservations'
    // "cutName"): every name that begins with one is closed to the master
    // password ("" closes every name).
    QSet<QString> m_closedPrefixes;
    QString m_masterClosedBecause;
    QPointer<Console> m_console;
    PushInHost *m_host = nullptr;
    QPointer<QObject> m_hostObject;
    QString m_ownerTag;
    QString m_mountTag;
    QString m_masterPassword;
    QList<PushInReservation> m_list;
    QDateTime m_sentinel;
    QMutex m_mutex;
    ResSettings *m_file = nullptr;
    AppSettings *m_oldSettings = nullptr;
    qint64 m_lastSaveMs = -1;
    Confirmer m_confirmer;
    ReservationWebHost *m_webHost = nullptr;
};
