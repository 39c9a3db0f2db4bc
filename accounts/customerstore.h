// The customer accounts: every customer (realm owner) in memory and in the
// INI file "NtripCustomerAccounts.ini" of the data folder, the caster
// administrator's staff logins, the look-ups the user accounts, the web
// logins and the reports make, and the changes the customer windows make
// (assignment, editing, removal) as whole operations. No widget: the
// customer list window works on it, and without a display it answers the
// same.
//
// The file is owner-only and written atomically. Billing and note values
// are scrambled (accounts/customerscramble.h), passwords Base64: the mode of
// the file is what protects them.
#pragma once

#include "accounts/customer.h"
#include "accounts/customerdirectory.h"

#include "foundation/admissionvalues.h"
#include "foundation/storedfiles.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <memory>

class Console;
class CustomerHost;

// The customer windows, once the program has a display: they run the
// customer editor on a stored record.
class CustomerEditing
{
public:
    virtual ~CustomerEditing() = default;
    virtual void editStoredCustomer(const QString &id) = 0;
};

class CustomerStore : public QObject, public CustomerDirectory
{
    Q_OBJECT
public:
    static const QString kFileName; // "NtripCustomerAccounts.ini"

    explicit CustomerStore(QObject *parent = nullptr);
    ~CustomerStore() override;

    // Set-up, once: opens or creates the file in the folder and loads it.
    // The counter starts at lastNumber (the setting "lastCAnum"); the
    // administrator's staff list is read from its stored form. False when
    // the file could not be read completely (what could be read is loaded).
    bool openCustomerFile(CustomerHost *host, Console *console, bool verbose, const QString &folder, int lastNumber,
                          const QString &adminStaffText);
    bool isOpen() const { return bool(m_settings); }
    QString fileName() const;
    // Reads every customer group, checks and repairs the e-mail conflicts,
    // the repeated ids and nicknames; false when the file is unreadable.
    bool loadCustomers();
    // Writes the changed records, or every record with a full rewrite.
    // False, with a level-2 entry, when the file could not be written; the
    // file on disk then stays as it was and the records stay changed.
    bool saveCustomers(bool fullRewrite);
    QString lastWriteError() const { return m_lastWriteError; }
    // Advances the counter: "CA" and at least six digits.
    QString nextCustomerId();
    int counter() const { return m_counter; }

    // Look-ups ---------------------------------------------------------------
    // -1 when no customer has the id; "CA0000" and "CA00000" mean "CA000000".
    int findCustomerIndex(const QString &id) const;
    Customer *getCustomerAt(int index);
    const Customer *getCustomerAt(int index) const;
    int customerCount() const { return m_customers.size(); }
    QString getCustomerIdAt(int index) const;
    QString getCustomerDisplayNameAt(int index) const;
    // "#" removed; a "CA" id not in the store gives the default customer,
    // any other text none.
    Customer *findCustomer(const QString &id);
    Customer *defaultCustomer() { return &m_default; }
    QString getOwnerName(const QString &id) const;
    QString getOwnerEmail(const QString &id) const;
    QString getOwnerSummaryHtml(const QString &id) const;
    QString getCustomerContactSummaryHtml(const QString &id) const;
    QStringList getOwnerContactHtml(bool idMark, bool name, bool email, bool phone, bool firm, bool division) const;
    QStringList getCustomerChoiceList() const;

    // Staff logins ------------------------------------------------------------
    bool hasAdminStaffList() const { return m_hasAdminStaff; }
    const StaffList &adminStaffList() const { return m_adminStaff; }
    bool adminStaffChanged() const;
    // Replaces the administrator's list and stores it in the settings.
    void setAdminStaffList(const StaffList &list);
    // Stores the administrator's list when it changed (login statistics).
    void saveAdminStaffIfChanged();
    // A staff login was used for a web session: its count, time and
    // address; written with the next save of changed records.
    bool noteStaffLogin(int customerIndex, int staffIndex, const QString &address);

    // Owner choices of the user account editor ----------------------------------
    // Built when first asked for; emptied when customers are loaded, added,
    // edited or removed.
    void buildOwnerChoices() const;
    void clearOwnerChoices() { m_ownerChoices.clear(); }
    QStringList getOwnerChoices() const;

    // Changes -------------------------------------------------------------------
    // Moves a user account ("name (id)") to the customer, out of any other
    // (with clearFirst, the customer keeps only it). "CA000000" takes it out
    // of every customer. False, with nothing changed, for an id no customer
    // has.
    bool assignUserToCustomer(const QString &customerId, const QString &userName, const QString &userId,
                              bool clearFirst);
    // Removes the entries from every customer's users; entries are matched by
    // the user id in parentheses, an entry without one by its whole text.
    bool removeUserFromCustomers(const QString &entry);
    bool removeUsersFromCustomers(const QStringList &entries);
    // A customer session lists a push-in reservation: when the customer's
    // base stations name it, the reservation takes the customer as owner
    // (and is written). True when the reservation is then the customer's.
    bool syncReservationOwner(int customerIndex, int reservationIndex);
    // Takes the name of the caster's first listener (at set-up and when the
    // preferences change it).
    void refreshCasterAddress();
    QString casterName() const { return m_casterName; }
    // The accept of the customer editor, as one operation: a blank record is
    // ignored (false); otherwise the record is stored (appended when new),
    // its users leave other customers, the file is saved, and the users'
    // and bases' owners follow its lists.
    bool acceptEdit(const Customer &edited, bool isNew);
    // Opens the stored customer in the editor; false, with a note, for an id
    // no customer has, and false without a display.
    bool editCustomerById(const QString &id);
    void setEditing(CustomerEditing *editing) { m_editing = editing; }
    CustomerEditing *editing() const { return m_editing; }
    // Removes the customer: its user accounts, reservations and stream slots
    // go back to the caster, and the file is rewritten. False for an index
    // outside the list.
    bool removeCustomer(int index);

