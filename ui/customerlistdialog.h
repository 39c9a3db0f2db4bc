// The customer list window: one row per customer, with Add, Edit, Remove,
// Report and eMail. It works on the customer store, which it registers
// itself with as the editor of stored customers (the accounts window's
// Owner button reaches the editor that way).
#pragma once

#include "accounts/customerstore.h"
#include "ui/editonecustomeraccount.h"

#include <QDialog>
#include <QPointer>

class AccountsPrompt;
class QCheckBox;
class QLabel;
class QTreeWidget;
class TheServer;

class CustomerListDialog : public QDialog, public CustomerEditing
{
    Q_OBJECT
public:
    CustomerListDialog(CustomerStore *store, TheServer *server, QWidget *parent = nullptr);
    ~CustomerListDialog() override;

    // Not owned; null for the message boxes.
    void setPrompt(AccountsPrompt *prompt) { m_prompt = prompt; }
    CustomerStore *store() const { return m_store; }

    // Runs the editor on a new customer until it closes; the new id when
    // the customer was made, else empty (the id counter stays advanced).
    QString showNew(bool quiet = false);
    // Runs the editor on a copy of the record; the store takes it on Save.
    void editCustomer(const Customer &record, bool isNew, bool disableAssignments);
    void editStoredCustomer(const QString &id) override;
    // The open editor, while one is open.
    EditOneCustomer_Account *editor() const { return m_editor; }

    QTreeWidget *tree() const { return m_tree; }
    QLabel *statusLabel() const { return m_status; }

public slots:
    void populateTree();
    void on_bt_Add_clicked();
    void on_bt_Edit_clicked();
    void on_bt_Remove_clicked();
    void on_bt_Report_clicked();
    void on_bt_Email_clicked();

private:
    Customer *selected() const;
    void selectMessage(const QString &text);
    AccountsPrompt *prompt() const;
    CustomerCandidates candidates() const;

    QPointer<CustomerStore> m_store;
    TheServer *m_server;
    AccountsPrompt *m_prompt = nullptr;
    QTreeWidget *m_tree;
    QLabel *m_treeLabel;
    QLabel *m_status;
    QCheckBox *m_hidePws;
    QPointer<EditOneCustomer_Account> m_editor;
};

// The customer windows of the program: registered with the store as the
// editor of stored customers from the start, and making the list window
// when it is first needed (shown, or asked to edit a customer).
class CustomerWindows : public CustomerEditing
{
public:
    CustomerWindows(CustomerStore *store, TheServer *server, QWidget *parent);
    ~CustomerWindows() override;
    // The list window, made on first use; null without a store.
    CustomerListDialog *window();
    // Shows the list window (the main window's menu entry).
    void show();
    void editStoredCustomer(const QString &id) override;

private:
    QPointer<CustomerStore> m_store;
    TheServer *m_server;
    QWidget *m_parent;
    QPointer<CustomerListDialog> m_window;
};
