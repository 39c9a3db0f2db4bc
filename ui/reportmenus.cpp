/*
 * Fills the report submenus, asks for the account or address a report needs, and runs and logs
 * reports by number. Most menu actions end in getReport, which looks the number up in the
 * DocViewer table and hands over to the runner for that kind: a built page, a link to the caster,
 * or an HTML body written to a file here. The account pickers do not block, so their reports are
 * finished in the dialog's handler after getReport has returned. An address without known use
 * waits on a timer first. The runners share m_run for services and m_lastPath for the file being
 * shown.
 */
#include "ui/reportmenus.h"

#include "accounts/customer.h"
#include "accounts/customerstore.h"
#include "accounts/useraccountstore.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "protection/iplist.h"
#include "ui/docviewerpages.h"
#include "ui/userdatadialog.h"

#include <QAction>
#include <algorithm>
#include <memory>
#include <QMap>
#include <QMenu>
#include <QRegularExpression>

namespace {
const QString kReportTag = QStringLiteral("RPT");
} // namespace

ReportMenus::ReportMenus(QObject *parent) : QObject(parent)
{
    // One start gives one report; without this the timer would repeat the lookup report every 3
    // seconds.
    m_ipReportTimer.setSingleShot(true);
    m_ipReportTimer.stop();
    connect(&m_ipReportTimer, &QTimer::timeout, this, &ReportMenus::doIPreport);
}

// Copies the struct but not the objects its pointers name, so those must outlive this object. The
// members are read at each use, so a later init also applies to dialogs already open.
void ReportMenus::init(const ReportRunner &runner)
{
    m_run = runner;
}

QString ReportMenus::getReportTitle(int id)
{
    return DocViewer::reportTitle(id);
}

// Without a console the message is dropped. Texts carry HTML markup, so callers escape the outside
// values they insert.
void ReportMenus::addEntry(const QString &text, int level, int type)
{
    if (m_run.console)
        m_run.console->addEntry(kReportTag, kReportTag, text, false, level, type);
}

// The action belongs to the menu, so clearing the menu deletes it together with its connection.
// That is what lets the build methods run again without leaving old triggers behind.
QAction *ReportMenus::addReport(QMenu *menu, const QString &text, int id, const QString &toolTip)
{
    QAction *a = menu->addAction(text);
    // An action with no tooltip of its own shows its text instead, so an empty string is not set
    // over that default.
    if (!toolTip.isEmpty())
        a->setToolTip(toolTip);
    connect(a, &QAction::triggered, this, [this, id]() { getReport(id); });
    return a;
}

// Starts from an empty menu, so calling it again replaces the entries instead of doubling them. A
// null menu is ignored, as in the other build methods.
void ReportMenus::buildUsersMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    menu->setToolTipsVisible(true);
    addReport(menu, QStringLiteral("By Name, detailed (classic)"), 1);
    addReport(menu, QStringLiteral("By Fixed / Float / Anon state"), 160);
    menu->addSeparator();
    addReport(menu, QStringLiteral("By Name"), 4);
    addReport(menu, QStringLiteral("By MountPt"), 3);
    addReport(menu, QStringLiteral("By Agent Used"), 5);
    menu->addSeparator();
    // This report needs an address first, so the action opens the picker, which later runs report
    // 2 itself.
    menu->addAction(QStringLiteral("By IP Used..."), this, &ReportMenus::getIPreport);
}

void ReportMenus::buildStreamsMenu(QMenu *menu)
{
    if (!menu)
        return;
    // QMenu::clear() removes the entry of a submenu but leaves the submenu object, a child of this
    // menu. The direct children are therefore collected and deleted, or each rebuild would leave
    // one more unused "Recent Connection Logs" menu behind.
    const QList<QMenu *> old = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    menu->clear();
    qDeleteAll(old);
    menu->setToolTipsVisible(true);
    addReport(menu, QStringLiteral("MountPt Report (classic)"), 20);
    menu->addSeparator();
    addReport(menu, QStringLiteral("By Data Received"), 23);
    addReport(menu, QStringLiteral("By Data Served"), 24);
    addReport(menu, QStringLiteral("By Clients Served"), 25);
    addReport(menu, QStringLiteral("By Longest Connection"), 26);
    addReport(menu, QStringLiteral("By Most Re-Connections"), 28);
    QMenu *recent = menu->addMenu(QStringLiteral("Recent Connection Logs"));
    // A submenu appears in its parent through its menuAction, so the tooltip has to be set there.
    recent->menuAction()->setToolTip(QStringLiteral("Recent Connection Log events"));
    buildRecentLogsMenu(recent);
    menu->addSeparator();
    addReport(menu, QStringLiteral("Show Only Off-Line Streams"), 22);
    addReport(menu, QStringLiteral("Show Agents Used"), 29);
    menu->addSeparator();
    addReport(menu, QStringLiteral("NEAR Streams Summary"), 100);
}

