// The LASTOBS translation of one stream: which observation family the
// decoder marks as the last of each epoch, so that a rover still sees a
// complete epoch after the filter removed the family that used to come
// last. It edits the translation's setting string in a copy of the stream's
// translation list; the translations dialog applies it on OK.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QStringList>

class ProcessStream;
class QAbstractButton;
class QTimer;

namespace Ui {
class ZideTransLastObsDialog;
}

class ZideTransLastObsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZideTransLastObsDialog(QWidget *parent = nullptr);
    ~ZideTransLastObsDialog() override;

    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);

    bool isTransOn() const;
    QString getLast();
    QStringList getTransList();
    QStringList getSavedTransList() const { return m_saved; }
    QString makeLASTOBSstr();
    bool useLASTOBSstr(const QString &setting);
    void selectLast(int row);
    static QString familyCode(int row);
    QString statusText() const;

public slots:
    void updateStreamData();
    void lastObs_BtnClicked(int row);

signals:
    void helpRequested(const QString &topic);

private slots:
    void on_helpToolButton_clicked();
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    void fillTable();
    bool addRow(int row, bool last, bool present, bool filtered, const QString &text, const QString &toolTip);

    Ui::ZideTransLastObsDialog *ui;
    ZideBinding m_binding;
    QString m_code = QStringLiteral("NONE");
    QStringList m_list;
    QStringList m_saved;
    QString m_setting;
    QTimer *m_timer = nullptr;
};
