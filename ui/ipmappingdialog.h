// "IP Mapping Setup": how one of the caster's eight listeners presents
// itself (machine, public and DNS addresses, the advertised one, its name)
// and whether it serves TLS with which certificate and key. OK writes the
// listener's record; a TLS path or passphrase that changed is loaded at
// once (a file that does not load keeps the old TLS values), and a
// listening listener whose binding or TLS changed is restarted after the
// operator confirms.
#pragma once

#include "services/casterlistensettings.h"

#include <QByteArray>
#include <QDialog>
#include <functional>

namespace Ui {
class IPmappingDialog;
}

class Console;
class DesktopActions;
class ListenerIdentity;
class TheServer;

class IPmappingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit IPmappingDialog(QWidget *parent = nullptr);
    ~IPmappingDialog() override;

    // The records the settings file keeps, the running server (null: none
    // listens), the restart sequence and where certificates are kept.
    void setCaster(CasterListenSettings::Listeners *listeners, TheServer *server, ListenerIdentity *identity,
                   int index, const QString &certsPath);
    bool applyChanges();
    void updateCasterLabel();
    QString statusHtml() const;

    // The operator's answers; tests replace them. Each returns false when
    // the operator cancelled.
    std::function<QString(const QString &title, const QString &filter)> chooseFile;
    std::function<bool(QString *passphrase)> askPassphrase;
    std::function<bool(QString *name)> askNickname;
    std::function<bool(const QString &question)> confirmRestart;

private slots:
    void on_toolButton_clicked();
    void on_rb_DNS_clicked();
    void on_rb_PubicIP_clicked();
    void on_rb_PrivateIP_clicked();
    void on_sp_machinePort_valueChanged(int value);
    void on_sp_publicPort_valueChanged(int value);
    void on_pb_DNS_test_clicked();
    void on_pb_PublicIP_test_clicked();
    void on_pb_PrivateIP_test_clicked();
    void on_pb_PingDNS_clicked();
    void on_pb_PingPublicIP_clicked();
    void on_pb_PingMachineIP_clicked();
    void on_pb_EditCasterName_clicked();
    void on_groupBox_Certs_clicked(bool checked);
    void on_pb_Cert_view_clicked();
    void on_pb_Cert_load_clicked();
    void on_pb_Key_load_clicked();
    void on_pb_Key_Cert_validate_clicked();

private:
    void log(const QString &text, int level);
    void appendStatus(const QString &html);
    void applyMode(int mode);
    void openPage(bool ping, const QString &host, int port);
    ListenerSettings *record() const;

    Ui::IPmappingDialog *ui;
    CasterListenSettings::Listeners *m_listeners = nullptr;
    TheServer *m_server = nullptr;
    ListenerIdentity *m_identity = nullptr;
    Console *m_console = nullptr;
    int m_index = 0;
    QString m_certsPath;
    QString m_logOwner = QStringLiteral("SVR");
    QString m_logTag = QStringLiteral("SVR");
    QString m_nickname;
    QByteArray m_keyPassphrase;
};
