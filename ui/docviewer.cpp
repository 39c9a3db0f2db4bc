/*
 * Runs the tabbed viewer for reports and maps: a BrowserWindow holds a TabWidget whose tabs are
 * WebViews on one shared profile. The tab widget relays a view's signals while that view is the
 * current tab, and the window turns them into its title, address line, progress strip and button
 * states. Report links go to ReportSchemeHandler, which builds the report and sends the file's
 * path back to the newest window. Maps and page effects are driven by script, so a finished load
 * first installs the script libraries that the later calls rely on. The report scheme has to be
 * registered before the first profile exists.
 */
#include "ui/docviewer.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/validators.h"
#include "foundation/recipientaddress.h"
#include "ui/coveragedialog.h"
#include "ui/emailaddrdialog.h"
#include "ui/webviewdefaults.h"

#include <QApplication>
#include <QAuthenticator>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuData>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {
const QString kTag = QStringLiteral("DOCS");

// Shared by the scheme handler, the profile and the toolbar, and created on first use. The entries
// are guarded pointers: a destroyed window leaves a null entry in its place, so test an entry
// before using it. The order carries meaning too, because addWindow() prepends: the first entry is
// the newest window and the last one the oldest.
QList<QPointer<BrowserWindow>> &windowList()
{
    static QList<QPointer<BrowserWindow>> list;
    return list;
}

QIcon defaultIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

// Puts a window at the front unless it is already listed. Opening A and then B gives the list B,
// A: report link results then go to B, while the toolbar's eMail and Print buttons work on A.
void addWindow(BrowserWindow *w)
{
    for (const QPointer<BrowserWindow> &p : windowList()) {
        if (p == w)
            return;
    }
    windowList().prepend(w);
}
} // namespace

// ---- scheme ---------------------------------------------------------------

void DocViewerScheme::registerScheme()
{
    // Looking up a name that is not registered gives a default scheme with an empty name. A
    // non-empty name therefore means an earlier call did the work, and this one leaves without
    // registering the scheme twice.
    if (!QWebEngineUrlScheme::schemeByName(DocViewer::reportScheme().toLatin1()).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(DocViewer::reportScheme().toLatin1());
    // Host syntax gives the address a host part without port or user. requestStarted() relies on
    // this form: it reads the host as the report's name and the path as the report's item.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Pages of the pages folder (file URLs) may follow these links.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

ReportSchemeHandler::ReportSchemeHandler(const ViewerServices &services, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_services(services)
{
}

// Turns one report link into a report file. The host names the report and the path, with its
// slashes removed, is the item: host "streams" with path "/12/" asks for report "streams" and item
// "12". Both outcomes end the request with fail(). What the operator sees after a success comes
// from reportBuilt, which is delivered through the event loop once this call is over.
void ReportSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QUrl initiator = job->initiator();
    // The service callbacks are optional. One that is not set counts as an empty folder or an
    // empty list of origins, and the trust test then works with that.
    const QString pages = m_services.pagesPath ? m_services.pagesPath() : QString();
    const QStringList origins = m_services.casterOrigins ? m_services.casterOrigins() : QStringList();
    QString item = url.path(QUrl::FullyDecoded);
    item.remove(QLatin1Char('/'));
    const QString name = url.host(QUrl::FullyDecoded).toLower();
    // A file page's origin is opaque; the page that asks is then the
    // current page of the server's viewer, which must lie in the folder.
    bool trusted = DocViewer::isTrustedInitiator(initiator, pages, origins);
    // This second chance is for an initiator without a usable address: an empty one, a file
    // address or the text "null". An initiator with any other address keeps the answer of the
    // first test.
    if (!trusted && (initiator.isEmpty() || initiator.scheme() == QLatin1String("file")
                     || initiator.toString() == QLatin1String("null"))) {
        // The first entry is the newest window, and its current tab stands for the page that
        // asked. Without a live window or a tab in it there is nothing to test, so the request
        // stays untrusted.
        BrowserWindow *w = windowList().isEmpty() ? nullptr : windowList().first().data();
        WebView *view = w ? w->currentWebView() : nullptr;
        trusted = view && DocViewer::isTrustedInitiator(view->url(), pages, origins);
    }
    const bool known = !name.isEmpty() && m_services.knownReports.contains(name);
    // Four conditions must hold together: a trusted origin, a known report, an acceptable item and
    // a report builder to call. The name was put in lower case above, so knownReports is asked for
    // the lower-case form.
    if (!trusted || !known || !DocViewer::isAcceptableReportItem(item) || !m_services.reports) {
        if (m_services.console)
            m_services.console->addEntry(
                kTag, kTag,
                QStringLiteral("A report link to <b>%1</b> was refused: it did not come from the caster's own pages "
                               "or names no report.")
                    .arg(name.toHtmlEscaped()),
                false, 4, 0);
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    item = unpadIpText(item);
    // Item and query are not arguments of buildReport(); they are set on the report builder
    // beforehand. Both must be set before each build, or the report would be made with the values
    // of an earlier link.
    m_services.reports->setReportItem(item);
    m_services.reports->setReportQuery(url.query(QUrl::FullyDecoded));
    const QString path = m_services.reports->buildReport(name, 1);
    // The view loads the written file itself: a custom scheme may not hand
    // a page over to a file address.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    // An empty path means that no file was produced. No signal goes out then, and no tab is
    // changed from here.
    if (!path.isEmpty())
        emit reportBuilt(item, path);
}

// ---- address line ----------------------------------------------------------

UrlLineEdit::UrlLineEdit(QWidget *parent)
    : QLineEdit(parent), m_favIcon(new QToolButton(this)), m_clear(new QToolButton(this))
{
    // Both buttons are child widgets laid over the field and have no layout of their own, which is
    // why the padding, the minimum size and the positions are worked out by hand here and in
    // resizeEvent().
    m_clear->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    m_clear->setVisible(false);
    m_clear->setCursor(Qt::ArrowCursor);
    const QString buttonStyle = QStringLiteral("QToolButton { border: none; padding: 1px; }");
    m_clear->setStyleSheet(buttonStyle);
    m_favIcon->setStyleSheet(buttonStyle);
    // The padding equals the widths of the two buttons, so the text starts after the icon and ends
    // before the clear button instead of running beneath them.
    setStyleSheet(QStringLiteral("QLineEdit { padding-left: %1px; padding-right: %2px;  } ")
                      .arg(m_favIcon->sizeHint().width())
                      .arg(m_clear->sizeHint().width()));
    // The widths add up and the heights take the largest: buttons 22 and 20 wide with a field that
    // needs 50 give a minimum width of 92.
    const QSize fav = m_favIcon->sizeHint(), clr = m_clear->sizeHint(), own = minimumSizeHint();
    setMinimumSize(fav.width() + clr.width() + own.width(), qMax(qMax(fav.height(), clr.height()), own.height()));
    connect(m_clear, &QToolButton::clicked, this, &QLineEdit::clear);
    // The clear button shows while there is text and the field may be edited. In the popup, whose
    // address line is read-only, it stays hidden whatever address is set.
    connect(this, &QLineEdit::textChanged,
            [this](const QString &text) { m_clear->setVisible(!text.isEmpty() && !isReadOnly()); });
}

void UrlLineEdit::setFavIcon(const QIcon &icon)
{
    m_favIcon->setIcon(QIcon(icon.pixmap(16, 16)));
}

void UrlLineEdit::setUrl(const QUrl &url)
{
    setText(url.toString());
    // Back to the start, so a long address shows its scheme and host rather than its tail.
    setCursorPosition(0);
}

QUrl UrlLineEdit::url() const
{
    // Completes loose input: a bare host name gains a scheme, and a path to a file becomes a file
    // address. Text that makes no address gives an invalid one, which the handler of the Return
    // key tests for.
    return QUrl::fromUserInput(text());
}

// Places the overlaid buttons again at each change of size: the icon at the left edge, the clear
// button at the right, both centred in the height. The clear button is placed even while hidden,
// so it is in position when text appears.
void UrlLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const QRect r = rect();
    m_clear->move(r.right() - m_clear->sizeHint().width(), (r.bottom() - m_clear->height()) / 2);
    m_favIcon->move(r.left(), (r.bottom() - m_favIcon->sizeHint().height()) / 2);
}

// ---- page ------------------------------------------------------------------

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::authenticationRequired, this, &WebPage::handleAuthenticationRequired);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, &WebPage::handleProxyAuthenticationRequired);
}

// The return value decides whether the load goes on. An error that may be overridden is put to the
// operator, and Yes is the one answer that gives true; closing the box counts as a refusal. Any
// other error is just reported and the load is refused. The box is modal, so this call waits for
// the answer.
bool WebPage::certificateError(const QWebEngineCertificateError &error)
{
    QWidget *parent = view() ? view()->window() : nullptr;
    if (error.isOverridable()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Certificate Error"), error.errorDescription(),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setInformativeText(QStringLiteral("If you wish so, you may continue with an unverified certificate. "
                                              "Accepting an unverified certificate mean you may not be connected with "
                                              "the host you tried to connect to.\n\nDo you wish to override the "
                                              "security check and continue ?   "));
        return box.exec() == QMessageBox::Yes;
    }
    QMessageBox::critical(parent, QStringLiteral("Certificate Error"), error.errorDescription(), QMessageBox::Ok);
    return false;
}

namespace {
// Asks for a name and password and writes them into auth. On cancel auth is reset to an empty
// QAuthenticator, which is how the web engine is told to give up the request. Both callers ignore
// the return value, since the outcome travels in auth. The info label detects rich text by itself,
// so callers must escape whatever a server or a setting put into the text.
bool askCredentials(QWidget *parent, const QString &info, QAuthenticator *auth)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Authentication Required"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *form = new QFormLayout(&dialog);
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto *infoLabel = new QLabel(info, &dialog);
    infoLabel->setWordWrap(true);
    form->addRow(icon, infoLabel);
    auto *user = new QLineEdit(&dialog);
    auto *password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Username:"), user);
    form->addRow(QStringLiteral("Password:"), password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() == QDialog::Accepted) {
        auth->setUser(user->text());
        auth->setPassword(password->text());
        return true;
    }
    *auth = QAuthenticator();
    return false;
}
} // namespace

