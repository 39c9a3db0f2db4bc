// Every threshold, switch and list of the ban engine in one window: live
// explanations of each change, the counts of the ban lists with console
// printouts, the list editors and the banned-IP list (which apply and save
// their changes at once), the Defaults of the thresholds and the reset of the
// temporary bans. The thresholds and switches reach the IP lists on Ok only.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class IPlist;
class IpReports;
class QCheckBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTableWidget;
class QTimer;
class QToolButton;
class ServerSettings;

class IPbanSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit IPbanSettingsDialog(QWidget *parent = nullptr);
    ~IPbanSettingsDialog() override;

    // Creates, runs and disposes of the dialog: the window geometry comes
    // from and goes back to the settings; Ok applies and saves.
    // `showReport` shows the ban report in the document viewer.
    static void editBanSettings(QWidget *parent, IPlist *list, IpReports *reports, ServerSettings *settings,
                                bool openMountNames, bool openEmails, const std::function<void()> &showReport = {});
    // A restored window narrower than 530 or lower than 650 opens at
    // 530 x 630.
    static QSize fittedSize(const QSize &restored);
    static void fitGeometry(QWidget *window, const QByteArray &geometry);

    void setIpList(IPlist *list);
    void setReports(IpReports *reports) { m_reports = reports; }
    // The Report button runs this (the ban report in the document viewer);
    // without it the report goes to the console.
    void setReportShower(const std::function<void()> &show) { m_showReport = show; }
    void setServerSettings(ServerSettings *settings) { m_settings = settings; }
    void setOpenRequests(bool mountNames, bool emails);
    // Writes every control back into the lists' settings.
    void getValues();
    QString statusText() const;
    QTimer *labelTimer() const { return m_labelTimer; }

public slots:
    void updateLabel();
    void on_btResetValues_clicked();
    void on_toolBresetBanList_clicked();
    void on_toolB_editBanMountPts_clicked();
    void on_toolB_editBlockedEmails_clicked();
    void on_toolB_editBlockedUserAgents_clicked();
    void on_toolB_editExemptAgents_clicked();
    void on_toolB_editExemptIPs_clicked();
    void on_btEdit_clicked();
    void on_btPrintList_clicked();
    void listBans(int row);

private:
    void showStatus(const QString &text);
    QString repeatDuration() const;
    void explain(QObject *sender);
    // Runs the list editor of one row; true on Save.
    bool runEditor(const QStringList &texts, int mode, QCheckBox *useBox, QStringList *working,
                   const QStringList &basic);

    IPlist *m_list = nullptr;
    IpReports *m_reports = nullptr;
    std::function<void()> m_showReport;
    ServerSettings *m_settings = nullptr;
    QTimer *m_labelTimer = nullptr;
    bool m_verbose = false;
    QStringList m_mountPtNames;
    QStringList m_exemptAgents;
    QStringList m_exemptIpTexts;
    QStringList m_blockedAgents;
    bool m_openMountNames = false;
    bool m_openEmails = false;

    QGroupBox *m_group = nullptr;
    QSpinBox *m_firstTrip = nullptr, *m_period = nullptr, *m_secondTrip = nullptr, *m_forgive = nullptr;
    QCheckBox *m_quick = nullptr;
    QSpinBox *m_minKb = nullptr, *m_minSec = nullptr;
    QCheckBox *m_repeat = nullptr;
    QSpinBox *m_repeatCnt = nullptr, *m_repeatMult = nullptr, *m_serverMult = nullptr;
    QCheckBox *m_perMin = nullptr;
    QSpinBox *m_perMinRate = nullptr;
    QCheckBox *m_perIp = nullptr;
    QSpinBox *m_perIpCount = nullptr;
    QCheckBox *m_baseRate = nullptr;
    QSpinBox *m_baseRateBps = nullptr;
    QCheckBox *m_countTables = nullptr, *m_quickBan = nullptr, *m_sandbox = nullptr;
    QCheckBox *m_byMount = nullptr, *m_byEmail = nullptr, *m_byAgent = nullptr;
    QCheckBox *m_showBan = nullptr, *m_showUnban = nullptr, *m_showBanned = nullptr;
    QLabel *m_currentCnt = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_counts = nullptr;
    QList<QToolButton *> m_listButtons;
    QList<QLabel *> m_countLabels;
};
