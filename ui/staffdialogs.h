// The staff logins of one owner (a customer or the caster administrator):
// the list window, which works on its own copy of the list, and the editor
// of one login, which checks every field as it is typed.
#pragma once

#include "accounts/customerstore.h"
#include "accounts/staffaccount.h"

#include <QDialog>
#include <QPointer>

class AccountsPrompt;
class Console;
class CustomerStore;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class EditOneStaff_Account : public QDialog
{
    Q_OBJECT
public:
    explicit EditOneStaff_Account(QWidget *parent = nullptr);

    // `others` is the owner's working list; `index` the edited entry's place
    // in it (-1 for a new one), skipped by the uniqueness checks.
    void setUp(const StaffAccount &account, const StaffList &others, int index, bool isNew, bool mayGrantReadWrite,
               bool mayGrantReadOnly);
    // The store whose caster opens the help page.
    void setStore(CustomerStore *store) { m_store = store; }
    // Copies the form into the account; false when a check fails.
    bool storeInto(StaffAccount *account);
    bool isActiveTicked() const;
    bool validateAll();

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *emailEdit() const { return m_email; }
    QLineEdit *phoneEdit() const { return m_phone; }
    QLineEdit *rwPasswordEdit() const { return m_rwPassword; }
    QLineEdit *roPasswordEdit() const { return m_roPassword; }
    QCheckBox *allowRW() const { return m_allowRW; }
    QCheckBox *allowRO() const { return m_allowRO; }
    QCheckBox *active() const { return m_active; }
    QDialogButtonBox *buttons() const { return m_buttons; }
    QLabel *bottomLabel() const { return m_bottom; }
    // The tooltip of a field's state mark: "name", "email", "rw", "ro".
    QString stateText(const QString &field) const;

private:
    void fillForm();
    void generatePassword(QLineEdit *edit, const QString &use);
    bool checkName();
    bool checkEmail();
    bool checkPassword(QCheckBox *allow, QLineEdit *own, QLineEdit *other, QLabel *mark);
    void onEmailEdited(const QString &text);

    QPointer<CustomerStore> m_store;
    StaffAccount m_account;
    bool m_isNew = false;
    bool m_mayGrantReadWrite = false;
    bool m_mayGrantReadOnly = false;
    StaffList m_others;
    int m_index = -1;
    QLabel *m_top;
    QCheckBox *m_active;
    QLineEdit *m_name;
    QLabel *m_nameMark;
    QLineEdit *m_email;
    QLabel *m_emailMark;
    QLineEdit *m_phone;
    QCheckBox *m_allowRW;
    QLineEdit *m_rwPassword;
    QLabel *m_rwMark;
    QCheckBox *m_allowRO;
    QLineEdit *m_roPassword;
    QLabel *m_roMark;
    QLabel *m_meta;
    QLabel *m_bottom;
    QDialogButtonBox *m_buttons;
};

class StaffDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StaffDialog(QWidget *parent = nullptr);

    // The store gives the console, the help page and the saved window
    // places ("staffAccountListGeometry", "staffEditGeometry").
    void setUp(CustomerStore *store, const QString &ownerName, const QString &ownerId, const QString &masterEmail,
               const StaffList &list, bool ownerActive, bool mayGrantReadWrite, bool mayGrantReadOnly);
    // The dialog's own list; the caller takes it after OK.
    const StaffList &getStaffList() const { return m_staff; }
    void setPrompt(AccountsPrompt *prompt) { m_prompt = prompt; }
    // The open login editor, while one is open.
    EditOneStaff_Account *editor() const { return m_editor; }

    QTreeWidget *tree() const { return m_tree; }
    QCheckBox *hidePasswords() const { return m_hidePws; }
    QLabel *statusLabel() const { return m_status; }

public slots:
    void on_bt_Add_clicked();
    void on_bt_Edit_clicked();
    void on_bt_Remove_clicked();
    void fillList();

private:
    void log(const QString &text);
    int selectedIndex(QString *name, QString *email) const;
    void editStaff(const StaffAccount &account, int index, bool isNew);

    QPointer<CustomerStore> m_store;
    AccountsPrompt *m_prompt = nullptr;
    QString m_ownerName;
    QString m_ownerId;
    StaffList m_staff;
    QLabel *m_ownerDetails;
    QCheckBox *m_canRW;
    QCheckBox *m_canRO;
    QCheckBox *m_hidePws;
    QLabel *m_treeLabel;
    QTreeWidget *m_tree;
    QLabel *m_status;
    QPointer<EditOneStaff_Account> m_editor;
};