void WebPage::handleAuthenticationRequired(const QUrl &url, QAuthenticator *auth)
{
    // Realm and address go into one arg() call, so a sequence like %2 inside the realm is not
    // taken for a placeholder. Escaping comes last and covers the whole text, because the label
    // would read markup in either value.
    askCredentials(view() ? view()->window() : nullptr,
                   QStringLiteral("Enter username and password for \"%1\" at %2")
                       .arg(auth->realm(), url.toString())
                       .toHtmlEscaped(),
                   auth);
}

void WebPage::handleProxyAuthenticationRequired(const QUrl &, QAuthenticator *auth, const QString &proxyHost)
{
    askCredentials(view() ? view()->window() : nullptr,
                   QStringLiteral("Connect to proxy \"%1\" using:").arg(proxyHost.toHtmlEscaped()), auth);
}

// ---- view ------------------------------------------------------------------

WebView::WebView(QWidget *parent) : QWebEngineView(parent)
{
    // The value is kept for handleCurrentChanged(), which shows it when the operator switches to
    // this tab. From 1 to 99 it also goes into the title of the window; a view inside a popup has
    // no BrowserWindow around it and skips that part.
    connect(this, &QWebEngineView::loadProgress, this, [this](int p) {
        m_progress = p;
        if (auto *w = qobject_cast<BrowserWindow *>(window())) {
            if (p > 0 && p < 100)
                w->setWindowTitle(QStringLiteral("%1 (%2%)").arg(title()).arg(p));
        }
    });
    connect(this, &QWebEngineView::loadFinished, this, &WebView::onLoadFinshed);
    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                // The table follows the order of the termination status, from a normal exit at 0
                // to a killed process at 3. A status outside that range gives an empty title
                // instead of reading past the table.
                static const char *const titles[] = {"Render process normal exit", "Render process abnormal exit",
                                                     "Render process crashed", "Render process killed"};
                const QString title = int(status) >= 0 && int(status) < 4 ? QLatin1String(titles[int(status)])
                                                                           : QString();
                // After a Yes the reload is queued through the event loop, so it starts when this
                // signal handler has returned. The view is the timer's context, so the reload is
                // dropped if the view is destroyed first.
                if (QMessageBox::question(window(), title,
                                          QStringLiteral("Render process exited with code: %1\nDo you want to reload "
                                                         "the page ?")
                                              .arg(code),
                                          QMessageBox::Yes | QMessageBox::No)
                    == QMessageBox::Yes)
                    QTimer::singleShot(0, this, [this] { reload(); });
            });
    // The timer starts with the view, but a tick does nothing while the view is hidden or has no
    // services, so a view that is still being set up is not disturbed.
    m_updateTimer.setInterval(5000);
    connect(&m_updateTimer, &QTimer::timeout, this, &WebView::onUpdateTimerTriggered);
    m_updateTimer.start();
}

// Reads the page scripts once, so that a finished load needs no file access. m_scripts holds the
// jQuery text followed by map.js. If one of the files cannot be opened the other is still used and
// the failure goes to the console. Null services empty the scripts and also switch off the work
// done after a load and on the timer.
void WebView::setServices(const ViewerServices *services)
{
    m_services = services;
    m_scripts.clear();
    if (!services)
        return;
    const QString dir = services->templateDir;
    QFile jq(dir + QStringLiteral("/jquery.min.js"));
    if (jq.open(QIODevice::ReadOnly)) {
        // noConflict(true) gives back both global names, $ and jQuery, and returns the library. A
        // page with its own jQuery keeps it, while the viewer's scripts reach theirs as qt.jQuery;
        // scripts that use the plain names would talk to the page's copy.
        m_scripts = QString::fromUtf8(jq.readAll())
                    + QStringLiteral("\nvar qt = { 'jQuery': jQuery.noConflict(true) };");
    } else if (services->console) {
        services->console->addEntry(kTag, kTag,
                                    QStringLiteral("<font color=red><b>ERROR:<b></font> Unable to load key Utility "
                                                   "Java scripts for document viewer, <b>critical error</b>."),
                                    false, 4, 0);
    }
    QFile map(dir + QStringLiteral("/map.js"));
    if (map.open(QIODevice::ReadOnly)) {
        m_scripts += QLatin1Char('\n') + QString::fromUtf8(map.readAll());
    } else if (services->console) {
        services->console->addEntry(kTag, kTag,
                                    QStringLiteral("<font color=red><b>ERROR:<b></font> Unable to load key Map Java "
                                                   "scripts for document viewer, <b>critical error</b>."),
                                    false, 4, 0);
    }
}

// The actions belong to the page and not to the view, so their changes are connected here for each
// page put in. QAction::changed says nothing about what changed, so the enabled state is read when
// it fires. These four actions are the ones that the window's buttons and menu entries follow.
void WebView::setPage(WebPage *page)
{
    for (QWebEnginePage::WebAction a : {QWebEnginePage::Forward, QWebEnginePage::Back, QWebEnginePage::Reload,
                                        QWebEnginePage::Stop}) {
        QAction *action = page->action(a);
        connect(action, &QAction::changed, this,
                [this, action, a] { emit webActionEnabledChanged(a, action->isEnabled()); });
    }
    QWebEngineView::setPage(page);
}

bool WebView::isWebActionEnabled(QWebEnginePage::WebAction action) const
{
    return page()->action(action)->isEnabled();
}

// Gives the part after the first colon, for the narrow tab text: "MAP:North" becomes "North". A
// title without a colon is returned whole, and one that ends with its first colon gives an empty
// text.
QString WebView::shortTitle() const
{
    const int colon = m_pageTitle.indexOf(QLatin1Char(':'));
    return colon < 0 ? m_pageTitle : m_pageTitle.mid(colon + 1);
}

// Goes by the title the window gave the page, not by the title in the HTML or the address, and
// takes "map" at any place and in any case. Set the page title before the load finishes, since
// onLoadFinshed() asks this to decide whether to send map data.
bool WebView::isMapPage() const
{
    return m_pageTitle.contains(QLatin1String("map"), Qt::CaseInsensitive);
}

// A wider test than isMapPage(): the name the tab was opened for and the file's name count as
// well. It serves the count and the closing of map tabs when the window closes. Drawing and
// refreshing go by isMapPage().
bool WebView::showsMap() const
{
    // The map pages are written as baseMap.html, userMap.html and
    // baseUsersMap.html; a user's map tab is titled after the user.
    return isMapPage() || m_pageName.contains(QLatin1String("MAP"), Qt::CaseInsensitive)
        || url().fileName().endsWith(QLatin1String("Map.html"), Qt::CaseInsensitive);
}

// An empty script is dropped, so callers can pass the joined text of a list of calls without first
// testing whether the list was empty. The script's result is not used.
void WebView::runScript(const QString &script)
{
    if (!script.isEmpty())
        page()->runJavaScript(script);
}

// The radii are in metres; the settings dialog's 10 km arrives as 10000. They are stored as well
// as sent, because a page loses its script state when it loads again and onLoadFinshed() then has
// to repeat the call.
void WebView::setRadii(int r1, int r2)
{
    m_radius1 = r1;
    m_radius2 = r2;
    runScript(DocViewer::scriptCall(QStringLiteral("setR1R2"),
                                    {DocViewer::ScriptArg::integer(r1), DocViewer::ScriptArg::integer(r2)}));
}

// Just stores the centre and sends nothing to the page. It takes effect when a map page next
// finishes loading and both coordinates differ from zero, so set it before that load completes.
void WebView::setMapCenter(double latitude, double longitude, int zoom)
{
    m_centerLat = latitude;
    m_centerLon = longitude;
    m_zoom = zoom;
}

// Turns the images by 180 degrees, or back to 0, over two seconds. The choice is remembered, since
// a new load shows the images upright and onLoadFinshed() has to turn them again. The closing
// "undefined" becomes the script's value, so the engine need not convert the jQuery result and
// hand it back.
void WebView::rotateImages(bool on)
{
    m_upsideDown = on;
    runScript(QStringLiteral("qt.jQuery('img').each( function () { qt.jQuery(this).css('-webkit-transition', "
                             "'-webkit-transform 2s'); qt.jQuery(this).css('-webkit-transform', 'rotate(%1deg)') } ); "
                             "undefined")
                  .arg(on ? 180 : 0));
}

// Draws the map in full: it asks mapData with true and builds the calls with fullMapCalls(). The
// timer uses the lighter pair, mapData with false and refreshMapCalls(), so keep the flag and the
// builder together when changing either.
void WebView::updateMap()
{
    if (!m_services || !m_services->mapData)
        return;
    // One script: the page draws the whole update at once.
    runScript(DocViewer::fullMapCalls(m_services->mapData(true)).join(QLatin1Char('\n')));
}

// Puts the viewer's state back into a page that has just loaded. The scripts go first because
// turning the images needs qt.jQuery. A failed load resets the progress value and then runs
// through the same steps.
void WebView::onLoadFinshed(bool ok)
{
    if (!ok)
        m_progress = 0;
    // The view of a popup is given no services and stops here, so the pages it shows receive
    // neither the scripts nor any map data.
    if (!m_services)
        return;
    runScript(m_scripts);
    if (m_upsideDown)
        rotateImages(true);
    // The radii the operator set (10 km and 50 km at first) hold across
    // loads, so the reload after Window > Settings draws the new circles.
    setRadii(m_radius1, m_radius2);
    // The stations are drawn first and the map is moved afterwards, so the stored centre is what
    // the operator ends up seeing. A centre with either coordinate at zero counts as not set and
    // leaves the view the page chose.
    if (isMapPage()) {
        updateMap();
        if (m_centerLat != 0 && m_centerLon != 0)
            runScript(DocViewer::scriptCall(QStringLiteral("moveTo"),
                                            {DocViewer::ScriptArg::number(m_centerLat, 9),
                                             DocViewer::ScriptArg::number(m_centerLon, 9),
                                             DocViewer::ScriptArg::integer(m_zoom)}));
    }
}

void WebView::enableUpdateTimer(bool on)
{
    if (on)
        m_updateTimer.start();
    else
        m_updateTimer.stop();
}

