// The translations of one stream's Translate stage: each with its own
// Active flag, the master box (the stage's switch) and the Setup button of
// each translation's set-up dialog. A set-up dialog's result is applied
// only when it changes something: every change of the translation list
// restarts the stream's decoders (lock continuity is lost mid-stream), so
// an unchanged close must not cause one.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QPointer>

class ProcessStream;
class QTimer;
class ZideTransEcefDialog;
class ZideTransFamilyDialog;
class ZideTransLastObsDialog;
class ZideTransStationDialog;

namespace Ui {
class ZideTransMainDialog;
}

class ZideTransMainDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZideTransMainDialog(QWidget *parent = nullptr);
    ~ZideTransMainDialog() override;

    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);
    const ZideBinding &binding() const { return m_binding; }

    bool isMasterOn() const;
    bool isSetActive(int row) const;
    static QString rowKeyword(int row);
    bool addRow(int row, bool setUpEnabled, bool active, const QString &title, const QString &toolTip);
    QString activeCell(int row) const;
    QString statusText() const;
    // The set-up dialog a Setup button opened, while it is open.
    QDialog *setUpDialog() const { return m_setUp.data(); }

    static const char kHelpTopic[];

signals:
    void helpRequested(const QString &topic);

public slots:
    void updateLabel();
    void setUpDialog_BtnClicked(int row);

private slots:
    void on_chk_MasterOnOff_clicked(bool checked);
    void on_helpToolButton_clicked();

private:
    void familyFinished(ZideTransFamilyDialog *dialog, int row, int result);
    void lastObsFinished(ZideTransLastObsDialog *dialog, int result);
    void ecefFinished(ZideTransEcefDialog *dialog, int result);
    void stationFinished(ZideTransStationDialog *dialog, int result);
    bool checkCurrent();
    // Hands the list and the master box to the stream when either differs;
    // true when it did.
    bool applyIfChanged(const QStringList &list);
    void setCell(int row, bool on);
    void note(const QString &text);

    Ui::ZideTransMainDialog *ui;
    ZideBinding m_binding;
    QTimer *m_timer = nullptr;
    QPointer<QDialog> m_setUp;
};
