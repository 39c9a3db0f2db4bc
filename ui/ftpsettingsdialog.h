// "FTP Settings": the upload target of data files and backups (group FTP),
// with a Test button that uploads a small file with the values typed. The
// URL is normalised to "scheme://host/path/" before a test and a save; the
// password is stored as Base64 in the owner-only settings file.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

class FtpSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FtpSettingsDialog(QWidget *parent = nullptr);

    // The normalised form of a typed URL; empty when it is not valid.
    static QString normalizedUrl(const QString &typed);
    // The status text of a test that ended with this network error.
    static QString statusTextFor(int networkError);
    QString statusText() const;

public slots:
    void onTestButtonPressed();
    void accept() override;

signals:
    void testFinished();

private slots:
    void requestFinished(QNetworkReply *reply);

private:
    void normalizeUrl();
    void saveSettings();

    QLineEdit *m_url;
    QLineEdit *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QPushButton *m_test;
    QLabel *m_status;
    QNetworkAccessManager *m_network;
};