// A tab in the background is not visible, so only a map that can be seen costs a refresh. A hidden
// view also skips the interval check below and keeps the interval it had.
void WebView::onUpdateTimerTriggered()
{
    if (!isVisible() || !m_services)
        return;
    if (isMapPage() && m_services->mapData)
        runScript(DocViewer::refreshMapCalls(m_services->mapData(false)).join(QLatin1Char('\n')));
    // Many clients: refresh less often; back to 5 s once they are few.
    const int clients = m_services->clientCount ? m_services->clientCount() : 0;
    // Two limits keep the interval from flipping back and forth: 101 clients set it to 10 s, any
    // number from 100 down to 25 leaves it as it is, and 24 brings it back to 5 s. Without the
    // clientCount service the count is 0 and the interval is the short one.
    if (clients > 100)
        m_updateTimer.setInterval(10000);
    else if (clients < 25 && m_updateTimer.interval() > 5000)
        m_updateTimer.setInterval(5000);
}

// Extends the engine's standard menu. When the menu has an entry for opening a link in this
// window, the entries for a new window and a new tab are put after it, in that order; choosing one
// leads to createWindow(). Otherwise the search gives -1 and the menu is shown unchanged.
void WebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = page()->createStandardContextMenu();
    const QList<QAction *> actions = menu->actions();
    const int i = actions.indexOf(page()->action(QWebEnginePage::OpenLinkInThisWindow));
    if (i >= 0) {
        page()->action(QWebEnginePage::OpenLinkInThisWindow)->setText(QStringLiteral("Open Link in This Tab"));
        // A null position makes insertAction() append, which covers the case that the link entry
        // is the last one.
        QAction *before = i + 1 < actions.size() ? actions.at(i + 1) : nullptr;
        menu->insertAction(before, page()->action(QWebEnginePage::OpenLinkInNewWindow));
        menu->insertAction(before, page()->action(QWebEnginePage::OpenLinkInNewTab));
    }
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Called by the engine when a page or a menu entry wants a new place to show something. The engine
// loads the content into the returned view, and null refuses the request. The window and tab cases
// need the BrowserWindow around this view, so inside a popup they give null; a dialog needs just
// the profile and works in both places.
QWebEngineView *WebView::createWindow(QWebEnginePage::WebWindowType type)
{
    auto *window = qobject_cast<BrowserWindow *>(this->window());
    switch (type) {
    case QWebEnginePage::WebBrowserWindow: {
        if (!window)
            return nullptr;
        // The new window shares this one's services but has no owner, so the end of another object
        // does not close it; its own timer does once the program is quitting.
        auto *w = new BrowserWindow(nullptr, window->services());
        w->showWindow();
        return w->currentWebView();
    }
    case QWebEnginePage::WebBrowserTab:
        return window ? window->tabWidget()->createTab(true) : nullptr;
    case QWebEnginePage::WebBrowserBackgroundTab:
        return window ? window->tabWidget()->createTab(false) : nullptr;
    case QWebEnginePage::WebDialog: {
        // The popup is not shown here. It appears when the page asks for its size and place, in
        // handleGeometryChangeRequested(), and having no parent it frees itself when closed.
        auto *popup = new WebPopupWindow(page()->profile());
        return popup->view();
    }
    }
    return nullptr;
}

// ---- popup -----------------------------------------------------------------

WebPopupWindow::WebPopupWindow(QWebEngineProfile *profile)
    : m_addressBar(new UrlLineEdit(this)), m_view(new WebView(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_addressBar);
    layout->addWidget(m_view);
    // The page has to be in place before the connections below, which take their signals from
    // m_view->page(). The popup shares the opener's profile, so the cookies held in memory are the
    // same for both.
    m_view->setPage(new WebPage(profile, m_view));
    m_view->setFocus(Qt::OtherFocusReason);
    m_addressBar->setReadOnly(true);
    m_addressBar->setFavIcon(defaultIcon());
    connect(m_view, &WebView::titleChanged, this, &QWidget::setWindowTitle);
    connect(m_view, &WebView::urlChanged, m_addressBar, &UrlLineEdit::setUrl);
    connect(m_view->page(), &WebPage::iconChanged, this, &WebPopupWindow::handleIconChanged);
    connect(m_view->page(), &WebPage::geometryChangeRequested, this, &WebPopupWindow::handleGeometryChangeRequested);
    connect(m_view->page(), &WebPage::windowCloseRequested, this, &QWidget::close);
}

// The page asks for the place and size of its content, not of the window. The view's minimum takes
// the size, the window moves up and left by the view's offset, and resizing to zero shrinks it to
// the least its layout allows. With the view 24 below the window's top, a request for 100,100 puts
// the window at 100,76.
void WebPopupWindow::handleGeometryChangeRequested(const QRect &geometry)
{
    m_view->setMinimumSize(geometry.size());
    move(geometry.topLeft() - m_view->pos());
    resize(0, 0);
    show();
}

void WebPopupWindow::handleIconChanged(const QIcon &icon)
{
    m_addressBar->setFavIcon(icon.isNull() ? defaultIcon() : icon);
}

// ---- tabs ------------------------------------------------------------------

TabWidget::TabWidget(BrowserWindow *window, const ViewerServices *services)
    : QTabWidget(window), m_window(window), m_services(services)
{
    QTabBar *bar = tabBar();
    bar->setTabsClosable(true);
    // Closing the current tab goes back to the tab that was shown before it, not to a neighbour.
    bar->setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
    bar->setMovable(true);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QTabBar::customContextMenuRequested, this, &TabWidget::handleContextMenuRequested);
    connect(bar, &QTabBar::tabCloseRequested, this, &TabWidget::closeTab);
    // An index of -1 means the double click hit the empty part of the bar. The reminder comes
    // before the tab is made, so declining it leaves the tabs as they were.
    connect(bar, &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index == -1 && confirmNewTab())
            createTab(true);
    });
    setDocumentMode(true);
    setElideMode(Qt::ElideRight);
    connect(this, &QTabWidget::currentChanged, this, &TabWidget::handleCurrentChanged);
}

// A missing isQuitting service counts as not quitting. Functions that load pages or react to a
// change of tab test this first, so that no new page work begins while the program shuts down.
bool TabWidget::quitting() const
{
    return m_services->isQuitting && m_services->isQuitting();
}

// An index out of range, including the -1 of an empty tab widget, gives null, as widget() gives
// null for it. Callers can therefore test the result and need no range check of their own.
WebView *TabWidget::webView(int index) const
{
    return qobject_cast<WebView *>(widget(index));
}

WebView *TabWidget::currentWebView() const
{
    return webView(currentIndex());
}

void TabWidget::setUrl(const QUrl &url)
{
    if (quitting())
        return;
    if (WebView *v = currentWebView()) {
        v->setUrl(url);
        v->setFocus(Qt::OtherFocusReason);
    }
}

void TabWidget::triggerWebPageAction(QWebEnginePage::WebAction action)
{
    if (WebView *v = currentWebView()) {
        v->triggerPageAction(action, false);
        v->setFocus(Qt::OtherFocusReason);
    }
}

// Makes a view, wires its signals and adds it as the last tab. The page is set before the wiring,
// which needs view->page(), and the services before any load, so that the first finished load
// finds its scripts. The handlers look up the view's index each time they run: tabs can be dragged
// or closed, and a stored index would then point at another tab. With makeCurrent false the
// present tab stays in front.
WebView *TabWidget::createTab(bool makeCurrent)
{
    auto *view = new WebView(this);
    view->setPage(new WebPage(BrowserWindow::viewerProfile(m_services), view));
    // A title given by the window wins over the HTML title in the tab's text, in its short form.
    // The signal passed upwards carries the HTML title in both cases.
    connect(view, &QWebEngineView::titleChanged, this, [this, view](const QString &title) {
        const int i = indexOf(view);
        if (i < 0)
            return;
        setTabText(i, view->pageTitle().isEmpty() ? title : view->shortTitle());
        if (i == currentIndex())
            emit titleChanged(title);
    });
    connect(view, &QWebEngineView::urlChanged, this, [this, view](const QUrl &url) {
        const int i = indexOf(view);
        if (i < 0)
            return;
        tabBar()->setTabData(i, url);
        if (i == currentIndex())
            emit urlChanged(url);
    });
    connect(view, &QWebEngineView::loadProgress, this, [this, view](int p) {
        if (indexOf(view) == currentIndex())
            emit loadProgress(p);
    });
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool ok) {
        if (indexOf(view) == currentIndex())
            emit loadFinished(ok);
    });
    connect(view->page(), &QWebEnginePage::linkHovered, this, [this, view](const QString &url) {
        if (indexOf(view) == currentIndex())
            emit linkHovered(url);
    });
    // The tab's own icon is changed for background tabs as well; the address line gets the icon
    // just for the current tab.
    connect(view->page(), &QWebEnginePage::iconChanged, this, [this, view](const QIcon &icon) {
        const int i = indexOf(view);
        const QIcon shown = icon.isNull() ? defaultIcon() : icon;
        if (i >= 0)
            setTabIcon(i, shown);
        if (i == currentIndex())
            emit iconChanged(shown);
    });
    connect(view, &WebView::webActionEnabledChanged, this,
            [this, view](QWebEnginePage::WebAction a, bool on) {
                if (indexOf(view) == currentIndex())
                    emit webActionEnabledChanged(a, on);
            });
    // The reload symbol marks a tab that is loading. It stays until the page reports an icon,
    // which replaces it in the handler above.
    connect(view, &QWebEngineView::loadStarted, this, [this, view] {
        const int i = indexOf(view);
        if (i >= 0)
            setTabIcon(i, style()->standardIcon(QStyle::SP_BrowserReload));
    });
    connect(view->page(), &QWebEnginePage::windowCloseRequested, this, [this, view] { closeTab(indexOf(view)); });
    view->setServices(m_services);
    addTab(view, QStringLiteral("(Untitled)"));
    if (makeCurrent)
        setCurrentWidget(view);
    return view;
}

// Closes one tab; an index without a view, such as -1, does nothing. The view leaves the tab
// widget before the count is taken, so closing the last tab makes a fresh one and the start page
// loads into that. The view is deleted through the event loop because the request may come from a
// signal of its own page, which must be able to return first.
void TabWidget::closeTab(int index)
{
    WebView *view = index < 0 ? nullptr : webView(index);
    if (!view)
        return;
    // Read before the removal, which hides the view and takes the focus from it. The focus moves
    // to the new current view if the closed one had it, so closing a tab while typing elsewhere
    // does not steal the cursor.
    const bool hadFocus = view->hasFocus();
    removeTab(index);
    if (hadFocus && count() > 0 && currentWebView())
        currentWebView()->setFocus(Qt::OtherFocusReason);
    if (count() == 0) {
        createTab(true);
        m_window->openStartPage();
    }
    view->deleteLater();
}

