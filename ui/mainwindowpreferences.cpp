// The main window's "Preferences..." command: the dialog, and what an
// accepted dialog hands to the server.
#include "ui/mainwindow.h"

#include "accounts/customerstore.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/serverstores.h"
#include "caster/server/serversettings.h"
#include "caster/upkeep/stationupkeep.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "ui/documentviewer.h"
#include "ui/docviewerhost.h"
#include "ui/preferencedialog.h"
#include "web/websessiontable.h"

// Runs the preference dialog modally and, once it is accepted, copies its fields, looked up by
// widget name, into the running server's ServerSettings and WebSettings. The order in
// applyPreferences matters: web sessions are judged while the old access rules are still stored,
// then the settings are overwritten, and the confirmation text is built from values read back out
// of them. After that the stations, the caster table and the customer store are told, and the
// settings are saved once. A cancelled dialog skips all of this, including the remembered window
// geometry.
void MainWindow::openEditPreferenceDialog()
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    // The dialog lives on the stack and exec() blocks until it closes, so applyPreferences can
    // still read its widgets by reference.
    PreferenceDialog dialog(this, server);
    dialog.setIpMappingAction([this]() { setupIPmapping(0); });
    // An empty geometry means no earlier placement is remembered, and the dialog then opens where
    // Qt puts it.
    if (!prefsViewerGeometry.isEmpty())
        dialog.restoreGeometry(prefsViewerGeometry);
    if (dialog.exec() != QDialog::Accepted)
        return;
    applyPreferences(dialog);
}

