// "Automatic BackUp Settings": how often backups run, how many archives are
// kept, the archive password and the off-site methods. The dialog stores
// nothing itself: runFor() loads it from the backup service, runs it and on
// OK hands the values back and saves the service's settings. The password
// is never shown in a log line or a summary, and never mailed: "eMail" mails
// the summary and the archive list through the program's mail service.
#pragma once

#include "ui/emailaddrdialog.h"

#include <QDialog>
#include <QPointer>

class BackUpServices;
class Console;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;
class QPushButton;

struct BackupSettingsValues
{
    int rate = 24;
    int keepCount = 10;
    bool usePassword = false;
    QString password;
    bool sendOffsite = true;
    bool byFtp = false;
    QString ftpTarget;
    bool byEmail = false;
    QString emailTarget;
    bool byCloud = false;
    QByteArray cloudText;
};

class BackupSettings : public QDialog
{
    Q_OBJECT
public:
    explicit BackupSettings(QWidget *parent = nullptr);
    ~BackupSettings() override;

    // Loads, runs and, when accepted, writes back into the service.
    static int runFor(BackUpServices *service, QWidget *parent);

    void setValues(BackUpServices *service, const BackupSettingsValues &v);
    BackupSettingsValues values() const;
    static int rateHoursForIndex(int index);
    static int indexForRateHours(int hours);
    QString summaryText(bool withArchives) const;
    QString statusText() const;
    QString timespanText() const;

    QComboBox *rateBox() const { return m_rate; }
    QSpinBox *keepBox() const { return m_keep; }
    QCheckBox *usePasswordBox() const { return m_usePassword; }
    QLineEdit *passwordEdit() const { return m_password; }
    QGroupBox *offsiteGroup() const { return m_offsite; }
    QGroupBox *emailGroup() const { return m_byEmail; }
    QLineEdit *emailSummaryEdit() const { return m_emailSummary; }
    // The recipient question while it is open, else null.
    getEmailAddrDialog *recipientDialog() const { return m_recipient; }
    // Whether the e-mail recipient chose to copy the mail service's default
    // copy address; shown in the status and the summary, not stored.
    bool ccChosen() const { return m_cc; }

public slots:
    void on_tb_GeneratePassword_clicked();
    void on_pb_FTP_clicked();
    void on_pb_EMail_clicked();
    void on_tb_EMailThePassword_clicked();
    void on_sBoxKeepCnt_valueChanged(int value);
    void on_cbRunRate_currentIndexChanged(int index);
    void on_chkBox_UsePassword_clicked(bool checked);
    void on_gbOffSiteSettings_clicked(bool checked);
    void on_gbSendByFTP_clicked(bool checked);
    void on_gbSendByEMail_clicked(bool checked);
    void on_gbSendBySecureCloud_clicked(bool checked);
    void on_buttonBox_accepted();

private:
    void updateTimespan();
    void log(const QString &text, int level);
    getEmailAddrDialog *askRecipient(const QString &name, const QString &address);
    void takeRecipient(getEmailAddrDialog *ask);
    void mailSummary(getEmailAddrDialog *ask);
    QString copyAddress() const;

    QPointer<BackUpServices> m_service;
    QPointer<Console> m_console;
    QComboBox *m_rate;
    QSpinBox *m_keep;
    QLabel *m_timespan;
    QCheckBox *m_usePassword;
    QLineEdit *m_password;
    QGroupBox *m_offsite;
    QGroupBox *m_byFtp;
    QLineEdit *m_ftpSummary;
    QGroupBox *m_byEmail;
    QLineEdit *m_emailSummary;
    QGroupBox *m_byCloud;
    QLineEdit *m_cloudSummary;
    QLabel *m_status;
    QPointer<getEmailAddrDialog> m_recipient;
    bool m_cc = true;
};