// Wraps around at the end: with three tabs, index 2 goes to (2 + 1) % 3 = 0. The test for an empty
// widget also keeps the remainder from dividing by zero.
void TabWidget::nextTab()
{
    if (count() > 0)
        setCurrentIndex((currentIndex() + 1) % count());
}

// Wraps from the first tab to the last. It is written as a case of its own because (0 - 1) % count
// is negative in C++.
void TabWidget::previousTab()
{
    if (count() > 0)
        setCurrentIndex(currentIndex() <= 0 ? count() - 1 : currentIndex() - 1);
}

// Gives the current tab the title by which it is later found again and recognised as a map. The
// tab shows the short form while the window's title gets the whole text: "MAP:North" reads "North"
// on the tab. An empty title puts the HTML title back on the tab and sends no signal.
void TabWidget::setPageTitle(const QString &title)
{
    if (WebView *v = currentWebView()) {
        v->setPageTitle(title);
        const int i = currentIndex();
        setTabText(i, title.isEmpty() ? v->title() : v->shortTitle());
        if (title.isEmpty())
            return;
        emit titleChanged(title);
    }
}

void TabWidget::setPageToolTip(const QString &tip)
{
    if (WebView *v = currentWebView()) {
        v->setToolTip(tip);
        setTabToolTip(currentIndex(), tip);
    }
}

// Brings the window in line with the tab now in front by sending its title, progress, address,
// icon and action states as if they had just changed. This is needed because createTab() does not
// relay what happened to a tab in the background. Without a tab the signals carry empty values,
// and Back, Forward and Stop are turned off.
void TabWidget::handleCurrentChanged(int index)
{
    if (quitting())
        return;
    WebView *v = index < 0 ? nullptr : webView(index);
    if (!v) {
        emit titleChanged(QString());
        emit loadProgress(0);
        emit urlChanged(QUrl());
        emit iconChanged(defaultIcon());
        emit webActionEnabledChanged(QWebEnginePage::Back, false);
        emit webActionEnabledChanged(QWebEnginePage::Forward, false);
        emit webActionEnabledChanged(QWebEnginePage::Stop, false);
        emit webActionEnabledChanged(QWebEnginePage::Reload, true);
        return;
    }
    // A blank tab does not take the focus. Its empty address, sent below, makes the window put the
    // cursor into the address line instead.
    if (!v->url().isEmpty())
        v->setFocus(Qt::OtherFocusReason);
    emit titleChanged(v->title());
    emit loadProgress(v->loadProgressValue());
    emit urlChanged(v->url());
    emit iconChanged(v->icon().isNull() ? defaultIcon() : v->icon());
    for (QWebEnginePage::WebAction a : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Stop,
                                        QWebEnginePage::Reload})
        emit webActionEnabledChanged(a, v->isWebActionEnabled(a));
}

// Builds the menu for the place that was clicked. The index is taken from that place and not from
// the current tab, so Clone, Close and Reload act on the tab under the pointer even when another
// one is in front. On the empty part of the bar just the entries that need no tab are offered.
void TabWidget::handleContextMenuRequested(const QPoint &pos)
{
    QMenu menu;
    QAction *newTab = menu.addAction(QStringLiteral("New &Tab"));
    newTab->setShortcut(QKeySequence::AddTab);
    // The action is not checkable, so isChecked() gives false and the new tab opens behind the
    // current one. The File menu's New Tab works the same way.
    connect(newTab, &QAction::triggered, this, [this, newTab] { createTab(newTab->isChecked()); });
    const int index = tabBar()->tabAt(pos);
    if (index != -1) {
        menu.addAction(QStringLiteral("Clone Tab"), this, [this, index] { cloneTab(index); });
        menu.addSeparator();
        QAction *close = menu.addAction(QStringLiteral("&Close Tab"), this, [this, index] { closeTab(index); });
        close->setShortcut(QKeySequence::Close);
        menu.addAction(QStringLiteral("Close &Other Tabs"), this, [this, index] { closeOtherTabs(index); });
        menu.addSeparator();
        QAction *reload = menu.addAction(QStringLiteral("Reload Tab"), this, [this, index] { reloadTab(index); });
        reload->setShortcut(QKeySequence::Refresh);
    } else {
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Reload All Tabs"), this, &TabWidget::reloadAllTabs);
    menu.exec(QCursor::pos());
}

// Copies the address alone. The page name, the page title and the history of the source tab stay
// behind, so the copy shows the HTML title.
void TabWidget::cloneTab(int index)
{
    if (WebView *v = webView(index)) {
        WebView *tab = createTab(false);
        tab->setUrl(v->url());
    }
}

// Closes from the end down to the tab after index and then from the one before it down to 0. In
// this order no removal shifts a tab that is still to be closed: with five tabs and index 2 it
// closes 4, 3, 1 and 0. As the chosen tab stays, closeTab() does not fall into its replacement by
// a start page.
void TabWidget::closeOtherTabs(int index)
{
    for (int i = count() - 1; i > index; --i)
        closeTab(i);
    for (int i = index - 1; i >= 0; --i)
        closeTab(i);
}

void TabWidget::reloadAllTabs()
{
    for (int i = 0; i < count(); ++i) {
        if (WebView *v = webView(i))
            v->reload();
    }
}

void TabWidget::reloadTab(int index)
{
    if (quitting())
        return;
    if (WebView *v = webView(index))
        v->reload();
}

// Lets the operator set the two coverage radii. The dialog works in whole kilometres and the views
// in metres, so 10000 is shown as 10 and comes back as 10 * 1000. Without a current view the
// dialog keeps its own starting values, and a cancel changes nothing.
void TabWidget::editGlobalL1L2radius()
{
    WebView *current = currentWebView();
    MapSettingsDialog dialog(this);
    dialog.setObjectName(QStringLiteral("coverageRadiiDialog"));
    if (current)
        dialog.setRadii(current->radius1() / 1000, current->radius2() / 1000);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QPair<int, int> km = dialog.radii();
    if (m_services->console)
        m_services->console->addEntry(kTag, kTag,
                                      QStringLiteral("Map coverage radius limits now set to: <b>L1=%1km,  L2=%2km</b>.")
                                          .arg(km.first)
                                          .arg(km.second),
                                      false, 4, 0);
    const int r1 = km.first * 1000, r2 = km.second * 1000;
    // Asked for again, because the dialog ran its own event loop and the current tab may have
    // changed or gone in the meantime.
    current = currentWebView();
    if (current)
        current->setRadii(r1, r2);
    // The current tab was redrawn by script just now. The other map tabs store the new radii first
    // and then load again, and onLoadFinshed() sends the stored values to the fresh page. Tabs
    // that show no map keep their old radii.
    for (int i = 0; i < count(); ++i) {
        WebView *v = webView(i);
        if (!v || v == current || !v->isMapPage())
            continue;
        v->setRadii(r1, r2);
        v->reload();
    }
}

void TabWidget::runOnCurrentPage(const QString &script)
{
    if (WebView *v = currentWebView())
        v->runScript(script);
}

// Changes the page as it is displayed, so a reload takes the colour away again. Like the other
// effects it uses qt.jQuery, which the page has once its load has finished.
void TabWidget::highlightAllLinks()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('a').each( function () { qt.jQuery(this).css('background-color', "
                                    "'yellow') } ); undefined"));
}

void TabWidget::rotateImages(bool on)
{
    if (m_services->console)
        m_services->console->addEntry(kTag, kTag,
                                      QStringLiteral("In call to TabWidget::rotateImages(%1)")
                                          .arg(on ? QStringLiteral("TRUE") : QStringLiteral("FALSE")),
                                      false, 4, 0);
    if (WebView *v = currentWebView())
        v->rotateImages(on);
}

// Selects by the text "gif" anywhere in the src attribute and on any kind of element. The elements
// are taken out of the displayed page and come back with a reload.
void TabWidget::removeGifImages()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('[src*=gif]').remove()"));
}

void TabWidget::removeInlineFrames()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('iframe').remove()"));
}

void TabWidget::removeObjectElements()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('object').remove()"));
}

void TabWidget::removeEmbeddedElements()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('embed').remove()"));
}

// Reminds the operator what the viewer is meant for before a double click opens an empty tab. The
// reminder is needed once per window: an OK turns the address line on, and the first test then
// answers at once. Any other answer gives false and leaves the address line off. The New Tab
// entries of the menus call createTab() directly and do not ask.
bool TabWidget::confirmNewTab()
{
    if (m_window->isUrlEntryShown())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("CAUTION: Not a General Purpose Browser"), QString(),
                    QMessageBox::Ok | QMessageBox::Abort, this);
    box.setTextFormat(Qt::RichText);
    // The link to the default browser is part of the text just when a help site is configured;
    // with an empty address the sentence is left out.
    const QString site = DocViewer::siteAddress(
        AppSettings::instance()->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString(), QString());
    const QString link = site.isEmpty() ? QString()
                                        : QStringLiteral("Click here to start your <a href=\"%1\">Default Browser</a> "
                                                         "<br><br>")
                                              .arg(site.toHtmlEscaped());
    box.setText(QStringLiteral("The <font color=blue><b>VESK</b></font> Document Viewer is intended to view "
                               "<br>&nbsp;&nbsp;&nbsp;<b>Status Reports</b>, &nbsp;&nbsp;<i>and</i> "
                               "<br>&nbsp;&nbsp;&nbsp;<b>Geographical Base Maps</b> <br><br>Before using it as general "
                               "Browser, please note that:<br>&nbsp;&nbsp;&nbsp;- Support for multimedia is limited. "
                               "<br>&nbsp;&nbsp;&nbsp;- There is little protection from bad web sites. "
                               "<br>&nbsp;&nbsp;&nbsp;- Complex content can slow VESK's NTRIP services </b><br><br>")
                + link + QStringLiteral("Click <b>OK</b> to create an empty new tab within the viewer."));
    if (box.exec() != QMessageBox::Ok)
        return false;
    m_window->enableUrlEntry();
    if (m_services->console)
        m_services->console->addEntry(kTag, kTag,
                                      QStringLiteral("User has been reminded not to abuse document viewer with general "
                                                     "web pages."),
                                      false, 6, 0);
    return true;
}

// ---- window ----------------------------------------------------------------

