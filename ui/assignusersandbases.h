// Which user accounts, or which base stations, a customer owns: one row per
// candidate with a tick, filters for owned and not owned rows, and rows
// owned by another customer set apart (ticking one takes it over when the
// customer is saved). It changes nothing itself; the customer editor reads
// the ticked rows after OK.
#pragma once

#include "accounts/customerstore.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVector>

class QCheckBox;
class QTimer;
class QLabel;
class QRadioButton;
class QTableWidget;

struct AssignCandidate
{
    QString name;    // user account name or base station label
    QString ownerId; // "CA..." of its owner; empty or "CA000000" for none
    QString ownerText; // shown as the row's tooltip
};

class assignUsersAndBases : public QDialog
{
    Q_OBJECT
public:
    explicit assignUsersAndBases(QWidget *parent = nullptr);
    // The store whose console gets the warnings and whose caster opens the
    // help page; set before loadItems.
    void setStore(CustomerStore *store) { m_store = store; }

    // The candidates, the customer's owned items (matched by their whole
    // first word), the customer's id and name, the Web API limit (0: none,
    // only shown) and the mode.
    void loadItems(const QVector<AssignCandidate> &candidates, const QStringList &owned, const QString &customerId,
                   const QString &customerName, int limit, bool basesMode);
    // The first word of every ticked row, in table order; with enabledOnly
    // only rows whose tick can be changed.
    QStringList getCheckedItems(bool enabledOnly) const;
    // Owned items that matched no candidate.
    QStringList missingItems() const { return m_missing; }

    QTableWidget *table() const { return m_table; }
    QRadioButton *rbAll() const { return m_all; }
    QRadioButton *rbMine() const { return m_mine; }
    QRadioButton *rbNotMine() const { return m_notMine; }
    QCheckBox *hideAssigned() const { return m_hideAssigned; }
    QLabel *ownerLabel() const { return m_owner; }
    QLabel *statusLabel() const { return m_status; }
    // Recounts the status line every 5950 ms once the items are loaded.
    QTimer *timer() const { return m_timer; }

public slots:
    // Applies the filters to the rows; ticks are kept.
    void populate();
    void updateTable();

private:
    QCheckBox *boxAt(int row) const;
    bool otherOwnerAt(int row) const;

    QLabel *m_owner;
    QTableWidget *m_table;
    QLabel *m_count;
    QRadioButton *m_all;
    QRadioButton *m_mine;
    QRadioButton *m_notMine;
    QCheckBox *m_hideAssigned;
    QLabel *m_status;
    QTimer *m_timer;
    QPointer<CustomerStore> m_store;
    QStringList m_missing;
    bool m_basesMode = false;
};
