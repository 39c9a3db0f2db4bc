// The operator's editor of one NTRIP user account: name, password, limit,
// disabled flag and owner; the end time; the allow and prevent lists of
// bases, agents, IP and MAC addresses; the purchased use time; the geo
// fence. It edits a working copy only; the accounts window stores it after
// OK. The store's records are looked up by the account's id whenever they
// are read, never kept across event-loop turns, since the store may drop or
// reorder them while the editor is open.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QStringList>

#include <functional>

class QKeyEvent;
class QListWidget;
class QTimer;
class UserAccountStore;
class AccountsDialogHost;
class CustomerListDialog;
class QRegularExpressionValidator;
struct UserAccount;
struct UserRestriction;

namespace Ui {
class EditOneUser_Account;
struct RestrictionTab;
} // namespace Ui

class rotatedTabStyle;

class EditOneUser_Account : public QDialog
{
    Q_OBJECT
public:
    enum ListGroup { Bases, Agents, Ips, Macs };

    EditOneUser_Account(QWidget *parent, UserAccountStore *store);
    ~EditOneUser_Account() override;

    // The working copy (owned by the caller) and whether an account of the
    // store is edited (false: a new one). The default time text picks the
    // preset of the timed-use tab. Nothing happens without a working copy.
    void setAccount(UserAccount *working, bool editingStored, const QString &defaultTimeText);
    void setMailOptions(bool invoiceReminder, bool mailOwner, bool emailOnEndTime, bool at1month, bool at1week,
                        bool at1day, bool ccAdmin);
    // Purchased, used and remaining seconds and the lifetime connections of
    // the stored account; -1 leaves a value as shown.
    void setUseCounts(qint64 purchased, qint64 used, qint64 remaining, qint64 connections);

    // Read back after OK.
    bool isDisconnectActiveUsers() const;
    bool isSendInvoiceReminder() const;
    bool isMailOwner() const;
    bool isEmailOnEndTime() const;
    bool isEmailAt1month() const;
    bool isEmailAt1week() const;
    bool isEmailAt1day() const;
    bool isEmailCcAdmin() const;
    bool isEmailOnTimeAdded() const;
    bool isTimeAdded() const { return m_timeChanged; }
    QString defaultTimeText() const;
    qint64 defaultTimeSeconds() const;
    // The customer the owner buttons chose, applied by the caller after the
    // account was stored; empty when the owner was not changed here.
    QString pendingOwner() const { return m_pendingOwner; }

    Ui::EditOneUser_Account *form() const { return m_ui; }
    QTimer *refreshTimer() const { return m_timer; }
    // The page the map button wrote last; empty before.
    QString mapPagePath() const { return m_mapPath; }
    // Builds an account's geo-fence map page (the caster's map template,
    // centred on the fence), or gives empty and the refusal page. The main
    // window, which has the caster, installs it; without one the map button
    // writes a plain page of the fence figures.
    using GeoFenceMapBuilder = std::function<QString(const UserAccount *account, QString *refusal)>;
    static void setGeoFenceMapBuilder(GeoFenceMapBuilder builder);

    static QString buildTimeUseDetails(qint64 purchased, qint64 used, bool autoRandE, bool emailOnAdd,
                                       bool emailOnPast, bool emailAt20, bool emailAt50, bool persistUntilD);
    static QString buildGeoDetails(const QString &shape, double lat, double lon, double radiusKm, double north,
                                   double south, double east, double west);
    // The area text of the geo tab for an area in square kilometres (in the
    // default locale).
    static QString areaText(double squareKm);
    // The seconds of the add-time rows and of the time-span rows.
    static const QVector<QPair<QString, qint64>> &addTimeRows();
    static const QVector<QPair<QString, qint64>> &timeSpanRows();

public slots:
    void onTimerTimeout();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_btGenerate_clicked();
    void on_pbCustAssign_clicked();
    void on_pb_EditCust_clicked();
    void on_btn_ShowGeoMap_clicked();
    void on_pBt_Add_clicked();
    void on_pBt_ResetAccountTime_clicked();
    void on_pBt_ZeroAccountTime_clicked();
    void on_btn_SetDefaultTime_clicked();

protected:
    // Enter while OK is disabled says what is missing (the checks of the
    // three basic lines) instead of passing without a word.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void writeGeoMapPage(const QString &folder, const QString &page, AccountsDialogHost *host);
    struct Group;

    UserAccount *liveAccount() const;
    void setTabIcon(int tabIndex, const QIcon &icon);
    int tabIndexOf(QWidget *page) const;
    void setOkEnabled(bool on);

    // Basic
    void onNameChanged();
    void onPasswordChanged();
    void onConnectionsChanged();
    bool isNameFree(const QString &name);
    void showOwner();
    void showUseSummary(UserAccount *live);

    // Lists
    Group &group(ListGroup g);
    void loadGroup(ListGroup g, const UserRestriction &r);
    void collectKnown(ListGroup g, bool forAdd);
    void fillRestrictionLists(Group &g, bool fillAllow, bool fillPrevent, bool hide);
    void snapshot(Group &g);
    void addEntry(ListGroup g, bool allowSide);
    void restore(ListGroup g, bool allowSide);
    void selectAll(ListGroup g, bool allowSide, bool all);
    void onHideClicked(ListGroup g, bool hide);
    void onGroupOnOff(ListGroup g);
    void onModeClicked(ListGroup g, bool allowSide, bool checked);
    void handBack(ListGroup g, UserRestriction *r) const;
    void connectGroup(ListGroup g);

    // Time and timed use
    void loadTime();
    void loadTimedUse();
    void refreshEndTime(bool *disabledByTime);
    void addToEndTime(qint64 seconds);
    void showUseTimes(qint64 purchased, qint64 used, qint64 remaining, qint64 connections);
    void showUseTimeStatus();
    void showConnectionState();

    // Geo
    void loadGeo();
    void updateGeoDisplay();

    Ui::EditOneUser_Account *m_ui;
    rotatedTabStyle *m_tabStyle;
    QTimer *m_timer;
    QPointer<UserAccountStore> m_store;
    UserAccount *m_working = nullptr;
    QString m_id;
    bool m_editingStored = false;
    bool m_vanished = false;
    QStringList m_names;
    QString m_setupName;
    QIcon m_chk, m_x, m_q, m_none;
    QVector<Group *> m_groups;

    // Time and timed use
    qint64 m_msToEnd = 0;
    qint64 m_defaultLease = 31556736;
    qint64 m_purchased = 0, m_used = 0, m_remaining = 0, m_newPurchase = 0, m_connections = 0;
    bool m_timeChanged = false;

    // Owner
    QString m_pendingOwner;
    QPointer<CustomerListDialog> m_customerList;
    QString m_mapPath;
};