QWebEngineProfile *BrowserWindow::viewerProfile(const ViewerServices *services)
{
    // One profile serves all windows and tabs, so they share cookies and cache. It is made on the
    // first call with that call's services; later calls return the same profile whatever services
    // they pass. The application owns it, and the guarded pointer turns null when it is destroyed.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        WebViewDefaults::apply();
        // No storage name: off the record, nothing on disk.
        profile = new QWebEngineProfile(qApp);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        profile->settings()->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        // The viewer's own pages are loaded as local files, and this setting lets such a page
        // reach other file addresses.
        profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        // Installing a handler does not hand over its ownership. As a child of the profile it
        // lives just as long as the profile that calls it.
        auto *handler = new ReportSchemeHandler(*services, profile);
        profile->installUrlSchemeHandler(DocViewer::reportScheme().toLatin1(), handler);
        QObject::connect(handler, &ReportSchemeHandler::reportBuilt, profile,
                         [](const QString &item, const QString &path) {
                             // The newest window shows the result in its current tab. If that
                             // window has been destroyed its entry is null and the result is
                             // dropped.
                             if (!windowList().isEmpty() && windowList().first())
                                 windowList().first()->showReportLinkResult(item, path);
                         },
                         Qt::QueuedConnection); // after the link's own request has ended
    }
    return profile;
}

// Gives the windows that still exist, newest first, leaving out the null entries of destroyed
// ones. The Window menu lists them, and the File menu counts them to choose between Quit and Close
// Window.
QList<BrowserWindow *> BrowserWindow::windows()
{
    QList<BrowserWindow *> out;
    for (const QPointer<BrowserWindow> &p : windowList()) {
        if (p)
            out << p.data();
    }
    return out;
}

// The owner is not the widget's parent: the window stands alone and just follows the owner's
// destroyed signal. The order inside matters. The toolbar and the menus create the actions that
// the tab signals switch, and the signals are connected before the first tab is made, so that this
// tab already sets the address line and the buttons. Saved state is restored after the toolbar
// exists, because Qt matches toolbars to it by object name.
BrowserWindow::BrowserWindow(QObject *owner, const ViewerServices &services, Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags), m_services(services), m_tabs(nullptr), m_progress(new QProgressBar(this)),
      m_urlLine(new UrlLineEdit(this))
{
    viewerProfile(&m_services);
    m_tabs = new TabWidget(this, &m_services);
    if (owner)
        connect(owner, &QObject::destroyed, this, &BrowserWindow::shutDownSteps);
    setToolButtonStyle(Qt::ToolButtonFollowStyle);
    m_toolBar = createToolBar();
    addToolBar(m_toolBar);
    createMenus();
    statusBar()->showMessage(QStringLiteral("Building..."), 800);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    addToolBarBreak();
    m_progress->setMaximumHeight(3);
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar {border: 0px } QProgressBar::chunk { background-color: "
                                             "green; }"));
    layout->addWidget(m_tabs);
    layout->addWidget(m_progress);
    setCentralWidget(central);

    connect(m_tabs, &TabWidget::titleChanged, this, &BrowserWindow::handleWebViewTitleChanged);
    // Shortens the link for the status bar: a leading "s-" and everything from the question mark
    // on are dropped, so "s-page?x=1" reads "page". When the pointer leaves a link the text is
    // empty, which clears the message.
    connect(m_tabs, &TabWidget::linkHovered, this, [this](const QString &link) {
        if (quitting())
            return;
        QString shown = link;
        if (shown.startsWith(QLatin1String("s-"), Qt::CaseInsensitive))
            shown = shown.mid(2);
        const int q = shown.indexOf(QLatin1Char('?'));
        if (q >= 0)
            shown.truncate(q);
        statusBar()->showMessage(shown);
    });
    connect(m_tabs, &TabWidget::loadProgress, this, &BrowserWindow::handleWebViewLoadProgress);
    connect(m_tabs, &TabWidget::urlChanged, this, &BrowserWindow::handleWebViewUrlChanged);
    connect(m_tabs, &TabWidget::iconChanged, this, &BrowserWindow::handleWebViewIconChanged);
    connect(m_tabs, &TabWidget::webActionEnabledChanged, this, &BrowserWindow::handleWebActionEnabledChanged);
    // Loads what was typed into the current tab. Text that gives no valid address does nothing.
    // The line is rewritten with the completed address, so the operator sees what is being loaded.
    connect(m_urlLine, &QLineEdit::returnPressed, this, [this] {
        m_urlLine->setFavIcon(defaultIcon());
        const QUrl url = m_urlLine->url();
        if (!url.isValid())
            return;
        showWindow();
        m_urlLine->setUrl(url);
        m_tabs->setUrl(url);
    });
    m_urlLine->setFavIcon(defaultIcon());
    auto *focusUrl = new QAction(this);
    focusUrl->setShortcut(Qt::CTRL | Qt::Key_L);
    connect(focusUrl, &QAction::triggered, this, [this] { m_urlLine->setFocus(Qt::ShortcutFocusReason); });
    addAction(focusUrl);

    handleWebViewTitleChanged(QStringLiteral("VESK Document Viewer"));
    m_tabs->createTab(true);
    m_refreshTimer.setInterval(1000);
    connect(&m_refreshTimer, &QTimer::timeout, this, &BrowserWindow::onUpdateTimerTriggered);
    m_refreshTimer.start();

    AppSettings *settings = AppSettings::instance();
    // Without saved values both calls get empty data, which they refuse, and the window keeps its
    // default layout and size.
    restoreState(settings->value(QStringLiteral("BrowserWindow/windowState")).toByteArray());
    restoreGeometry(settings->value(QStringLiteral("BrowserWindow/geometry")).toByteArray());
    setAutoFillBackground(false);
    addWindow(this);
    // Writes the pages and fills in the address of the page shown when no help site is set. It
    // loads nothing: the first tab stays blank until openStartPage() or another page call.
    buildStartPage();
    connect(this, &BrowserWindow::sigHTMLready, this, &BrowserWindow::doPageDone);
}

// All windows write to the same two keys, so the window destroyed last decides how the next one
// opens.
BrowserWindow::~BrowserWindow()
{
    AppSettings *settings = AppSettings::instance();
    settings->setValue(QStringLiteral("BrowserWindow/geometry"), saveGeometry());
    settings->setValue(QStringLiteral("BrowserWindow/windowState"), saveState());
}

void BrowserWindow::log(const QString &text, int level)
{
    if (m_services.console)
        m_services.console->addEntry(kTag, kTag, text, false, level, 0);
}

bool BrowserWindow::quitting() const
{
    return m_services.isQuitting && m_services.isQuitting();
}

