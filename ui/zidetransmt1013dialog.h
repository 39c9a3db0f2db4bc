// The MT1013 (system parameters) set-up of one stream: a list of announced
// messages, each with its transmission interval and synchronous flag, filled
// from the stream's caster entry, from the messages decoded in the stream or
// by hand, and the switch "Add Sys Parms message (MT1013)". Only the switch
// is kept: on OK it goes into the stream's RTCM 3 decoder. The list lives as
// long as the dialog; the stream does not build an MT1013 from it yet.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class ProcessStream;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTextEdit;
class QTimer;

// Asks for one entry: message number, rate in seconds, sync flag.
class ZideTransMt1013AddMsgDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZideTransMt1013AddMsgDialog(QWidget *parent = nullptr);

    void setMsgId(int msg);
    int getMsgId() const;
    double getMsgRate() const;
    bool isSync() const;
    QString nameText() const;
    static QString nameTextOf(int msg);
    static QString summaryTextOf(int msg);

private slots:
    void on_spMsgType_valueChanged(int msg);

private:
    QSpinBox *m_type = nullptr;
    QDoubleSpinBox *m_rate = nullptr;
    QCheckBox *m_sync = nullptr;
    QLabel *m_name = nullptr;
    QTextEdit *m_summary = nullptr;
};

class ZideTransMt1013Dialog : public QDialog
{
    Q_OBJECT
public:
    // MT1013 counts its entries in 5 bits.
    static constexpr int kMaxEntries = 31;

    struct Entry
    {
        int msg = 0;
        int interval = 0; // tenths of a second, 0 when unknown
        bool sync = true;
    };

    explicit ZideTransMt1013Dialog(QWidget *parent = nullptr);
    ~ZideTransMt1013Dialog() override;

    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);
    const ZideBinding &binding() const { return m_binding; }
    bool isMasterOn() const;
    // The entries in use (the table's rows).
    QList<Entry> entries() const;
    QString statusText() const;
    bool isFilling() const { return m_fill; }
    // The add dialog while it is open.
    ZideTransMt1013AddMsgDialog *addDialog() const { return m_add.data(); }

public slots:
    void updateTable();
    void syncStateClicked(int row, bool checked);

signals:
    void helpRequested(const QString &topic);

private slots:
    void on_helpToolButton_clicked();
    void on_addToolButton_clicked();
    void on_rbt_FrmCasterEntry_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_chkBx_EnableMT1013translate_clicked(bool checked);
    void on_clearButton_clicked();
    void on_lstMsgs_cellClicked(int row, int column);
    void on_AutoFillButton_clicked();

private:
    void buildForm();
    void resetEntries();
    void show_(const QString &text);
    int rowCount() const;
    bool putEntry(int *n, const Entry &entry);
    void rebuildRows(int n);
    void addRowFor(int row);
    void addFinished(int result);

    ZideBinding m_binding;
    Entry m_entries[kMaxEntries];
    QList<int> m_excluded;
    bool m_fill = true;
    int m_wait = 0;
    QTimer *m_timer = nullptr;
    QPointer<ZideTransMt1013AddMsgDialog> m_add;

    QCheckBox *m_enable = nullptr;
    QRadioButton *m_fromCaster = nullptr;
    QRadioButton *m_fromBase = nullptr;
    QRadioButton *m_fromData = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_status = nullptr;
};