void ReportMenus::buildRecentLogsMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    menu->setToolTipsVisible(true);
    addReport(menu, QStringLiteral("Serial Streams"), 33);
    addReport(menu, QStringLiteral("Remote-Relay"), 30);
    addReport(menu, QStringLiteral("Push_In"), 31);
    addReport(menu, QStringLiteral("Push_Out"), 32);
    addReport(menu, QStringLiteral("Raw TCP/IP"), 34);
}

// Numbers 122 and 123 differ here only in number and wording; whether mail goes out is decided by
// withMail in the table entry that getReport reads.
void ReportMenus::buildAccountsMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    menu->setToolTipsVisible(true);
    addReport(menu, QStringLiteral("Single User Account Report"), 120,
              QStringLiteral("<nobr>Display a report of the setting</nobr><nobr>for a selected <b>User Account</b>.</nobr>"));
    addReport(menu, QStringLiteral("Single Customer Account Report"), 150,
              QStringLiteral("<nobr>Display a report of the setting and user accounts</nobr><nobr>which are associated "
                             "with a selected <b>Customer Account</b>.</nobr>"));
    menu->addSeparator();
    addReport(menu, QStringLiteral("Run Time Restrictions Report"), 122,
              QStringLiteral("<nobr>Display a report of the time period remaining</nobr><nobr>for any user with a time "
                             "restriction.</nobr><br><nobr><b>DO NOT</b> send eMail to the owner account.</nobr>"));
    addReport(menu, QStringLiteral("Run Time Restrictions Report, with eMail"), 123,
              QStringLiteral("<nobr>Display a report of the time period remaining</nobr><nobr>for any user with a time "
                             "restriction.</nobr><br><nobr>and <b>send eMail</b> to the owner account, if not already "
                             "done.</nobr>"));
    menu->addSeparator();
}

void ReportMenus::buildNetworkMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    menu->setToolTipsVisible(true);
    addReport(menu, QStringLiteral("General Status Report"), 40);
    addReport(menu, QStringLiteral("UpTime Report"), 41);
    addReport(menu, QStringLiteral("Resources Report"), 46);
    menu->addSeparator();
    menu->addAction(QStringLiteral("IP Lookup..."), this, &ReportMenus::getIPreport);
    addReport(menu, QStringLiteral("IP Connections"), 42);
    addReport(menu, QStringLiteral("IP Usage Report"), 44);
    addReport(menu, QStringLiteral("Blocked IPs Report"), 43);
}

// Returns an empty string for a report that is not of the viewer link kind. The random part is
// drawn on each call, so two links for the same report differ. The arguments are filled in by one
// arg() call, so a percent sign inside one of them is not taken for another placeholder.
QString ReportMenus::viewerLink(int id) const
{
    const DocViewer::ReportMenuEntry entry = DocViewer::reportMenuEntry(id);
    if (entry.kind != DocViewer::ReportKind::ViewerLink)
        return QString();
    const QString base = m_run.casterBaseUrl ? m_run.casterBaseUrl() : QString();
    // Everything after "Md=" is the value of Md: the parts are joined by "?".
    return QStringLiteral("%1/VESK::%2?Md=%3?ADIN=%4?CVIK=%5")
        .arg(base, entry.page, QStringLiteral("2"), DocViewer::viewerToken(), randomPassword(10));
}

// Page, link and time reports complete inside this call and are logged at its end, even when a
// missing service meant nothing was shown. Account reports return early and log themselves.
void ReportMenus::getReport(int id)
{
    m_lastId = id;
    // Cleared first, so a run that writes no file does not leave the path of the previous report
    // in lastReportPath().
    m_lastPath.clear();
    const DocViewer::ReportMenuEntry entry = DocViewer::reportMenuEntry(id);
    switch (entry.kind) {
    case DocViewer::ReportKind::Page:
        runPage(entry.page);
        break;
    case DocViewer::ReportKind::ViewerLink:
        runViewerLink(id, entry.tab);
        break;
    case DocViewer::ReportKind::UserAccount:
        runUserAccountReport();
        return; // the run is logged once the dialog has its answer
    case DocViewer::ReportKind::CustomerAccount:
        runCustomerReport();
        return;
    case DocViewer::ReportKind::TimeRestrictions:
        runTimeRestrictionsReport(entry.withMail);
        break;
    // A number without a report shows nothing but is still logged below.
    case DocViewer::ReportKind::None:
        break;
    }
    finishRun(id);
}