// Needs a server: the pointer is not tested here because openEditPreferenceDialog has already done
// so. The names are plain strings, so renaming a widget in the dialog will not be caught by the
// compiler and must be repeated here.
void MainWindow::applyPreferences(const PreferenceDialog &d)
{
    TheServer *server = m_app->server();
    ServerSettings &s = server->settings();
    WebSettings &w = server->webSettings();
    // Web sessions end where the new access rules no longer admit them.
    if (auto *sessions = dynamic_cast<WebSessionTable *>(server->webSessions())) {
        // This has to run before the setters below, while w holds the old rules and d the new
        // ones. After setWebApiState() and setRequireSecure() both sides would be equal and no
        // session would end.
        const bool apiOn = d.isChecked("gb_ApiSupport");
        // Only a tightening counts: the API going from on to off, or a secure connection becoming
        // required, ends every session. Loosening either one keeps them. Withdrawing customer
        // access is tested only when neither applies, since after clearAll() nobody would be left
        // to remove.
        if ((w.webApiState() && !apiOn) || (!w.requireSecure() && d.isChecked("chkRequireSecureConnection")))
            sessions->clearAll();
        else if (w.allowCustUse() && !d.isChecked("chkAllowCustAccess"))
            sessions->removeAllButBuiltinAdmin();
    }
    // Converted to upper case once, because the same text goes to the home location here and to
    // the serial stations further down.
    const QString country = d.text("homeCountry").toUpper();
    s.setHomeLocation(d.text("homeCityState"), country, d.text("homeLat"), d.text("homeLong"));
    s.setAcceptAllNMEA(d.isChecked("chkAcceptNMEA"));
    s.setVesk2vesk(d.isChecked("chkEnableVESK2VESK"));
    s.setDropNonNTRIP(d.isChecked("chkDisconectNonNTRIPusers"));
    w.setAllowBrowserCasterTblRequests(d.isChecked("chkAllowBroswerToGetCasterTables"));
    s.setWarnOnSlotDelete(d.isChecked("chkWarnOnSlotDelete"));
    s.setAutoEmailAnUsers(d.isChecked("chkSendEmailToAutonUsers"));
    s.setSlowRetryConnectRate(int(d.slowRetryMs()));
    s.setDeleteExcessiveNMEA(d.isChecked("chkReject2manyNMEA"));
    s.setExcessiveNMEAlimit(d.rejectThreshold());
    s.setOperator(d.text("ownerName"), d.text("ownerWebPage"), d.text("ownerEMail"), d.text("ownerPhone"));
    s.setSupressNET(d.isChecked("chkBx_SupressNetRecord"));
    s.setCasterRepliesGroup(d.isChecked("gb_CasterReplies"));
    w.setUseBrowserFriendlyTables(d.isChecked("chkBrowserFriendlyTables"));
    s.setSendHTMLonBans(d.isChecked("chkSendHTMLonBans"));
    w.setWebShowStats(d.isChecked("chkWebShowStats"));
    w.setWebShowStreamStats(d.isChecked("chkWebShowStreamStats"));
    w.setWebShowProcessStats(d.isChecked("chkWebShowProcessStats"));
    s.setUseHtmlTableReports(d.isChecked("chkUseTablesInHTML"));
    w.setWebApiState(d.isChecked("gb_ApiSupport"));
    w.setRequireSecure(d.isChecked("chkRequireSecureConnection"));
    w.setAllowCustUse(d.isChecked("chkAllowCustAccess"));
    w.setAllowAdminStaffUse(d.isChecked("chkAllowStaff"));
    w.setAllowBetterMaps(d.isChecked("chkUseBetterMapsForStatus"));
    w.setAdminLogin(d.text("adminEmail"), d.text("adminReadWritePassword"), d.text("adminReadOnlyPassword"));
    w.setWebMapPublicIPtoPrivateIP(d.isChecked("chkWebMapPublicIPtoPrivateIP"));
    s.setAllowFirstDigitBases(d.isChecked("chkAlllowBasesToStartWithDigits"));
    s.setAllowFirstDigitUsers(d.isChecked("chkAlllowUsersToStartWithDigits"));
    w.setUseSatViewForMaps(d.isChecked("chkShowSatViewAsDefault"));
    w.setUseLargerViewForMaps(d.isChecked("chkShowLargerViewAsDefault"));
    w.setUserPathsInLine(d.isChecked("chkShowUserPathMapInLine"));
    w.setUsersWnmeaOnTop(d.isChecked("chkShowNMEAusersOnTopPage"));

    // The document viewer's pages follow the new map and report choices.
    if (m_docViewer) {
        // With no viewer there is no start page to rebuild, and the new choices are left for a
        // later build.
        if (DocumentViewer *viewer = m_docViewer->viewer(false))
            viewer->buildStartPage();
    }

    // The confirmation reads the server's values back; the texts are the
    // operator's, so they are escaped.
    const auto esc = [](const QString &t) { return t.toHtmlEscaped(); };
    // All four values go in through one arg() call, so operator text that contains something like
    // %2 is not mistaken for a placeholder by a later call.
    QString report = QStringLiteral("Default City/State and Country now:  <b>[%1]</b> in <b>[%2]</b> with a location "
                                    "of: [Lat:%3, Long:%4]")
                         .arg(esc(s.homeCityState()), esc(s.homeCountry()), esc(s.homeLat()), esc(s.homeLon()));
    report += QStringLiteral("<br>Caster contact details are: Name:<b>%1</b>, Web:<b>%2</b>, eMail:<b>%3</b>, Ph:<b>%4</b>")
                  .arg(esc(s.operatorName()), esc(s.operatorWebPage()), esc(s.operatorEmail()), esc(s.operatorPhone()));
    report += QStringLiteral("<br>Slow retry connection rate set for: <b>%1</b> ")
                  .arg(durationText(s.slowRetryConnectRate(), false, true));
    report += s.acceptAllNMEA()
        ? QStringLiteral("<br>All NTRIP Clients will be instructed to send NMEA-183 $GGA sentences<br>&nbsp;&nbsp;The "
                         "'nmea' flag setting each Source Caster entry has for this value will be overwritten.")
        : QStringLiteral("<br>All NTRIP Clients will NOT be instructed to send NMEA-183 $GGA sentences<br>&nbsp;&nbsp;"
                         "Whatever setting the Source Caster entry has for 'nmea' will remain intact.");
    if (server->casterTable())
        server->casterTable()->invalidateTables();
    report += s.vesk2vesk()
        ? QStringLiteral("<br>NTRIP Clients using the VESK protocol enhancements to NTRIP will be provided additional "
                         "details when a connection fails.")
        : QStringLiteral("<br>NTRIP Clients will get only the Caster Table on connection fails (strict NTRIP, no VESK "
                         "protocol enhancements).");
    log(report, 6);

    server->stations().setSerialHomeLocation(country, d.text("homeCityState"), d.text("homeLat"), d.text("homeLong"));
    // Repeated because the serial home location was set after the first call; a table built in
    // between is dropped as well.
    if (server->casterTable())
        server->casterTable()->invalidateTables();
    if (CustomerStore *customers = server->stores().customers())
        customers->refreshCasterAddress();
    // Taken only from an accepted dialog, so moving the window and then cancelling does not change
    // where it opens next time.
    prefsViewerGeometry = d.saveGeometry();
    // Comes last so that one save covers every value set above.
    m_app->saveSettings();
}
