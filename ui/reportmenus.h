// The operator's front to the local reports: the four report submenus of the
// main window's Reports menu, the IP and account pickers, and one runner,
// getReport(id), that builds a report page, points the document viewer at it
// and logs the run to the console and to the weekly connections log.
#pragma once

#include "ui/consoleservices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class Console;
class IPlist;
class QAction;
class QMenu;
class QWidget;
class UserAccountStore;
class CustomerStore;

// The document viewer as the report runner drives it.
class ReportViewer : public ConsoleBrowser
{
public:
    // Loads the file (or the page table's URL of `name` when empty) into
    // the current tab and titles it from the page table.
    virtual void showReportFile(const QString &name, const QString &path) = 0;
};

// What a run needs of the rest of the program; every part may be absent.
struct ReportRunner
{
    Console *console = nullptr;
    ConsoleReports *reports = nullptr;
    // The viewer; a run is a request to show, so it may create the window.
    // Null without a display.
    std::function<ReportViewer *()> viewer;
    std::function<void(const QString &)> writeConnectionsLog;
    // The plain-HTTP base address of the first listener on its local address.
    std::function<QString()> casterBaseUrl;
    std::function<QString()> pagesPath;
    // A whole page around a report body.
    std::function<QString(const QString &, const QString &)> wrapPage;
    UserAccountStore *users = nullptr;
    CustomerStore *customers = nullptr;
    IPlist *ipList = nullptr;
    // The review of the time-restricted accounts as HTML; it mails the
    // owners' reminders only when asked to.
    std::function<QString(bool sendMail)> timeRestrictionsReport;
    // The mount points seen from each address, one tool tip per address.
    std::function<QStringList(const QStringList &)> ipToolTips;
    QWidget *dialogParent = nullptr;
    bool verbose = false;
};

class ReportMenus : public QObject
{
    Q_OBJECT
public:
    explicit ReportMenus(QObject *parent = nullptr);

    void init(const ReportRunner &runner);
    const ReportRunner &runner() const { return m_run; }

    void buildUsersMenu(QMenu *menu);
    void buildStreamsMenu(QMenu *menu);
    void buildRecentLogsMenu(QMenu *menu);
    void buildAccountsMenu(QMenu *menu);
    void buildNetworkMenu(QMenu *menu);

    static QString getReportTitle(int id);
    // The viewer link of a web command report: the caster's own page with
    // Md=2, this run's viewer token and a fresh random text.
    QString viewerLink(int id) const;

    // The id of the last run (tests and the toolbar read it).
    int lastReportId() const { return m_lastId; }
    QString lastReportPath() const { return m_lastPath; }

public slots:
    void getReport(int id);
    void getIPreport();
    void doIPreport();

private:
    void addEntry(const QString &text, int level, int type);
    void runPage(const QString &name);
    void runViewerLink(int id, const QString &tab);
    void runUserAccountReport();
    void runCustomerReport();
    void runTimeRestrictionsReport(bool sendMail);
    void showOwnFile(const QString &title, const QString &html);
    void finishRun(int id);
    QAction *addReport(QMenu *menu, const QString &text, int id, const QString &toolTip = QString());

    ReportRunner m_run;
    QString m_pendingIp;
    QTimer m_ipReportTimer;
    int m_lastId = 0;
    QString m_lastPath;
};