// Each run should pass here once. The console gets the message as it is; the connections log gets
// it as a line of its own, with the "## " prefix and the line end added here.
void ReportMenus::finishRun(int id)
{
    const QString message = DocViewer::reportRunMessage(id);
    addEntry(message, 2, 8);
    if (m_run.writeConnectionsLog)
        m_run.writeConnectionsLog(QStringLiteral("## ") + message + QStringLiteral("\r\n"));
}

// The page is built before the viewer is requested, because that request may create the window and
// an empty path leaves nothing to show. The path is recorded even if there is no viewer.
void ReportMenus::runPage(const QString &name)
{
    if (!m_run.reports)
        return;
    const QString path = m_run.reports->buildReport(name, 1);
    m_lastPath = path;
    if (path.isEmpty())
        return;
    ReportViewer *viewer = m_run.viewer ? m_run.viewer() : nullptr;
    if (!viewer)
        return;
    // The tab is dealt with first, since showReportFile loads into whichever tab is current.
    viewer->findPageTab(name, false, true);
    viewer->showReportFile(name, path);
}

// Writes no local file: the viewer loads the page from the caster, so lastReportPath() stays empty
// for these reports.
void ReportMenus::runViewerLink(int id, const QString &tab)
{
    ReportViewer *viewer = m_run.viewer ? m_run.viewer() : nullptr;
    if (!viewer)
        return;
    viewer->findPageTab(tab, false, true);
    viewer->loadUrl(viewerLink(id));
}

// Writes the page to m_lastPath and shows it. The caller must set m_lastPath just before the call,
// as there is no path parameter.
void ReportMenus::showOwnFile(const QString &title, const QString &html)
{
    const QString folder = m_run.pagesPath ? m_run.pagesPath() : QString();
    QString page = m_run.wrapPage ? m_run.wrapPage(title, html) : QString();
    // Used when there is no wrapper or it returns nothing. Title and body go in through one arg()
    // call, so a "%1" or "%2" inside the body stays as text. The title is escaped, while the body
    // is already HTML.
    if (page.isEmpty())
        page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>%2"
                              "</body></html>")
                   .arg(title.toHtmlEscaped(), html);
    const QString path = m_lastPath;
    QString error;
    if (!DocViewer::writeReportFile(path, page, &error)) {
        addEntry(QStringLiteral("<font color=red><b>ERROR:</b></font> The report <b>%1</b> could not be written: %2")
                     .arg(title.toHtmlEscaped(), error.toHtmlEscaped()),
                 2, 0);
        // Nothing was written, so lastReportPath() must not name this file.
        m_lastPath.clear();
        return;
    }
    if (ReportViewer *viewer = m_run.viewer ? m_run.viewer() : nullptr) {
        viewer->findPageTab(title, false, true);
        viewer->loadUrl(path);
    }
}

// The review runs first, including any mails it sends, and the page is written afterwards; a
// failed write therefore does not undo the mails.
void ReportMenus::runTimeRestrictionsReport(bool sendMail)
{
    if (!m_run.timeRestrictionsReport)
        return;
    const QString body = m_run.timeRestrictionsReport(sendMail);
    m_lastPath = DocViewer::pathInFolder(m_run.pagesPath ? m_run.pagesPath() : QString(),
                                         QStringLiteral("Time_Report.html"));
    showOwnFile(QStringLiteral("Time_Report"), body);
}

