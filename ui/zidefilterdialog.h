// The Filter stage of one stream: which RTCM message numbers its processor
// removes before the data go to clients, and the stage's switch (the group
// box). The dialog works on a copy of the stream's list; the opener
// (ZideActions) applies list and switch on OK. Every message number the
// stream's decoder has counted, and every listed number, has a row with a
// check box; the table is rebuilt every 550 ms from the live counts.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class ProcessStream;
class QTimer;
class ZideFilterAddMsgDialog;

namespace Ui {
class ZideFilterDialog;
}

class ZideFilterDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZideFilterDialog(QWidget *parent = nullptr);
    ~ZideFilterDialog() override;

    // Binds the dialog to the stream; a null stream leaves it unbound.
    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);
    const ZideBinding &binding() const { return m_binding; }

    QList<int> getFilterList() const { return m_list; }
    int getFilterCount() const { return m_list.size(); }
    int getRowCount() const;
    bool isSelectionChecked() const;
    // The table row showing the number; -1 when none.
    int rowOf(int msg) const;
    QString statusText() const;

    // The help page the help button opens.
    static const char kHelpTopic[];

signals:
    void helpRequested(const QString &topic);

public slots:
    void updateTable();
    void filterStateClicked(int msg);

private slots:
    void on_helpToolButton_clicked();
    void on_rbt_None_clicked();
    void on_rbt_all_clicked();
    void on_rbt_Selected_clicked();
    void on_addToolButton_clicked();
    void on_addBcastOrbits_clicked();

private:
    void setRow(int row, bool filtered, int msg, int count);
    void applyRadioRule();
    void showNote(const QString &text);
    void addToList(int msg);

    Ui::ZideFilterDialog *ui;
    ZideBinding m_binding;
    QList<int> m_list;
    QTimer *m_timer = nullptr;
    QPointer<ZideFilterAddMsgDialog> m_addDialog;
};
