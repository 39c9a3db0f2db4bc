// The station list of one NEAR stream: the bases that alone may join its
// pool while the list is switched on, each with a weight (a percentage that
// scales its distance) or an offset (metres taken off its distance). The
// NEAR settings dialog hands it the list as text and, after Save, reads back
// the switch and the lists. While open it shows each listed base's live
// state (in the USED pool, format, message types, message count), refreshed
// every 950 ms, and a pick list of the caster's streams that could serve
// the pool. Nothing of the NEAR stream is changed here.
#pragma once

#include <QBrush>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

class Console;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QToolButton;
class TheServer;

class near_AddStreamDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 950;

    explicit near_AddStreamDialog(QWidget *parent = nullptr);
    ~near_AddStreamDialog() override;

    // Nothing is set up with a null server or an empty NEAR name.
    void setUp(TheServer *server, const QString &nearName, bool useList, const QString &listText);

    // Results, read after Save.
    bool isListUsed() const;
    QString listText(const QString &separator) const;
    QStringList names() const { return m_names; }
    QVector<double> weights() const { return m_weights; }
    QVector<double> offsets() const { return m_offsets; }
    int stationCount() const { return m_names.size(); }

    // "150 %" or "250 m".
    static QString adjustText(double weight, double offset);

    QGroupBox *selectionGroup() const { return m_gbSelection; }
    QComboBox *streamCombo() const { return m_cbStreams; }
    QTableWidget *table() const { return m_table; }
    QLabel *statusLabel() const { return m_lbStatus; }
    QLabel *warningLabel() const { return m_lbWarning; }
    QTimer *refreshTimer() { return &m_timer; }
    QMenu *contextMenu() const { return m_menu; }

public slots:
    void updateTable();
    void on_cellClicked(int row, int column);
    void showContextMenu(const QPoint &pos);
    void on_helpToolButton_clicked();
    void on_pBtRemoveAll_clicked();
    void on_pBtReset_clicked();
    void on_cbBoxStreams_activated(const QString &text);
    void on_btSave_clicked();
    void on_btCancel_clicked();
    void on_pBtAdd_clicked();
    void on_pBtAddAll_clicked();
    void onRemoveUserButtonClicked();

private:
    void buildForm();
    void parseListText(const QString &text);
    void fillStreamCombo();
    void addStation(const QString &name);
    void setRow(int row, const QString &name, const QString &toolTip, bool used, const QString &format,
                const QString &msgTypes, qint64 count, double weight, double offset);
    void editAdjust(int row);
    void log(const QString &text, int level) const;
    void removeStationNamed(const QString &name);

    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_owner;
    QString m_tag;
    QPointer<TheServer> m_server;
    QTimer m_timer;
    int m_refreshCount = 0;
    qint64 m_registryIdentity = -1;
    QString m_nearName;
    bool m_initialUseList = false;
    QString m_initialListText;
    QStringList m_names;
    QVector<double> m_weights;
    QVector<double> m_offsets;
    QTableWidget *m_table = nullptr;
    QStringList m_columnLabels;
    const QString m_usedMark = QString(QChar(0x2713));
    QBrush m_textBrush = QBrush(Qt::black);
    QMenu *m_menu = nullptr;
    QAction *m_removeAction = nullptr;

    QGroupBox *m_gbSelection = nullptr;
    QComboBox *m_cbStreams = nullptr;
    QPushButton *m_pBtAdd = nullptr;
    QPushButton *m_pBtAddAll = nullptr;
    QPushButton *m_pBtRemoveAll = nullptr;
    QPushButton *m_pBtReset = nullptr;
    QToolButton *m_helpButton = nullptr;
    QLabel *m_lbStatus = nullptr;
    QLabel *m_lbWarning = nullptr;
    QPushButton *m_btSave = nullptr;
    QPushButton *m_btCancel = nullptr;
};