// Opens the picker and returns at once; the report is made in the finished handler.
void ReportMenus::runUserAccountReport()
{
    if (!m_run.users) {
        addEntry(QStringLiteral("No User selected for report."), 6, 0);
        finishRun(120);
        return;
    }
    QStringList names = m_run.users->getUserNames();
    // Case-sensitive order puts capitals first, so "Zeta" comes before "alpha".
    names.sort(Qt::CaseSensitive);
    auto *dialog = new UserDataDialog(m_run.dialogParent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("userReportPicker"));
    // The setup takes a plain pointer, while this function returns before the dialog closes. The
    // shared list is captured by the handler and so lives as long as the connection does.
    auto items = std::make_shared<QStringList>(names);
    UserDataSetup setup;
    setup.title = QStringLiteral("Select the User Account");
    setup.prompt = QStringLiteral("Pick the User Account to report on.");
    setup.subText = QStringLiteral("The Combo shows the existing User Accounts");
    setup.maxLength = 40;
    setup.comboItems = items.get();
    setup.placeholder = QStringLiteral("pick an item");
    setup.selectOnly = true;
    dialog->setUp(setup);
    // The dialog can still be read here: WA_DeleteOnClose defers the deletion to the event loop,
    // after this signal.
    connect(dialog, &QDialog::finished, this, [this, dialog, items](int result) {
        if (result != QDialog::Accepted) {
            addEntry(QStringLiteral("User Report cancled."), 6, 0);
        } else {
            const QString text = dialog->text().trimmed();
            // The account is looked up by its text when the dialog closes, not by its position in
            // the list, because accounts may have changed while the picker was open.
            const int index = m_run.users ? m_run.users->findUserIndexByLabel(text) : -1;
            if (index < 0) {
                addEntry(QStringLiteral("No User selected for report."), 6, 0);
            } else {
                const QString name = m_run.users->getUserNameAt(index);
                const QString body = m_run.users->getUserSummaryHtml(index, nullptr, false, true, true, true, false,
                                                                     nullptr);
                m_lastPath = DocViewer::pathInFolder(m_run.pagesPath ? m_run.pagesPath() : QString(),
                                                     DocViewer::userReportFileName(name));
                showOwnFile(name, body);
            }
        }
        // Reached after a report, a cancel and an empty choice alike, because getReport returned
        // without logging. The number is fixed, since m_lastId may belong to a later run by now.
        finishRun(120);
    });
    dialog->open();
}

// Works like the user picker, but identifies the customer by the id stored with the entry rather
// than by the name shown.
void ReportMenus::runCustomerReport()
{
    if (!m_run.customers) {
        addEntry(QStringLiteral("No Customer selected for report."), 6, 0);
        finishRun(150);
        return;
    }
    // One entry per customer, sorted by display name without case: the name,
    // the customer's details as its tooltip and its id as its data, so two
    // customers of one name are both listed and each is reported on.
    struct Choice
    {
        QString item;
        QString tip;
        QString id;
    };
    QVector<Choice> rows;
    QStringList tips = m_run.customers->getOwnerContactHtml(true, true, true, true, true, true);
    rewriteListItems(tips, QStringLiteral("#"), QStringLiteral("Customer"), false);
    // Name, tooltip and id are joined by store index, so this must happen before sorting. A
    // tooltip list that is too short gives empty tooltips instead of a read past its end.
    for (int i = 0; i < m_run.customers->customerCount(); ++i)
        rows.append({m_run.customers->getCustomerDisplayNameAt(i), i < tips.size() ? tips.at(i) : QString(),
                     m_run.customers->getCustomerIdAt(i)});
    // Stable, so names that differ only in case keep their store order: "beta", "Alpha", "alpha"
    // becomes "Alpha", "alpha", "beta".
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Choice &a, const Choice &b) { return a.item.compare(b.item, Qt::CaseInsensitive) < 0; });
    auto items = std::make_shared<QStringList>();
    auto toolTips = std::make_shared<QStringList>();
    auto ids = std::make_shared<QStringList>();
    // Splits the sorted rows into three parallel lists; the same position must mean the same
    // customer in all of them.
    for (const Choice &r : qAsConst(rows)) {
        items->append(r.item);
        toolTips->append(r.tip);
        ids->append(r.id);
    }
    auto *dialog = new UserDataDialog(m_run.dialogParent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("customerReportPicker"));
    UserDataSetup setup;
    setup.title = QStringLiteral("Select the Customer Account");
    setup.prompt = QStringLiteral("Pick the Customer Account to report on.");
    setup.subText = QStringLiteral("The Combo shows the existing Customer Accounts");
    setup.maxLength = 40;
    setup.comboItems = items.get();
    setup.comboToolTips = toolTips.get();
    setup.comboData = ids.get();
    setup.placeholder = QStringLiteral("pick an item");
    setup.selectOnly = true;
    dialog->setUp(setup);
    connect(dialog, &QDialog::finished, this, [this, dialog, ids, items, toolTips](int result) {
        if (result != QDialog::Accepted) {
            addEntry(QStringLiteral("Customer Report cancled."), 6, 0);
        } else {
            const QString text = dialog->text().trimmed();
            // With no text nothing was chosen, so data the combo may still hold for a current
            // entry is not used.
            const QString id = text.isEmpty() ? QString() : dialog->currentData().toString();
            // A customer removed while the picker was open is not found and ends in the "No
            // Customer selected" message.
            const Customer *c = id.isEmpty() || !m_run.customers ? nullptr : m_run.customers->findCustomer(id);
            if (!c) {
                addEntry(QStringLiteral("No Customer selected for report."), 6, 0);
            } else {
                const QString body = m_run.customers->getCustomerReportHtml(*c, true, true, true);
                m_lastPath = DocViewer::pathInFolder(m_run.pagesPath ? m_run.pagesPath() : QString(),
                                                     DocViewer::customerReportFileName(text));
                showOwnFile(text, body);
            }
        }
        finishRun(150);
    });
    dialog->open();
}

