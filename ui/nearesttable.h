// The NEAR tab of the main window: one column per NEAR stream (in the order
// of the server's NEAR list) and six rows of live state, with a menu through
// which the operator switches a stream on or off, edits, removes it, resets
// its statistics, opens its map, lists its users and refreshes its tool tip.
// It also paces the USED pools' satellite re-test: every 15 s a pass is due,
// and the next refresh offers it to every NEAR stream (each still keeps its
// own 180 s gate).
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

class Console;
class NearSettingsDialog;
class Nearest;
class ProcessStream;
class QAction;
class QMenu;
class TheServer;

class NearestTable : public QTableWidget
{
    Q_OBJECT
public:
    static constexpr int kRetestPassMs = 15000;
    enum Row { RowMountPt = 0, RowStatus, RowUpTime, RowClients, RowPool, RowBaseNum };

    explicit NearestTable(QWidget *parent = nullptr);
    ~NearestTable() override;

    // Binds the table to the program and starts its refresh.
    void init(TheServer *server, Console *console, bool verbose);

    QTimer *refreshTimer() { return &m_refreshTimer; }
    QTimer *retestTimer() { return &m_retestTimer; }
    QMenu *contextMenu() const { return m_menu; }
    QAction *activeAction() const { return m_activeAction; }
    QAction *usersAction() const { return m_usersAction; }
    // The settings dialog of the edit under way; null when none is open.
    NearSettingsDialog *openSettingsDialog() const;

    // Each returns null when it finds nothing.
    Nearest *getStation() const;
    ProcessStream *getZIDE() const;
    Nearest *getPFATfromCol(int column) const;

public slots:
    void updateTable();
    void showContextMenu(const QPoint &pos);
    void onHelpPageActionTriggered();
    void onActivateActionTriggered(bool on);
    void onEditActionTriggered();
    void onRemoveActionTriggered();
    void onClearStatsActionTriggered();
    void onMapActionTriggered2();
    void onShowUserActionTriggered();
    void onUpdateToolTipTriggered(int column, int row = -1);
    void onUpdateToolTipTriggered() { onUpdateToolTipTriggered(-1, -1); }
    void svCntRun() { m_retestDue = true; }

private:
    void constructContextMenu();
    void setUpRows();
    void setCellText(int row, int column, const QString &text);
    Nearest *streamInColumn(int column) const;
    void carryOver(Nearest *live, const Nearest *copy);
    void removeStation(Nearest *stream);
    void log(const QString &text, int level, int type = 0) const;

    QPointer<TheServer> m_server;
    Console *m_console = nullptr;
    bool m_verbose = false;
    QString m_owner = QStringLiteral("SVR");
    QString m_tag = QStringLiteral("SVR");
    QStringList m_rowLabels;
    QTimer m_refreshTimer;
    QTimer m_retestTimer;
    bool m_retestDue = false;
    QMenu *m_menu = nullptr;
    QAction *m_activeAction = nullptr;
    QAction *m_usersAction = nullptr;
    QAction *m_updateToolTipAction = nullptr;
    QPointer<NearSettingsDialog> m_settingsDialog;
};
