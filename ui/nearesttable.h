// The NEAR tab of the main window: one column per NEAR stream (in the order
// of the server's NEAR list) and six rows of live state, with a menu through
// which the operator switches a stream on or off, edits, removes it, resets
// its statistics, opens its map, lists its users and refreshes its tool tip.
// It also paces the USED pools' satellite re-test: every 15 s a pass is due,
// and the next refresh offers it to every NEAR stream (each still keeps its
// own 180 s gate).
#pragma once

#include "ui/streamtables.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

class Console;
class NearSettingsDialog;
class Nearest;
class ProcessStream;
class QAction;
class QMenu;
class TheServer;

class NearestTable : public StreamTable
{
    Q_OBJECT
public:
    static constexpr int kRetestPassMs = 15000;
    enum Row { RowMountPt = 0, RowStatus, RowUpTime, RowClients, RowPool, RowBaseNum };

    explicit NearestTable(QWidget *parent = nullptr);
    ~NearestTable() override;

    int registryKind() const override;
    QTimer *retestTimer() { return &m_retestTimer; }
    QAction *activeAction() const { return m_activeAction; }
    QAction *usersAction() const { return m_usersAction; }
    // The settings dialog of the edit under way; null when none is open.
    NearSettingsDialog *openSettingsDialog() const;

    // Each returns null when it finds nothing.
    Nearest *getStation() const;
    ProcessStream *getZIDE() const;
    Nearest *getPFATfromCol(int column) const;

public slots:
    void updateTable() override;
    void showContextMenu(const QPoint &pos) override;
    void onHelpPageActionTriggered();
    void onActivateActionTriggered(bool on);
    void onEditActionTriggered();
    void onRemoveActionTriggered();
    void onClearStatsActionTriggered();
    void onMapActionTriggered2() override;
    void onShowUserActionTriggered();
    void onUpdateToolTipTriggered(int column = -1, int row = -1) override;
    void svCntRun() { m_retestDue = true; }

    void constructContextMenu() override;

protected:
    // The refresh is the table's own (the pool pass), not column by column.
    bool fillColumn(int column, StreamSlot *slot) override;
    QString kindWord() const override { return QStringLiteral("NEAR"); }

private:
    Nearest *streamInColumn(int column) const;
    void carryOver(Nearest *live, const Nearest *copy);
    void removeStation(Nearest *stream);

    QTimer m_retestTimer;
    bool m_retestDue = false;
    QAction *m_activeAction = nullptr;
    QAction *m_usersAction = nullptr;
    QAction *m_updateToolTipAction = nullptr;
    QPointer<NearSettingsDialog> m_settingsDialog;
};