// Runs in the constructor and again in enableUrlEntry(), which throws the old bar away. Each run
// points m_back, m_forward and m_stopReload at the new bar's actions, so do not keep a copy of
// them elsewhere. The object name must stay the same for the saved window state to find the bar.
QToolBar *BrowserWindow::createToolBar()
{
    auto *bar = new QToolBar(QStringLiteral("Navigation"), this);
    bar->setObjectName(QStringLiteral("Navigation"));
    bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    // With its own toggle disabled, the bar cannot be hidden from the main window's context menu.
    // Hiding goes through the View menu, whose entry changes its text along with it.
    bar->toggleViewAction()->setEnabled(false);

    QStyle *s = style();
    m_back = bar->addAction(s->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
    QList<QKeySequence> backKeys;
    for (const QKeySequence &k : QKeySequence::keyBindings(QKeySequence::Back)) {
        // Plain Backspace is left out so that the key stays free for editing text. The whole key
        // is compared here, so a combination such as Alt+Backspace is kept.
        if (k[0] != Qt::Key_Backspace)
            backKeys << k;
    }
    backKeys << QKeySequence(Qt::Key_Back);
    m_back->setShortcuts(backKeys);
    m_back->setIconVisibleInMenu(false);
    connect(m_back, &QAction::triggered, this, [this] { m_tabs->triggerWebPageAction(QWebEnginePage::Back); });
    m_forward = bar->addAction(s->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
    QList<QKeySequence> fwdKeys;
    for (const QKeySequence &k : QKeySequence::keyBindings(QKeySequence::Forward)) {
        // The modifiers are masked off before the comparison, so Shift+Backspace is left out as
        // well.
        if ((k[0] & ~int(Qt::KeyboardModifierMask)) != Qt::Key_Backspace)
            fwdKeys << k;
    }
    fwdKeys << QKeySequence(Qt::Key_Forward);
    m_forward->setShortcuts(fwdKeys);
    m_forward->setIconVisibleInMenu(false);
    connect(m_forward, &QAction::triggered, this, [this] { m_tabs->triggerWebPageAction(QWebEnginePage::Forward); });
    m_stopReload = bar->addAction(s->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Reload"));
    m_stopReload->setData(QWebEnginePage::Reload);
    // One button serves two actions. Its data holds the action to run, and
    // handleWebViewLoadProgress() switches that between Stop and Reload together with the icon, so
    // the click has to read it at the moment it happens.
    connect(m_stopReload, &QAction::triggered, this, [this] {
        m_tabs->triggerWebPageAction(QWebEnginePage::WebAction(m_stopReload->data().toInt()));
    });

    // The tool tip may hold markup, but the status bar shows plain text, so the status tip is
    // stripped first. Buttons appear in the order of the calls.
    const auto add = [this, bar](const QString &text, const QString &tip, const QString &statusTip,
                                 std::function<void()> run) {
        QAction *a = bar->addAction(text);
        a->setToolTip(tip);
        a->setStatusTip(htmlToPlainText(statusTip));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // The last entry is the oldest window. eMail and Print work on that window's current page,
    // whichever window was clicked; if the entry is null, the clicked window does the work itself.
    const auto serverWindow = [] { return windowList().isEmpty() ? nullptr : windowList().last().data(); };
    add(QStringLiteral("eMail"), QStringLiteral("<nobr>Send this document to an eMail recipient.</nobr>"),
        QStringLiteral("<nobr>Send the current page</nobr> <nobr>to an Email</nobr>"), [this, serverWindow] {
            BrowserWindow *w = serverWindow();
            (w ? w : this)->emailCurrentPage();
        });
    add(QStringLiteral("Print"), QStringLiteral("<nobr>Send this document to the printer.</nobr>"),
        QStringLiteral("<nobr>Send the current page</nobr> <nobr>to the printer</nobr>"), [this, serverWindow] {
            BrowserWindow *w = serverWindow();
            (w ? w : this)->printCurrentPage();
        });
    // Each row becomes one button, and its id goes unchanged to getReport(). The id is copied into
    // the handler because the table is local and gone by the time of a click. Without reportMenus
    // the buttons do nothing.
    const struct {
        const char *text;
        const char *tip;
        int id;
    } reports[] = {
        {"Status", "<nobr>Display the overall Status of the Caster, Streams, and Clients</nobr>", 40},
        {"Streams", "<nobr>Display Slot Status of Base Station Data Streams</nobr><br><nobr>[the Classic <i>List "
                    "MountPts</i> button]</nobr>",
         20},
        {"Process", "<nobr>Display Host Machine Processes, </nobr><nobr>and other CPU details</nobr>", 46},
        {"Clients", "<nobr>Display the Status of Connected Clients</nobr>", 1},
        {"NEAR", "<nobr>Display the Status of all NEAR Streams</nobr>", 100},
        {"IPs", "<nobr>Display a summary of the IPs that have connected</nobr>", 101},
    };
    for (const auto &r : reports) {
        const int id = r.id;
        add(QLatin1String(r.text), QLatin1String(r.tip), QLatin1String(r.tip), [this, id] {
            if (m_services.reportMenus)
                m_services.reportMenus->getReport(id);
        });
    }
    const QString mapTip = QStringLiteral("<nobr>Display all active Base Stations and Users on a map</nobr>");
    add(QStringLiteral("Map"), mapTip, mapTip, [this] { openMapViewAll(); });
    // The address line belongs to the window and is reused when the bar is built again. While it
    // is not in the bar it must be hidden, because a child without a place in a layout would be
    // drawn over the window's corner.
    if (m_urlEntryShown) {
        const QString tip = QStringLiteral("<nobr>Enter a URL,</nobr> <nobr>But do not use the viewer for complex web "
                                           "content</nobr>");
        QAction *label = bar->addAction(QStringLiteral("Url:"));
        label->setToolTip(tip);
        m_urlLine->setPlaceholderText(QStringLiteral("URL here (pages with simple content only)"));
        bar->addWidget(m_urlLine);
        m_urlLine->show();
    } else {
        m_urlLine->hide();
    }
    return bar;
}

void BrowserWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&New Window"), this, &BrowserWindow::handleNewWindowTriggered, QKeySequence::New);
    QAction *newTab = file->addAction(QStringLiteral("New &Tab"));
    newTab->setShortcut(QKeySequence::AddTab);
    newTab->setIconVisibleInMenu(false);
    connect(newTab, &QAction::triggered, this, [this, newTab] { m_tabs->createTab(newTab->isChecked()); });
    file->addAction(QStringLiteral("&Open File..."), this, &BrowserWindow::handleFileOpenTriggered,
                    QKeySequence::Open);
    file->addSeparator();
    QAction *print = file->addAction(QStringLiteral("&Print..."), this, &BrowserWindow::printCurrentPage,
                                     QKeySequence::Print);
    print->setIconVisibleInMenu(false);
    file->addSeparator();
    QAction *closeTab = file->addAction(QStringLiteral("&Close Tab"), this,
                                        [this] { m_tabs->closeTab(m_tabs->currentIndex()); }, QKeySequence::Close);
    closeTab->setIconVisibleInMenu(false);
    QAction *quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The text is chosen each time the menu opens, since windows come and go. The entry closes
    // this window in both cases.
    connect(file, &QMenu::aboutToShow, this, [quit] {
        quit->setText(windows().size() == 1 ? QStringLiteral("&Quit") : QStringLiteral("&Close Window"));
    });

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("&Find"), this, &BrowserWindow::handleFindActionTriggered, QKeySequence::Find);
    // Repeats the text of the last Find in this window; before the first search there is none and
    // the entry does nothing.
    edit->addAction(QStringLiteral("Find &Next"), this, [this] {
        if (currentWebView() && !m_lastSearch.isEmpty())
            currentWebView()->findText(m_lastSearch);
    }, QKeySequence::FindNext);
    edit->addAction(QStringLiteral("Find &Previous"), this, [this] {
        if (currentWebView() && !m_lastSearch.isEmpty())
            currentWebView()->findText(m_lastSearch, QWebEnginePage::FindBackward);
    }, QKeySequence::FindPrevious);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    m_stop = view->addAction(QStringLiteral("&Stop"), this,
                             [this] { m_tabs->triggerWebPageAction(QWebEnginePage::Stop); });
    m_stop->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Period), QKeySequence(Qt::Key_Escape)});
    m_reload = view->addAction(QStringLiteral("Reload Page"), this,
                               [this] { m_tabs->triggerWebPageAction(QWebEnginePage::Reload); }, QKeySequence::Refresh);
    // One step changes the factor by 0.1, so two steps in from 1.0 give 1.2, and a reset ignores
    // the step. Qt accepts factors from 0.25 to 5.0.
    const auto zoom = [this](double step, bool reset) {
        if (WebView *v = currentWebView())
            v->setZoomFactor(reset ? 1.0 : v->zoomFactor() + step);
    };
    view->addAction(QStringLiteral("Zoom &In"), this, [zoom] { zoom(0.1, false); }, QKeySequence(Qt::CTRL | Qt::Key_Plus));
    view->addAction(QStringLiteral("Zoom &Out"), this, [zoom] { zoom(-0.1, false); },
                    QKeySequence(Qt::CTRL | Qt::Key_Minus));
    view->addAction(QStringLiteral("Reset &Zoom"), this, [zoom] { zoom(0, true); }, QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addSeparator();
    QAction *toolbarToggle = view->addAction(QStringLiteral("Hide Toolbar"));
    toolbarToggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+|"), QKeySequence::NativeText));
    // The text names what the next click will do, so it is changed in the same step as the bar.
    // The status bar entry below follows the same pattern.
    connect(toolbarToggle, &QAction::triggered, this, [this, toolbarToggle] {
        if (m_toolBar->isVisible()) {
            toolbarToggle->setText(QStringLiteral("Show Toolbar"));
            m_toolBar->close();
        } else {
            toolbarToggle->setText(QStringLiteral("Hide Toolbar"));
            m_toolBar->show();
        }
    });
    QAction *statusToggle = view->addAction(QStringLiteral("Hide Status Bar"));
    statusToggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+/"), QKeySequence::NativeText));
    connect(statusToggle, &QAction::triggered, this, [this, statusToggle] {
        if (statusBar()->isVisible()) {
            statusToggle->setText(QStringLiteral("Show Status Bar"));
            statusBar()->close();
        } else {
            statusToggle->setText(QStringLiteral("Hide Status Bar"));
            statusBar()->show();
        }
    });

    QMenu *windowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    // Filled afresh each time it opens, because the number of windows and their titles change.
    // clear() deletes the menu's old entries and their connections with them, so nothing is listed
    // or triggered twice.
    connect(windowMenu, &QMenu::aboutToShow, this, [this, windowMenu] {
        windowMenu->clear();
        windowMenu->setToolTipsVisible(true);
        QAction *next = windowMenu->addAction(QStringLiteral("Show Next Tab"), m_tabs, &TabWidget::nextTab);
        next->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_BraceRight), QKeySequence(Qt::CTRL | Qt::Key_PageDown),
                            QKeySequence(Qt::CTRL | Qt::Key_BracketRight), QKeySequence(Qt::CTRL | Qt::Key_Less)});
        QAction *prev = windowMenu->addAction(QStringLiteral("Show Previous Tab"), m_tabs, &TabWidget::previousTab);
        prev->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_BraceLeft), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                            QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), QKeySequence(Qt::CTRL | Qt::Key_Greater)});
        windowMenu->addSeparator();
        const QList<BrowserWindow *> list = windows();
        for (int i = 0; i < list.size(); ++i) {
            BrowserWindow *w = list.at(i);
            QAction *a = windowMenu->addAction(w->windowTitle());
            a->setData(i);
            a->setCheckable(true);
            // The check mark shows which window this menu belongs to. A click on an entry brings
            // that window to the front and puts the focus into its page.
            a->setChecked(w == this);
            connect(a, &QAction::triggered, this, [w] {
                if (!w)
                    return;
                w->activateWindow();
                if (w->currentWebView())
                    w->currentWebView()->setFocus(Qt::OtherFocusReason);
            });
        }
        windowMenu->addSeparator();
        QAction *settings = windowMenu->addAction(QStringLiteral("Settings"), m_tabs,
                                                  &TabWidget::editGlobalL1L2radius);
        settings->setToolTip(QStringLiteral("Note: Use the Map Preferences dialog to set L1 and L2 circles"));
        settings->setCheckable(false);
    });

    // Page effects, for looking into a page while debugging.
    if (AppSettings::instance()->getMisc(QStringLiteral("DEBUG"), false).toBool()) {
        // The setting is read once, while the menus are built, so a change shows in windows opened
        // afterwards.
        QMenu *effect = menuBar()->addMenu(QStringLiteral("&Effect"));
        effect->addAction(QStringLiteral("Highlight all links"), m_tabs, &TabWidget::highlightAllLinks);
        QAction *rotate = effect->addAction(QStringLiteral("Turn images upside down"));
        rotate->setCheckable(true);
        rotate->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        connect(rotate, &QAction::toggled, m_tabs, &TabWidget::rotateImages);
        effect->addSeparator();
        effect->addAction(QStringLiteral("Remove GIF images"), m_tabs, &TabWidget::removeGifImages);
        effect->addAction(QStringLiteral("Remove all inline frames"), m_tabs, &TabWidget::removeInlineFrames);
        effect->addAction(QStringLiteral("Remove all object elements"), m_tabs, &TabWidget::removeObjectElements);
        effect->addAction(QStringLiteral("Remove all embedded elements"), m_tabs, &TabWidget::removeEmbeddedElements);
    }
}

// Puts the address line into the toolbar, once per window. The flag is set first because
// createToolBar() reads it. The line is given back to the window before the old bar is deleted, as
// a bar takes its child widgets with it, and the new bar then adopts the line.
void BrowserWindow::enableUrlEntry()
{
    if (m_urlEntryShown)
        return;
    m_urlEntryShown = true;
    removeToolBar(m_toolBar);
    m_urlLine->setParent(this);
    m_toolBar->deleteLater();
    m_toolBar = createToolBar();
    addToolBar(m_toolBar);
}