// Asks for an address and runs report 2 on it, at once if the address is in the list and after a
// lookup otherwise.
void ReportMenus::getIPreport()
{
    if (m_run.verbose)
        addEntry(QStringLiteral("In ReportMenus::getIPreport()"), 4, 0);
    auto *dialog = new UserDataDialog(m_run.dialogParent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("ipReportPicker"));
    auto items = std::make_shared<QStringList>();
    auto tips = std::make_shared<QStringList>();
    // Up to 4999 entries are listed; from 5000 on the combo holds one placeholder line. That line
    // is no address, so choosing it is refused below, and each typed address then takes the lookup
    // path.
    if (m_run.ipList && m_run.ipList->getUsageEntryCount() > 4999) {
        *items << QStringLiteral("Too many IPs to list");
        *tips << QStringLiteral(" ");
    } else if (m_run.ipList) {
        *items = m_run.ipList->getKnownIPs();
        if (m_run.ipToolTips)
            *tips = m_run.ipToolTips(*items);
    }
    // Four numbers from 0 to 255, leading zeros allowed: "7", "007" and "249" fit, while "260"
    // does not, as a number starting with 2 may only go on to 255.
    auto validator = std::make_shared<QRegularExpression>(QStringLiteral(
        "^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\."
        "([01]?\\d\\d?|2[0-4]\\d|25[0-5])$"));
    UserDataSetup setup;
    setup.title = QStringLiteral("Report on an IP value");
    setup.prompt = QStringLiteral("Enter or select the IP to report on...");
    setup.subText = QStringLiteral("In the form: <i>xxx.xxx.xxx.xxx</i>  ")
                    + QStringLiteral("<br>&nbsp;If the IP has not been used, details will be queried from VESK "
                                     "support.");
    setup.statusText = QStringLiteral("<i>Hint:</i> Tooltips show the Base Station names associated with IPs in the "
                                      "combo");
    setup.maxLength = 31;
    setup.comboItems = items.get();
    setup.comboToolTips = tips->isEmpty() ? nullptr : tips.get();
    setup.uniformItemSizes = true;
    setup.validatorExpression = validator.get();
    dialog->setUp(setup);
    connect(dialog, &QDialog::finished, this, [this, dialog, items, tips, validator](int result) {
        // Unlike the account pickers, a cancel here is not logged, because no run has started yet.
        if (result != QDialog::Accepted)
            return;
        const QString text = dialog->text();
        if (!isValidIpv4(text)) {
            addEntry(QStringLiteral("IP report lookup aborted, the value [<b>%1</b>] is not a valid IP.")
                         .arg(text.toHtmlEscaped()),
                     4, 0);
            return;
        }
        const QString padded = padIpText(text, true);
        m_pendingIp = padded;
        // buildReport receives only the page name, so the address must be handed over before
        // getReport.
        if (m_run.reports)
            m_run.reports->setReportItem(padded);
        // Both spellings are tried, so the match does not depend on whether the list holds padded
        // addresses.
        if (items->contains(padded) || items->contains(text)) {
            getReport(2);
            return;
        }
        if (m_run.ipList)
            m_run.ipList->lookUpIP(padded);
        // Gives the lookup time to answer. Another unknown address within the wait replaces
        // m_pendingIp and restarts the timer: lookups at 0 and 2 seconds give one report, at 5
        // seconds, for the second address.
        m_ipReportTimer.start(3000);
        addEntry(QStringLiteral("Report for the IP <b>%1</b> will be displayed in ~3 seconds.").arg(padded), 6, 0);
    });
    dialog->open();
}

// Runs when the wait is over. The check also covers a call before any address was picked, when
// m_pendingIp is empty.
void ReportMenus::doIPreport()
{
    if (!isValidIpv4(m_pendingIp))
        return;
    // Set again because another report may have changed the item during the wait.
    if (m_run.reports)
        m_run.reports->setReportItem(m_pendingIp);
    getReport(2);
}
