// The Add stage of one stream: the other streams, by name, whose messages
// its processor merges into it, and the stage's switch (the group box). The
// table shows the stream's own message types and those of each chosen
// stream, refreshed every 950 ms, and the warning line names the first
// message type the combination would carry twice, or two members of one
// message group. The opener (ZideActions) applies list and switch on Save.
//
// Binding leaves the stream alone: the message types shown at first include
// what the current additions bring. Only Analysis takes the additions away
// and re-runs the stream's analysis; after that, leaving without Save gives
// the stream its former list back and re-runs the analysis again.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class ProcessStream;
class QMessageBox;
class QTimer;

namespace Ui {
class ZideAddStreamDialog;
}

class ZideAddStreamDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZideAddStreamDialog(QWidget *parent = nullptr);
    ~ZideAddStreamDialog() override;

    // Binds the dialog to the stream; a null stream leaves it unbound.
    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);
    const ZideBinding &binding() const { return m_binding; }

    QStringList getAddList() const { return m_list; }
    int getAddCount() const { return m_list.size(); }
    QString getWarningText() const;
    bool isSelectionChecked() const;
    QString statusText() const;
    // The names the stream choice offers, after its blank first entry.
    QStringList offeredNames() const;
    bool isAnalysisRun() const { return m_analysisRun; }

    // The conflict check on message sets: the warning text, empty for none.
    static QString conflictText(const QList<int> &own, const QList<QPair<QString, QList<int>>> &added);

    static const char kHelpTopic[];

public slots:
    void updateTable();
    void chooseStream(const QString &name);
    void reject() override;

signals:
    void helpRequested(const QString &topic);

private slots:
    void on_helpToolButton_clicked();
    void on_pBtReset_clicked();
    void on_btSave_clicked();
    void on_btCancel_clicked();
    void on_pBtAnal_clicked();

private:
    void runAnalysis(const QStringList &list);
    void refillChoice();
    void setRow(int row, const QString &name, const QString &tooltip, bool highlight, const QString &text,
                qint64 count);
    void checkConflicts();

    Ui::ZideAddStreamDialog *ui;
    ZideBinding m_binding;
    QTimer *m_timer = nullptr;
    int m_refills = 0;
    qint64 m_stamp = 0;
    QStringList m_saved;
    QStringList m_list;
    bool m_analysisRun = false;
    bool m_gone = false;
    QPointer<QMessageBox> m_confirm;
};