// Takes 90 % of the active window, or 60 % of the primary screen if no window is active: an active
// window of 1000 by 800 gives 900 by 720. With neither, the size is still invalid at -1 by -1, and
// the lower limit turns it into 200 by 200.
QSize BrowserWindow::sizeHint() const
{
    QSize size;
    if (QWidget *active = QApplication::activeWindow())
        size = active->size() * 0.9;
    else if (QScreen *screen = QApplication::primaryScreen())
        size = screen->geometry().size() * 0.6;
    return size.expandedTo(QSize(200, 200));
}

// The null test covers the early part of construction, when the tab widget has not been made yet.
WebView *BrowserWindow::currentWebView() const
{
    return m_tabs ? m_tabs->currentWebView() : nullptr;
}

int BrowserWindow::tabCount() const
{
    return m_tabs ? m_tabs->count() : 0;
}

// show() leaves a minimized window minimized, so that state has to be lifted first. raise() then
// puts the window above the others.
void BrowserWindow::showWindow()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
}

// The start page is opened after construction because the constructor leaves its first tab blank;
// openStartPage() loads into that tab.
void BrowserWindow::handleNewWindowTriggered()
{
    auto *w = new BrowserWindow(nullptr, m_services);
    w->showWindow();
    w->openStartPage();
}

void BrowserWindow::handleFileOpenTriggered()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open Web Resource"), QString(),
        QStringLiteral("Web Resources (*.html *.htm *.svg *.png *.gif *.svgz);;All files (*.*)"));
    if (!file.isEmpty())
        loadUrl(file);
}

// Searches the current page and keeps the text, which Find Next and Find Previous use and which
// the next prompt offers again. Cancelling or entering nothing keeps the earlier text.
void BrowserWindow::handleFindActionTriggered()
{
    WebView *v = currentWebView();
    if (!v)
        return;
    bool ok = false;
    const QString search = QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("Find:"),
                                                 QLineEdit::Normal, m_lastSearch, &ok);
    if (!ok || search.isEmpty())
        return;
    m_lastSearch = search;
    // The answer arrives after this function has returned, and the window may be gone by then, so
    // the callback holds a guarded pointer instead of this.
    QPointer<BrowserWindow> self(this);
    v->findText(m_lastSearch, QWebEnginePage::FindFlags(), [self](bool found) {
        if (self && !found)
            self->statusBar()->showMessage(QStringLiteral("\"%1\" not found.").arg(self->m_lastSearch));
    });
}

// From 1 to 99 a page is loading and the button stops it; at 0 and 100 the button reloads. At 100
// the strip goes back to 0, so it looks empty once the page is there: 99 shows an almost full
// strip, 100 none.
void BrowserWindow::handleWebViewLoadProgress(int p)
{
    if (p >= 1 && p <= 99) {
        m_stopReload->setData(QWebEnginePage::Stop);
        m_stopReload->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
        m_stopReload->setToolTip(QStringLiteral("Stop loading the current page"));
    } else {
        m_stopReload->setData(QWebEnginePage::Reload);
        m_stopReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
        m_stopReload->setToolTip(QStringLiteral("Reload the current page"));
    }
    m_progress->setValue(p < 100 ? p : 0);
}

void BrowserWindow::handleWebViewTitleChanged(const QString &title)
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("VESK Report Viewer")
                                   : QStringLiteral("%1 - VESK Report Viewer").arg(title));
}

void BrowserWindow::handleWebViewUrlChanged(const QUrl &url)
{
    m_urlLine->setUrl(url);
    // An empty address comes from a blank tab, where the operator's next step is to type one.
    if (url.isEmpty())
        m_urlLine->setFocus(Qt::OtherFocusReason);
}

void BrowserWindow::handleWebViewIconChanged(const QIcon &icon)
{
    m_urlLine->setFavIcon(icon);
}

// Stop and Reload here are the entries of the View menu. The toolbar's combined button is not
// touched, because it follows the load progress instead.
void BrowserWindow::handleWebActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled)
{
    switch (action) {
    case QWebEnginePage::Back:
        m_back->setEnabled(enabled);
        break;
    case QWebEnginePage::Forward:
        m_forward->setEnabled(enabled);
        break;
    case QWebEnginePage::Reload:
        m_reload->setEnabled(enabled);
        break;
    case QWebEnginePage::Stop:
        m_stop->setEnabled(enabled);
        break;
    default:
        qWarning("Unhandled webActionChanged singal");
    }
}

// Checks once a second whether the program is quitting. deleteLater() may come before close()
// because the deletion waits for the event loop, so the window is still alive while it closes.
// closeEvent() sees the same state and closes without asking.
void BrowserWindow::onUpdateTimerTriggered()
{
    if (quitting()) {
        deleteLater();
        close();
    }
}

// Runs when the owner is destroyed. The window has no parent that would delete it, so it has to
// arrange its own deletion here.
void BrowserWindow::shutDownSteps()
{
    deleteLater();
    close();
}

// Shows a report built from a link in the current tab, replacing the page that held the link. The
// title is set before the address, so it is in place when the load ends: isMapPage() then gives
// the right answer, and the tab keeps this text instead of the HTML title.
void BrowserWindow::showReportLinkResult(const QString &item, const QString &path)
{
    const QUrl url = QUrl::fromUserInput(path);
    if (WebView *v = currentWebView()) {
        v->setPageTitle(item);
        m_tabs->setPageTitle(item);
        v->setUrl(url);
    }
    m_urlLine->setUrl(url);
}

// ---- page operations ---------------------------------------------------------

bool BrowserWindow::findPageTab(const QString &name, bool reload, bool openNew)
{
    // Gives true when an existing tab was found and brought to the front. False means that there
    // was none, even if openNew has just made one, so a caller can take it as the sign to load the
    // page. It is also false while quitting, when no tab is made; a caller that loads afterwards
    // has to test for that.
    if (quitting())
        return false;
    for (int i = 0; i < m_tabs->count(); ++i) {
        WebView *v = m_tabs->webView(i);
        // A tab is found by the name it was opened for, so report runs reuse
        // their tab even after the page table retitled it.
        if (v && (v->pageName() == name || v->pageTitle() == name)) {
            m_tabs->setCurrentIndex(i);
            if (reload)
                v->reload();
            showWindow();
            return true;
        }
    }
    if (openNew) {
        WebView *v = m_tabs->createTab(true);
        v->setPageName(name);
        m_tabs->setPageTitle(name);
    }
    return false;
}

// Opens a page of the page table, or brings its tab to the front and reloads it if one with the
// same title is open. The search is skipped for an empty title, which would match any tab that was
// given none. The title is set before the load so that a map page is recognised as soon as it has
// loaded.
void BrowserWindow::showPage(const QString &name, const QString &text)
{
    showWindow();
    const QString title = m_pages.pageTitle(name, text);
    for (int i = 0; !title.isEmpty() && i < m_tabs->count(); ++i) {
        WebView *v = m_tabs->webView(i);
        if (v && v->pageTitle() == title) {
            m_tabs->setCurrentIndex(i);
            v->reload();
            showWindow();
            return;
        }
    }
    WebView *v = m_tabs->createTab(true);
    v->setPageName(name);
    m_tabs->setPageTitle(title);
    // This text gives a tab with name and title but without a page, and the tool tip is left unset
    // too.
    if (text == QLatin1String("NOLOADDATA"))
        return;
    loadUrl(m_pages.pageUrl(name, text));
    m_tabs->setPageTitle(title);
    // Title and tool tip go to the current tab, which is the new one because it was made with
    // createTab(true).
    m_tabs->setPageToolTip(m_pages.pageToolTip(name, text));
}

// showPage() leaves the station's tab in front, whether it was found or newly made, so the current
// view is the one to centre. Setting the centre after the load has started is early enough,
// because the end of a load is reported later through the event loop.
void BrowserWindow::showStationMap(const QString &name, double latitude, double longitude, int zoom)
{
    showPage(QStringLiteral("MAP_A"), name);
    // The view moves the map there each time its page has loaded.
    if (WebView *view = currentWebView())
        view->setMapCenter(latitude, longitude, zoom);
}

void BrowserWindow::openMapViewAll()
{
    if (m_services.openAllStationsMap)
        m_services.openAllStationsMap();
}

// Loads the address even if the tab already existed, so an open tab moves to the new page. A local
// file is passed as a plain path and other addresses as text, and loadUrl() turns both back into
// an address.
void BrowserWindow::openPage(const QString &title, const QUrl &url)
{
    findPageTab(title, false, true);
    loadUrl(url.isLocalFile() ? url.toLocalFile() : url.toString());
}

// An open help tab is just brought to the front, so the operator keeps the place in it. A new tab
// is filled from the configured site, or with the page made for the case that there is no site.
void BrowserWindow::openHelpTab(const QString &title, const QString &path)
{
    if (findPageTab(title, false, true) || quitting())
        return;
    QString page = path;
    // The path is to be relative to the site, so all leading slashes go: "//help/a.html" becomes
    // "help/a.html".
    while (page.startsWith(QLatin1Char('/')))
        page.remove(0, 1);
    const QString site = m_services.mapSettings ? m_services.mapSettings().helpSiteUrl : QString();
    const QString address = DocViewer::siteAddress(site, page);
    loadUrl(address.isEmpty() ? m_noSitePage : address);
}

// The shared way of loading text, a path or an address, into the current tab, so choose or create
// the tab before calling it. Text that gives no valid address changes neither the tab nor the
// address line.
void BrowserWindow::loadUrl(const QString &urlText)
{
    QString text = urlText;
    // An address with no host and port 0 is taken to mean that the caster is offline. The
    // "Offline" report is built and its file loaded instead; with no report builder the text
    // becomes empty and the function ends below.
    if (text.startsWith(QLatin1String("http://:0"))) {
        log(QStringLiteral("Note: The Caster is currently offline, no web pages can be served."), 6);
        text = m_services.reports ? m_services.reports->buildReport(QStringLiteral("Offline"), 1) : QString();
    }
    if (text.isEmpty())
        return;
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid())
        return;
    showWindow();
    m_urlLine->setUrl(url);
    m_tabs->setUrl(url);
}

// An empty path falls back to the address the page table holds for the name. The title is set
// after the load has begun but before it can finish, in time for onLoadFinshed() to test it.
void BrowserWindow::showReportFile(const QString &name, const QString &path)
{
    loadUrl(path.isEmpty() ? m_pages.pageUrl(name, QString()) : path);
    m_tabs->setPageTitle(m_pages.pageTitle(name, QString()));
    m_tabs->setPageToolTip(m_pages.pageToolTip(name, QString()));
}

