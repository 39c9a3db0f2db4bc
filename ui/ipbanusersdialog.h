// The current bans as a table, filtered by type, where the operator adds,
// edits and removes bans. A new or edited ban goes through the IP lists'
// own ban call, so their address checks, the exempt rule and the permanent
// flag apply as for every other ban; notes are kept as typed. Close saves
// the lists.
#pragma once

#include <QDialog>

class IPlist;
class IpEntryDialog;
class QPushButton;
class QRadioButton;
class QTableWidget;

class ipBanUsersDialog : public QDialog
{
    Q_OBJECT
public:
    ipBanUsersDialog(QWidget *parent, IPlist *list);

    QTableWidget *table() const { return m_table; }
    // Bans what an accepted entry dialog holds (the main window's add uses
    // the same call); false when the lists refused it.
    static bool banFromEntry(IPlist *list, const IpEntryDialog &entry);
    // While ban processing is off no entry can be added: tells the operator
    // so (a box over `parent`) and returns true.
    static bool refusedWhileBansOff(QWidget *parent, const IPlist *list);
    bool addBanFrom(const IpEntryDialog &entry);
    void fillTable();

private slots:
    void on_ptAdd_clicked();
    void on_btEdit_clicked();
    void on_btClose_clicked();
    void on_btRemove_clicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateButtons();
    // Widens the dialog until the table's columns fit side by side.
    void fitColumns();

    IPlist *m_list;
    QRadioButton *m_all = nullptr;
    QRadioButton *m_temp = nullptr;
    QRadioButton *m_perm = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
};
