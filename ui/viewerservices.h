// What the document viewer uses of the program. The viewer itself lives in
// a library of its own that is loaded when it is first opened; this record is
// all the program hands it.
#pragma once

#include "ui/docviewermap.h"
#include "ui/docviewerpages.h"
#include "ui/reportmenus.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class Console;

// What the viewer uses of the program; every part may be absent.
struct ViewerServices
{
    Console *console = nullptr;
    ConsoleReports *reports = nullptr;
    QPointer<ReportMenus> reportMenus;
    std::function<bool()> isQuitting;
    std::function<QString()> pagesPath;
    // The caster's own web origins ("http://127.0.0.1:2101").
    std::function<QStringList()> casterOrigins;
    std::function<DocViewer::MapData(bool withIps)> mapData;
    // Connected clients; paces the map refresh.
    std::function<int()> clientCount;
    std::function<DocViewer::MapPageSettings()> mapSettings;
    // Lower-case names of the reports the private links may build.
    QStringList knownReports;
    // Where the page templates and map.js are installed.
    QString templateDir;
    // The page files of the last start page build, for the web interface.
    std::function<void(const DocViewer::StartPageFiles &)> recordPageFiles;
    // name, address, subject, html, cc -> sent
    std::function<bool(const QString &, const QString &, const QString &, const QString &, bool)> sendMail;
    // The footer line of a printed or mailed page.
    std::function<QString()> operatorFooter;
    // The operator's own "Name address", the recipient of an empty choice.
    std::function<QString()> operatorRecipient;
    // Opens the web interface's map of every station and user in the
    // desktop browser (a note instead while the web interface is off).
    std::function<void()> openAllStationsMap;
};
