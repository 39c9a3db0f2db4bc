// The editor of one customer account: its field groups as an editable tree,
// its user accounts, base stations and staff logins, and its Web API
// switches and passwords. It works on a copy of the record; the customer
// list window stores the copy when the editor is accepted.
#pragma once

#include "accounts/customer.h"
#include "ui/assignusersandbases.h"
#include "ui/staffdialogs.h"
#include "ui/userdatadialog.h"

#include <QDialog>
#include <QPointer>

class AccountsPrompt;
class CustomerStore;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// What the editor asks of the caster for its pickers: every user account
// and base station with its owner id.
struct CustomerCandidates
{
    struct Item
    {
        QString name;
        QString id; // user account id; empty for a base station
        QString ownerId;
        QString ownerText; // base station: its owner label
    };
    QList<Item> users;
    QList<Item> bases;
};

class EditOneCustomer_Account : public QDialog
{
    Q_OBJECT
public:
    explicit EditOneCustomer_Account(QWidget *parent = nullptr);

    void setUp(const Customer &record, CustomerStore *store, const CustomerCandidates &candidates, bool trace);
    void setAssignButtonsDisabled(bool disabled);
    void setPrompt(AccountsPrompt *prompt) { m_prompt = prompt; }
    // True when nickname, names, address and contacts are all empty.
    bool isBlank() const;
    // The edited record, read back from the tree.
    const Customer &record() const { return m_record; }

    QTreeWidget *tree() const { return m_tree; }
    // The 3000 ms clock of the status line.
    QTimer *timer() const { return m_timer; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *webApiStatus() const { return m_webStatus; }
    // The dialogs the buttons open, while they are open.
    assignUsersAndBases *assignDialog() const { return m_assign; }
    StaffDialog *staffDialog() const { return m_staffDialog; }
    UserDataDialog *passwordDialog() const { return m_passwordDialog; }
    // A row's value cell: the child `row` of top-level item `group`.
    QTreeWidgetItem *valueItem(int group, int row) const;

public slots:
    void on_pshBt_Save_clicked();
    void on_pshBt_UserAccounts_clicked();
    void on_pshBt_BaseStations_clicked();
    void on_pshBt_StaffAccounts_clicked();
    void on_pshBt_ReadOnly_clicked();
    void on_pshBt_ReadWrite_clicked();
    void on_pshBt_Reports_clicked();
    void on_pshBt_Print_clicked();
    void on_pshBt_Email_clicked();

private:
    void onTimerTimeout();
    void onTreeItemChanged(QTreeWidgetItem *item, int column);
    void buildTree();
    void collectTree();
    void updateWebButtons();
    void log(const QString &text);
    void askPassword(bool readWrite);

    QPointer<CustomerStore> m_store;
    AccountsPrompt *m_prompt = nullptr;
    CustomerCandidates m_candidates;
    Customer m_record;
    bool m_trace = false;
    QTreeWidget *m_tree;
    QLabel *m_nickname;
    QLabel *m_id;
    QLabel *m_status;
    QLabel *m_webStatus;
    QLabel *m_liveState;
    QTimer *m_timer;
    QPushButton *m_users;
    QPushButton *m_bases;
    QPushButton *m_readOnly;
    QPushButton *m_readWrite;
    QPushButton *m_reports;
    QPointer<assignUsersAndBases> m_assign;
    QPointer<StaffDialog> m_staffDialog;
    QPointer<UserDataDialog> m_passwordDialog;
};