    // Reports -------------------------------------------------------------------
    QString getCustomerTooltip(const QString &id, const QString &prefix, bool nickname, bool name, bool firm,
                               bool address, bool contact, bool users, bool bases) const;
    QString getCustomerReportHtml(const Customer &customer, bool withUsers, bool withBases, bool withStaff) const;
    // Writes the report page "Customer_<id>_Report.html" in the report pages
    // folder and shows it when there is a viewer; the page's path, empty
    // when it could not be written (reported).
    QString showCustomerReport(const Customer &customer);
    // Mails the report to "name <address>" (empty: the operator's e-mail
    // without a copy); false when not sent (reported).
    bool emailCustomerReport(const Customer &customer, const QString &recipient, bool ccAdmin);

    // The user accounts' view ------------------------------------------------------
    bool findCustomer(const QString &id, CustomerContact *out) const override;
    QString ownerSummaryHtml(const QString &id) const override;
    QString ownerDetailsHtml(const QString &id) const override;
    QStringList customerChoices() const override;

    void log(const QString &text, int level) const;
    Console *console() const;
    CustomerHost *host() const { return m_host; }
    // The customer windows' help pages and saved window places, through the
    // caster around the store.
    void openHelpPage(const QString &path) const;
    QByteArray windowGeometry(const QString &key) const;
    void setWindowGeometry(const QString &key, const QByteArray &geometry) const;
    bool isVerbose() const { return m_verbose; }

signals:
    // The records changed: the list window refills its table.
    void customersChanged();

private:
    bool openSettings(const QString &path);
    void writeMisc();
    void writeCustomer(Customer *customer);
    void readGroupMap(const QString &group, FieldMap *map, bool scrambled);
    void writeGroupMap(const QString &group, const FieldMap &map, bool scrambled);
    bool syncFile(const QString &what);
    // False while the file waits for the copy it needs before anything is
    // written over it (m_held); each call tries that copy again.
    bool mayWrite(const QString &what);
    void tell(const QString &text);
    // Leaves out the customer group that cannot be used for `damage`, keeps
    // its keys as read and marks it in the file once the file is kept in
    // `damagedCopy` (made by the first call of a load). True when a mark
    // or a value was set to be written.
    // `repeated`: the keys the group sets more than once, with every value.
    bool leaveOutCustomer(const QString &group, const QString &damage, QString *damagedCopy,
                          const QVariantMap &repeated);
    // `doubt`: the first value that did not read with certainty (empty when
    // none); `repeated` as above.
    Customer *readCustomer(const QString &group, QString *doubt = nullptr, QVariantMap *repeated = nullptr);
    // Staff logins that reuse their customer's e-mail or each other's are
    // disabled; true when any was.
    bool disableConflictingStaff();
    void repairDuplicates(bool *rewrite);
    void setCounter(int value);
    int indexOfId(const QString &id) const;
    // Before every write: a file another hand changed since the caster last
    // wrote it is opened and loaded again by the start's own steps
    // (openSettings, loadCustomers), and what the caster changed since that
    // write is applied to that reading.
    void reloadIfChanged();

    CustomerHost *m_host = nullptr;
    CustomerEditing *m_editing = nullptr;
    QPointer<Console> m_console;
    bool m_verbose = false;
    std::unique_ptr<QSettings> m_settings;
    bool m_loadFailed = false;
    bool m_damagedCopy = false;
    // Held while the copy it needs before it is written over ("cut", "bad",
    // "damaged") cannot be made.
    HeldFile m_held{QStringLiteral("customer accounts file")};
    // The key the last line of a file without its last line end sets.
    QString m_cutKey;
    // The credentials the file does not give with certainty (cut, set twice
    // with different values): their customers are left out.
    QVector<AdmissionDoubt> m_doubts;
    // The file's lines as opened, for the keys a record sets more than once.
    IniFileText m_text;
    // Customer groups that could not be loaded as they stand, by group
    // name, with their keys as read (and the "damaged" reason): kept in the
    // file through full saves.
    QMap<QString, QVariantMap> m_leftOut;
    bool m_reopenSettings = false;
    bool m_needFullRewrite = false;
    QString m_lastWriteError;
    QList<Customer *> m_customers;
    // Each customer as the file last held it (read or written), by id:
    // what differs from it in memory is the caster's own change.
    QHash<QString, Customer> m_asWritten;
    bool m_reloading = false;
    // The start has read the file: from now on a write reads it first.
    bool m_opened = false;
    Customer m_default;
    int m_counter = 3000;
    bool m_hasAdminStaff = false;
    StaffList m_adminStaff;
    mutable QStringList m_ownerChoices;
    QString m_casterName;
};