void BrowserWindow::openStartPage()
{
    if (quitting())
        return;
    loadUrl(m_pages.pageUrl(QStringLiteral("START"), QString()));
    m_tabs->setPageTitle(m_pages.pageTitle(QStringLiteral("START"), QString()));
    m_tabs->setPageToolTip(m_pages.pageToolTip(QStringLiteral("START"), QString()));
    // What the maps can draw with, for a report of slow or blank maps.
    if (QOpenGLContext *gl = QOpenGLContext::currentContext()) {
        // Something is logged just when an OpenGL context is current on this thread; otherwise the
        // note is skipped. The flags are written in base 16, so a value of 255 reads 0xff.
        if (QOpenGLFunctions *f = gl->functions())
            log(QStringLiteral("Note: OpenGL feature flags are: <b>0x%1</b>, Type: %2 ")
                    .arg(QString::number(uint(f->openGLFeatures()), 16),
                         QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES ? QStringLiteral("OpenGL ES2.x")
                                                                                       : QStringLiteral("Plain")),
                6);
    }
}

// Tells whether a tab with exactly this title is open, so true does not mean that the map was
// redrawn. In a visible window the tab comes to the front and its map is drawn again by script,
// without loading the page.
bool BrowserWindow::refreshMapTab(const QString &title)
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        WebView *v = m_tabs->webView(i);
        if (!v || v->pageTitle() != title)
            continue;
        // Only a window the operator is looking at is brought up to date;
        // a hidden viewer stays hidden.
        if (!isVisible())
            return true;
        m_tabs->setCurrentIndex(i);
        if (v->isMapPage())
            v->updateMap();
        return true;
    }
    return false;
}

// Writes the viewer's pages from the templates and the current map settings. The other functions
// take addresses and titles from m_pages, so this runs in the constructor, before any of them can
// be called. Missing services count as default settings and an empty folder. Errors are logged one
// by one, escaped because the console text is markup, and the result is still recorded.
void BrowserWindow::buildStartPage()
{
    const DocViewer::MapPageSettings settings = m_services.mapSettings ? m_services.mapSettings()
                                                                       : DocViewer::MapPageSettings();
    const QString pages = m_services.pagesPath ? m_services.pagesPath() : QString();
    const DocViewer::StartPageFiles files = DocViewer::buildStartPage(&m_pages, m_services.templateDir, pages,
                                                                      settings);
    for (const QString &e : files.errors)
        log(e.toHtmlEscaped(), 2);
    m_noSitePage = files.noSitePage;
    if (m_services.recordPageFiles)
        m_services.recordPageFiles(files);
}

// Counts with showsMap(), the same test by which closeEvent() picks the tabs to discard, so the
// number in the question matches the tabs that Yes would close.
int BrowserWindow::mapTabCount() const
{
    int maps = 0;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (WebView *v = m_tabs->webView(i))
            maps += v->showsMap() ? 1 : 0;
    }
    return maps;
}

// Asks before closing when more than one tab is open and the program is not quitting. No keeps the
// window open, Close hides it with its tabs, and Yes first discards the map tabs. Yes is offered
// just when there are maps.
void BrowserWindow::closeEvent(QCloseEvent *event)
{
    if (!quitting() && m_tabs->count() > 1) {
        const int maps = mapTabCount();
        const QString text = maps == 0
                                 ? QStringLiteral("Are you sure you want to close the Map & Report view window ?\n\n"
                                                  "There are %1 tabs open.")
                                       .arg(m_tabs->count())
                                 : QStringLiteral("Are you sure you want to close the Map & Report view window ?\n\n"
                                                  "Leaving Maps active but not displayed wastes MIPS & Memory\n\n"
                                                  "There are %1 tabs open (%2 are maps), shall the Maps be discarded "
                                                  "on close?")
                                       .arg(m_tabs->count())
                                       .arg(maps);
        int answer = QMessageBox::No;
        // When askClose is set it answers in place of the message box. It gets the question and
        // whether there are maps, and must return one of the message box's button values.
        if (askClose) {
            answer = askClose(text, maps > 0);
        } else {
            QMessageBox::StandardButtons buttons = QMessageBox::Close | QMessageBox::No;
            if (maps > 0)
                buttons |= QMessageBox::Yes;
            answer = QMessageBox::warning(this, QStringLiteral("Confirm Close"), text, buttons, QMessageBox::No);
        }
        if (answer == QMessageBox::No) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes) {
            QString names;
            // From the last tab to the first, so a removal does not shift the tabs still to be
            // visited. removeTab() takes the view out without deleting it, so each one is closed
            // and deleted here.
            for (int i = m_tabs->count() - 1; i >= 0; --i) {
                WebView *v = m_tabs->webView(i);
                if (!v || !v->showsMap())
                    continue;
                names += QStringLiteral(" <b>%1</b>,").arg(v->shortTitle().toHtmlEscaped());
                m_tabs->removeTab(i);
                v->close();
                v->deleteLater();
            }
            if (!names.isEmpty())
                log(QStringLiteral("The following map tabs: ") + names
                        + QStringLiteral(" were closed to conserve memory and processing."),
                    6);
        }
    }
    // Accepting hides the window but does not delete it from here, so the tabs that are left are
    // still there when showWindow() brings it back.
    event->accept();
    hide();
}

// ---- print and e-mail ----------------------------------------------------------

void BrowserWindow::render(bool email)
{
    // First half of printing and mailing. The page's HTML arrives later through a callback, so a
    // flag records what it is for, and the title is saved now because the tab may show another
    // page by then. The second half, doPageDone(), clears both flags; until that happens further
    // requests are turned away.
    WebView *v = currentWebView();
    if (!v || !v->page())
        return;
    // One page at a time: a second request would take over the first one's
    // title and run its action twice.
    if (m_printPending || m_emailPending) {
        statusBar()->showMessage(QStringLiteral("A page is still being rendered; try again in a moment."), 2500);
        return;
    }
    if (email)
        m_emailPending = true;
    else
        m_printPending = true;
    m_renderTitle = v->page()->title();
    QPointer<BrowserWindow> self(this);
    // The callback may run after the window is gone, hence the guarded pointer. A live window
    // passes the HTML on to doPageDone() by signal.
    v->page()->toHtml([self](const QString &html) {
        if (self)
            emit self->sigHTMLready(html);
    });
    statusBar()->showMessage(email ? QStringLiteral("Rendering page to eMail...")
                                   : QStringLiteral("Rendering page to html..."),
                             2500);
}

void BrowserWindow::emailCurrentPage()
{
    render(true);
}

void BrowserWindow::printCurrentPage()
{
    render(false);
}

// Second half of render(): adds the footer to the HTML and then mails or prints the result. The
// footer's last part comes from the operatorFooter service and is left out when that is not set.
void BrowserWindow::doPageDone(const QString &html)
{
    m_renderHtml = html + QStringLiteral("<br> ----------------------------- <br><br>")
                   + QStringLiteral("Document Report: <b>%1</b> [From VESK:%2").arg(m_renderTitle.toHtmlEscaped(),
                                                                                     QStringLiteral("3.19.00"))
                   + QStringLiteral("] <br>") + (m_services.operatorFooter ? m_services.operatorFooter() : QString());
    // Everything is copied and the members are cleared before any dialog opens. Dialogs let the
    // event loop run, so a new request may begin while one is open, and it must find the flags
    // free and must not overwrite this page's text.
    const QString title = m_renderTitle;
    const QString body = m_renderHtml;
    const bool email = m_emailPending;
    const bool print = m_printPending;
    m_renderTitle.clear();
    m_renderHtml.clear();
    m_emailPending = false;
    m_printPending = false;
    if (email) {
        // The first word of the title goes to the dialog: "Status Report" gives "Status". value(0)
        // gives an empty word if there is none.
        const QString word = title.split(QLatin1Char(' ')).value(0);
        auto *dialog = new getEmailAddrDialog(this, m_services.console, QString(), word, QString());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once and the answer comes later, so the handler keeps its own copies
        // of the title and body. The dialog deletes itself after closing, and it is still valid
        // while this handler reads from it.
        connect(dialog, &QDialog::finished, this, [this, dialog, title, body](int result) {
            if (result != QDialog::Accepted) {
                log(QStringLiteral("Sending eMail cancelled"), 6);
                return;
            }
            QString recipient = dialog->text();
            bool cc = dialog->isChecked();
            // A blank entry means the operator's own address, and the copy is switched off with
            // it.
            if (recipient.isEmpty()) {
                recipient = m_services.operatorRecipient ? m_services.operatorRecipient() : QString();
                cc = false;
            }
            // Angle brackets become blanks, so an entry of the form "Name <address>" reaches the
            // split as plain words. The address is checked after the split, so a name in front of
            // it does no harm.
            recipient.replace(QLatin1Char('<'), QLatin1Char(' ')).replace(QLatin1Char('>'), QLatin1Char(' '));
            QString address, name;
            splitNameAndAddress(recipient, &address, &name);
            if (!isValidEmail(address)) {
                log(QStringLiteral("Sending eMail cancelled, [<b>%1</b>] is not a valid eMail address. ")
                        .arg(recipient.toHtmlEscaped()),
                    6);
                return;
            }
            statusBar()->showMessage(QStringLiteral("Sending eMail..."), 2000);
            // The note about the queued mail is written when sendMail exists and returns true; in
            // the other cases nothing is logged here.
            if (m_services.sendMail
                && m_services.sendMail(address, name, QStringLiteral("Document: %1").arg(title), body, cc))
                log(QStringLiteral("An eMail with the document: <font color=blue><b>%1</b></font>, was queued for: "
                                   "<font color=green><b>%2  &lt;%3&gt;</b></font> %4")
                        .arg(title.toHtmlEscaped(), name.toHtmlEscaped(), address.toHtmlEscaped(),
                             cc ? QStringLiteral("[CC to Caster admin]") : QString()),
                    4);
        });
        dialog->open();
    }
    if (print) {
        // The printout is laid out by QTextDocument, which knows a subset of HTML and runs no
        // scripts, so it can look different from the page in the tab. Cancelling the print dialog
        // discards the document.
        QTextDocument document;
        document.setHtml(body);
        QPrinter printer(QPrinter::ScreenResolution);
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) {
            statusBar()->showMessage(QStringLiteral("Printing..."), 2000);
            document.print(&printer);
        }
    }
}
