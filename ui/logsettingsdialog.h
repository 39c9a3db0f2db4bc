// "Data Logging Settings": group Log of the settings — the data logs' rate,
// the data folder, zipping and FTP upload, expiry, the disk-space alert,
// debug time stamps and the RINEX post-processing. Values are written only
// on OK; a changed rate or data folder is signalled to the caller.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class LogSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LogSettingsDialog(QWidget *parent = nullptr);

    // Rate codes 3..9 by combo index; any other stored code shows 24 hours.
    static int rateForIndex(int index);
    static int indexForRate(int rate);

    QComboBox *intervalBox() const { return m_interval; }
    QLineEdit *dataPathEdit() const { return m_dataPath; }
    QCheckBox *compressBox() const { return m_compress; }
    QCheckBox *deleteOnCompressBox() const { return m_deleteOnCompress; }
    QCheckBox *sendBox() const { return m_send; }
    QCheckBox *deleteOnSendBox() const { return m_deleteOnSend; }
    QPushButton *ftpButton() const { return m_ftpButton; }
    QLineEdit *rinexInputEdit() const { return m_rinexInput; }

signals:
    void dataFileRateChanged(int rate);
    void dataFilePathChanged(const QString &path);
    void RINEX_RunNow_Request(const QString &input, const QString &output, const QString &script, bool now);

public slots:
    void onCompressBoxChecked(bool on);
    void onFtpBoxChecked(bool on);
    void onFileExpirationChecked(bool on);
    void onDiskSpaceAlertChecked(bool on);
    void onDataPathBrowseButtonClicked();
    void onSettingsButtonPush();
    void onRinexInputSelectClicked();
    void onRinexOutputSelectClicked();
    void onRinexScriptSelectClicked();
    void onRunRinexScriptClicked();
    void accept() override;

private:
    void buildForm();
    void saveSettings();
    QString chooseFolder(const QString &current, const QString &sub, const QString &title);

    QString m_defaultDataPath;
    QComboBox *m_interval = nullptr;
    QLineEdit *m_dataPath = nullptr;
    QGroupBox *m_rinex = nullptr;
    QLineEdit *m_rinexInput = nullptr;
    QLineEdit *m_rinexOutput = nullptr;
    QLineEdit *m_rinexScript = nullptr;
    QComboBox *m_rinexRate = nullptr;
    QCheckBox *m_compress = nullptr;
    QCheckBox *m_deleteOnCompress = nullptr;
    QCheckBox *m_send = nullptr;
    QPushButton *m_ftpButton = nullptr;
    QCheckBox *m_deleteOnSend = nullptr;
    QCheckBox *m_expire = nullptr;
    QSpinBox *m_expireDays = nullptr;
    QCheckBox *m_diskAlert = nullptr;
    QSpinBox *m_diskLimit = nullptr;
    QComboBox *m_diskUnit = nullptr;
    QCheckBox *m_debugStamps = nullptr;
};
