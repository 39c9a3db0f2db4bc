// Edits the mail account of the mail service: mailbox address, password,
// sender name and default CC address. Host and port are shown, not edited.
// It checks the entries before saving, sends a test mail with the saved
// account, opens the mail log and the account's web-mail page, and shows
// how many mails were sent.
#pragma once

#include <QDialog>
#include <QPointer>

class Console;
class MailClient;
class Reports;
class TheServer;
class getEmailAddrDialog;

namespace Ui {
class emailSetUpDialog;
}

class emailSetUpDialog : public QDialog
{
    Q_OBJECT
public:
    explicit emailSetUpDialog(QWidget *parent = nullptr);
    ~emailSetUpDialog() override;

    // The mail service and the console tags of the dialog's entries; fills
    // the form from the service.
    void setUp(MailClient *mailClient, const QString &ownerTag, const QString &entryTag);
    // The report generator that writes the mail log page ("Logs"); not owned.
    void setReports(Reports *reports) { m_reports = reports; }
    // True when the entries may be saved; the status says why not.
    bool checkEntries();
    QString statusText() const;
    // The recipient question of a running test mail; null otherwise.
    getEmailAddrDialog *recipientDialog() const { return m_recipient; }

    Ui::emailSetUpDialog *form() const { return m_ui; }

public slots:
    void on_pbReset_clicked();
    void on_pbSave_clicked();
    void on_pbTestMail_clicked();
    void on_pbMailLog_clicked();
    void on_pbWebMail_clicked();
    void on_pbCancel_clicked();
    void on_gbSMTPdetails_clicked() {}
    void on_gbCCdetails_clicked() {}

private:
    // True when the form holds what the service has saved.
    bool formMatchesAccount() const;
    void sendTestMail();
    void setStatus(const QString &text);
    void log(int level, const QString &html);

    Ui::emailSetUpDialog *m_ui;
    TheServer *m_server = nullptr;
    Reports *m_reports = nullptr;
    Console *m_console = nullptr;
    MailClient *m_mailClient = nullptr;
    QString m_ownerTag = QStringLiteral("mail");
    QString m_entryTag = QStringLiteral("mail");
    QString m_statusBase = QStringLiteral("Enter the credentials for your eMail account here");
    QPointer<getEmailAddrDialog> m_recipient;
};

// Runs the account dialog for the mail service; true when it was saved (the
// service then holds and uses the new account).
bool openEmailSetupDialog(MailClient *mailClient, QWidget *parent = nullptr, Reports *reports = nullptr);
