// The STATION translation of one stream: what the stream does with the base
// station's descriptor messages MT1007, MT1008 and MT1033 (remove, pass,
// pass with replacement texts, or remove and create them from the texts),
// the replacement texts themselves and the interval of created messages.
//
// The dialog edits the setting string in a copy of the stream's translation
// list; the translations dialog applies it when the dialog is accepted. The
// live translation keeps running unchanged while the dialog is open, so
// rovers never get the untranslated descriptors just because the operator
// looks at the settings. The "From Base Station" column reads the decoded
// station record, which no translation changes.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class ProcessStream;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class UserDataDialog;

class ZideTransStationDialog : public QDialog
{
    Q_OBJECT
public:
    // A field that is to be made empty: the stream's reader knows it.
    static const QString kBlankMark;
    // The "no replacement" text of a Replace With cell.
    static const QString kNone;

    explicit ZideTransStationDialog(QWidget *parent = nullptr);
    ~ZideTransStationDialog() override;

    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);
    const ZideBinding &binding() const { return m_binding; }

    bool isMasterOn() const;
    bool isForceEmptyMT1230() const;
    // Runs the writer, then a copy of the working list.
    QStringList getTransList();
    QString makeStationStr();
    QStringList getSavedTransList() const { return m_saved; }
    bool getSavedStationActive() const { return m_savedStationActive; }
    // The reader: true when the string was the stream's own STATION string,
    // false when the default was read instead.
    bool useStationStr(const QString &setting);

    // Message rows 0..2 (MT1007, MT1008, MT1033): "F", "P", "T", "C" or
    // "unknown".
    QString rowCode(int row) const;
    QString replaceText(int row) const;
    void setReplaceText(int row, const QString &text);
    QString statusText() const;
    // The edit dialog a row's Edit button opened, while it is open.
    UserDataDialog *editDialog() const;

public slots:
    void updateStreamData();
    void checkBoxClicked(int id);
    void textEdit_BtnClicked(int row);

signals:
    void helpRequested(const QString &topic);

private slots:
    void on_btSave_clicked();
    void on_btCancel_clicked();
    void on_cboBx_SendRate_currentIndexChanged(int index);
    void on_helpToolButton_clicked();
    void on_bt_NullAnt_clicked();
    void on_bt_RemoveAll_clicked();
    void on_btResetAll_clicked();

private:
    void buildForm();
    QCheckBox *actionBox(int row, int column) const;
    void setRowCode(int row, const QString &code);
    void remarkMessageRows();
    void showNote(const QString &text);
    void editFinished(int row, const QString &sent, const QString &proposed, int result);

    ZideBinding m_binding;
    QCheckBox *m_master = nullptr;
    QCheckBox *m_force1230 = nullptr;
    QTableWidget *m_stationTable = nullptr;
    QTableWidget *m_msgTable = nullptr;
    QComboBox *m_sendRate = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QStringList m_list;
    QStringList m_saved;
    QString m_setting;
    bool m_savedStationActive = false;
    int m_shownCounts[3] = {0, 0, 0};
    QTimer *m_timer = nullptr;
    QPointer<UserDataDialog> m_edit;
};
