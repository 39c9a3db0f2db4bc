/*
 * Provides the tabbed viewer window for reports, maps and web pages, with its toolbar, menus,
 * close question, mailing and printing. Pages are looked up by name or title among the open tabs,
 * and loadUrl() turns a path or address into a URL and puts it in the current tab. The windows
 * share one off-the-record web profile and a list that starts with the newest window. Mailing and
 * printing run in two stages: render() sets a pending flag and asks the page for its HTML, then
 * doPageDone() gets that HTML through sigHTMLready and opens the matching dialog. The optional
 * service callbacks are tested before they are called.
 */
#include "ui/browserwindow.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "foundation/recipientaddress.h"
#include "ui/mapsettingsdialog.h"
#include "ui/emailaddrdialog.h"
#include "ui/reportschemehandler.h"
#include "ui/screenfit.h"
#include "ui/urllineedit.h"
#include "ui/webpage.h"
#include "ui/webviewdefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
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
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {
// Time for the window manager to place a window it shows and frame it.
constexpr int kPlacedMs = 300;

// The windows made so far, newest first. The entries are guarded pointers that turn null when a
// window is deleted and stay in the list, so readers must test an entry as well as the list's
// length.
QList<QPointer<BrowserWindow>> &windowList()
{
    // Built on first use, which avoids any dependence on the order in which static objects are set
    // up.
    static QList<QPointer<BrowserWindow>> list;
    return list;
}

// Puts a window at the front of the list, so first() is the newest window and last() the oldest.
// Code elsewhere relies on that order.
void addWindow(BrowserWindow *w)
{
    for (const QPointer<BrowserWindow> &p : windowList()) {
        // A window that is already listed keeps its place.
        if (p == w)
            return;
    }
    windowList().prepend(w);
}
} // namespace

// ---- window ----------------------------------------------------------------

QWebEngineProfile *BrowserWindow::viewerProfile(const ViewerServices *services)
{
    // The profile belongs to the application object. The guarded pointer turns null if the profile
    // is destroyed with it, so no stale address is returned.
    static QPointer<QWebEngineProfile> profile;
    // Only the call that creates the profile uses the services argument, for the report scheme
    // handler; later calls return the existing profile.
    if (!profile) {
        WebViewDefaults::apply();
        // No storage name: off the record, nothing on disk.
        profile = new QWebEngineProfile(qApp);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        profile->settings()->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        // Lets a page loaded from disk refer to other local files. The viewer opens pages by file
        // path, for instance in showReportLinkResult() and handleFileOpenTriggered().
        profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        auto *handler = new ReportSchemeHandler(*services, profile);
        profile->installUrlSchemeHandler(DocViewer::reportScheme().toLatin1(), handler);
        // A report built from a link is shown in the newest window, looked up when the signal is
        // delivered and not when the connection is made.
        QObject::connect(handler, &ReportSchemeHandler::reportBuilt, profile,
                         [](const QString &item, const QString &path) {
                             // Both tests are needed: the list may be empty, or its first entry
                             // may belong to a window that has been deleted.
                             if (!windowList().isEmpty() && windowList().first())
                                 windowList().first()->showReportLinkResult(item, path);
                         },
                         Qt::QueuedConnection); // after the link's own request has ended
    }
    return profile;
}

BrowserWindow *BrowserWindow::latestWindow()
{
    // Null when no window has been made or the newest one has been deleted, so callers must test
    // the result.
    return windowList().isEmpty() ? nullptr : windowList().first().data();
}

QList<BrowserWindow *> BrowserWindow::windows()
{
    // Copies the live windows in list order and leaves out deleted ones, so the size of the result
    // is the true window count. A closed window that is only hidden still counts.
    QList<BrowserWindow *> out;
    for (const QPointer<BrowserWindow> &p : windowList()) {
        if (p)
            out << p.data();
    }
    return out;
}

// Sets the window up in a fixed order: profile, tabs, toolbar, menus, signal connections, first
// tab, saved layout. The URL line is made in the initializer list because createToolBar() already
// uses it. The start page is only built here; openStartPage() loads it.
BrowserWindow::BrowserWindow(QObject *owner, const ViewerServices &services, Qt::WindowFlags flags)
    : QMainWindow(nullptr, flags), m_services(services), m_tabs(nullptr), m_progress(new QProgressBar(this)),
      m_urlLine(new UrlLineEdit(this))
{
    viewerProfile(&m_services);
    m_tabs = new TabWidget(this, &m_services);
    // The window has no parent widget that would delete it, so the end of the owner is tied to its
    // shutdown here. Without an owner, the refresh timer does this job.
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
    // Shortens a hovered link for the status bar by dropping a leading "s-" in either case and
    // everything from the question mark on. For example, "S-status?id=4" is shown as "status".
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
    // Loads what was typed. An invalid URL leaves the page as it is, although the icon has by then
    // gone back to the default.
    connect(m_urlLine, &QLineEdit::returnPressed, this, [this] {
        m_urlLine->setFavIcon(WebView::defaultIcon());
        const QUrl url = m_urlLine->url();
        if (!url.isValid())
            return;
        showWindow();
        m_urlLine->setUrl(url);
        m_tabs->setUrl(url);
    });
    m_urlLine->setFavIcon(WebView::defaultIcon());
    // This action is in no menu or toolbar; adding it to the window is what makes its shortcut
    // work.
    auto *focusUrl = new QAction(this);
    focusUrl->setShortcut(Qt::CTRL | Qt::Key_L);
    connect(focusUrl, &QAction::triggered, this, [this] { m_urlLine->setFocus(Qt::ShortcutFocusReason); });
    addAction(focusUrl);

    // Goes through the title handler, which adds its suffix, so the first title reads "VESK
    // Document Viewer - VESK Report Viewer".
    handleWebViewTitleChanged(QStringLiteral("VESK Document Viewer"));
    // Made after the connections above, so that title, URL and progress signals from the first tab
    // reach this window.
    m_tabs->createTab(true);
    // Once a second the window asks whether the program is quitting, and closes itself if so.
    m_refreshTimer.setInterval(1000);
    connect(&m_refreshTimer, &QTimer::timeout, this, &BrowserWindow::onUpdateTimerTriggered);
    m_refreshTimer.start();

    AppSettings *settings = AppSettings::instance();
    // Must come after the toolbar has been added, because Qt matches saved toolbars by object
    // name. With nothing saved yet the byte arrays are empty, and both calls leave the window
    // unchanged.
    restoreState(settings->value(QStringLiteral("BrowserWindow/windowState")).toByteArray());
    restoreGeometry(settings->value(QStringLiteral("BrowserWindow/geometry")).toByteArray());
    setAutoFillBackground(false);
    addWindow(this);
    buildStartPage();
    // Second stage of mailing and printing: render() causes this signal once the page's HTML has
    // arrived.
    connect(this, &BrowserWindow::sigHTMLready, this, &BrowserWindow::doPageDone);
}

BrowserWindow::~BrowserWindow()
{
    // Windows write the same two keys, so the layout of the one destroyed last is what the next
    // window starts with.
    AppSettings *settings = AppSettings::instance();
    settings->setValue(QStringLiteral("BrowserWindow/geometry"), saveGeometry());
    settings->setValue(QStringLiteral("BrowserWindow/windowState"), saveState());
}

void BrowserWindow::log(const QString &text, int level)
{
    // Without a console the message is dropped. Callers pass rich text, so they have to escape
    // page titles, names and other outside text first.
    if (m_services.console)
        m_services.console->addEntry(DocViewer::consoleTag(), DocViewer::consoleTag(), text, false, level, 0);
}

bool BrowserWindow::quitting() const
{
    // A missing callback counts as not quitting.
    return m_services.isQuitting && m_services.isQuitting();
}

// Builds the whole toolbar and stores its actions in members. It runs from the constructor and
// again from enableUrlEntry(), which is why the URL line is a member that outlives any one
// toolbar.
QToolBar *BrowserWindow::createToolBar()
{
    auto *bar = new QToolBar(QStringLiteral("Navigation"), this);
    // saveState() and restoreState() identify the toolbar by this name, so changing it would lose
    // the saved position.
    bar->setObjectName(QStringLiteral("Navigation"));
    bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    // Qt offers this action in the window's context menu. With it disabled, the toolbar is hidden
    // and shown through the View menu, which keeps its own text in step.
    bar->toggleViewAction()->setEnabled(false);

    QStyle *s = style();
    m_back = bar->addAction(s->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
    QList<QKeySequence> backKeys;
    // Takes the platform's shortcuts for Back but leaves out plain Backspace, so that pressing it
    // does not leave the page.
    for (const QKeySequence &k : QKeySequence::keyBindings(QKeySequence::Back)) {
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
        // The modifiers are masked off before the comparison, so Shift+Backspace is left out here
        // as well as plain Backspace.
        if ((k[0] & ~int(Qt::KeyboardModifierMask)) != Qt::Key_Backspace)
            fwdKeys << k;
    }
    fwdKeys << QKeySequence(Qt::Key_Forward);
    m_forward->setShortcuts(fwdKeys);
    m_forward->setIconVisibleInMenu(false);
    connect(m_forward, &QAction::triggered, this, [this] { m_tabs->triggerWebPageAction(QWebEnginePage::Forward); });
    // One button serves for both stop and reload. Its data holds the web action to run, and
    // handleWebViewLoadProgress() swaps data, icon and tooltip together.
    m_stopReload = bar->addAction(s->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Reload"));
    m_stopReload->setData(QWebEnginePage::Reload);
    connect(m_stopReload, &QAction::triggered, this, [this] {
        // The action is read at the moment of the click, so the button does what its current icon
        // shows.
        m_tabs->triggerWebPageAction(QWebEnginePage::WebAction(m_stopReload->data().toInt()));
    });

    // Adds a text button with a rich-text tooltip. The status tip is reduced to plain text because
    // the status bar does not render markup.
    const auto add = [this, bar](const QString &text, const QString &tip, const QString &statusTip,
                                 std::function<void()> run) {
        QAction *a = bar->addAction(text);
        a->setToolTip(tip);
        a->setStatusTip(htmlToPlainText(statusTip));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // The last entry is the oldest window, since new ones are put in front. The lookup happens on
    // the click and yields null once that window is gone; the two actions below then use their own
    // window.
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
    // Button text, tooltip and report number. The number is handed to getReport() unchanged, so it
    // has to match what the report menus expect.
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
        // Copied by value because the lambda outlives this local table.
        const int id = r.id;
        add(QLatin1String(r.text), QLatin1String(r.tip), QLatin1String(r.tip), [this, id] {
            if (m_services.reportMenus)
                m_services.reportMenus->getReport(id);
        });
    }
    const QString mapTip = QStringLiteral("<nobr>Display all active Base Stations and Users on a map</nobr>");
    add(QStringLiteral("Map"), mapTip, mapTip, [this] { openMapViewAll(); });
    // The URL line exists whether or not it is shown, because the URL, icon and focus handlers
    // write to it without a test. This branch only decides whether it appears in the toolbar.
    if (m_urlEntryShown) {
        const QString tip = QStringLiteral("<nobr>Enter a URL,</nobr> <nobr>But do not use the viewer for complex web "
                                           "content</nobr>");
        QAction *label = bar->addAction(QStringLiteral("Url:"));
        label->setToolTip(tip);
        m_urlLine->setPlaceholderText(QStringLiteral("URL here (pages with simple content only)"));
        // addWidget() makes the toolbar the parent of the line edit, which would then be deleted
        // together with that toolbar.
        bar->addWidget(m_urlLine);
        m_urlLine->show();
    } else {
        m_urlLine->hide();
    }
    return bar;
}

// Fills the menu bar. It needs m_tabs and m_toolBar to exist, because actions are connected to the
// tab widget and the View menu works on the toolbar.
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
    // The text is chosen each time the menu opens: one live window gives "Quit", two or more give
    // "Close Window". The action itself closes this window in both cases.
    connect(file, &QMenu::aboutToShow, this, [quit] {
        quit->setText(windows().size() == 1 ? QStringLiteral("&Quit") : QStringLiteral("&Close Window"));
    });

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("&Find"), this, &BrowserWindow::handleFindActionTriggered, QKeySequence::Find);
    // Repeats the text last entered in the Find dialog, and does nothing until there has been one.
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
    // Changes the zoom of the current tab only. A step is added to the present factor, so 1.0
    // becomes 1.1 after one Zoom In; with reset set, the step is ignored and the factor returns to
    // 1.0.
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
    // Decides by whether the toolbar is visible now and not by a stored flag, so text and action
    // agree even if it was hidden some other way. close() only hides it, so show() can bring it
    // back.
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
    // Rebuilt on each opening, because windows come and go and their titles change with the page.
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
            // The check mark shows which entry is the window this menu belongs to.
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
    if (AppSettings::instance()->getSwitch(QStringLiteral("Misc"), QStringLiteral("DEBUG"), false)) {
        // The switch is read while the window is being built, so a change shows up in windows
        // opened afterwards.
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

void BrowserWindow::enableUrlEntry()
{
    if (m_urlEntryShown)
        return;
    // Set before createToolBar() runs, because that method reads the flag to decide whether to
    // place the URL line. It also makes a second call do nothing.
    m_urlEntryShown = true;
    removeToolBar(m_toolBar);
    // Keeps the line edit a child of the window, so it cannot be deleted with the old toolbar.
    // setParent() hides a widget; createToolBar() shows it again.
    m_urlLine->setParent(this);
    // Deletion waits for the event loop, so the old toolbar can finish any event it is still
    // handling.
    m_toolBar->deleteLater();
    // Replaces m_back, m_forward and m_stopReload with the new toolbar's actions, so later enable
    // and progress updates go to the visible buttons.
    m_toolBar = createToolBar();
    addToolBar(m_toolBar);
}

QSize BrowserWindow::sizeHint() const
{
    // Nine tenths of the active window, or six tenths of the primary screen when no window is
    // active: 1000 by 800 gives 900 by 720, and a 1920 by 1080 screen gives 1152 by 648. With
    // neither, the size is invalid and the 200 by 200 minimum below takes over.
    QSize size;
    if (QWidget *active = QApplication::activeWindow())
        size = active->size() * 0.9;
    else if (QScreen *screen = QApplication::primaryScreen())
        size = screen->geometry().size() * 0.6;
    return size.expandedTo(QSize(200, 200));
}

WebView *BrowserWindow::currentWebView() const
{
    // Null until the constructor has made the tab widget, and possibly afterwards too, so callers
    // test the result.
    return m_tabs ? m_tabs->currentWebView() : nullptr;
}

int BrowserWindow::tabCount() const
{
    return m_tabs ? m_tabs->count() : 0;
}

// Restores, shows and raises the window. Visibility is noted before show(), so the fitting to the
// screen happens only when the window really opens and does not disturb one already on screen.
void BrowserWindow::showWindow()
{
    if (isMinimized())
        showNormal();
    // Opened, it keeps to the screen: its size comes from the window it
    // opens over or a larger screen, and the window manager places it.
    const bool opening = !isVisible();
    if (opening)
        ScreenFit::fit(this);
    show();
    raise();
    // Fits a second time once the window manager has had time to place and frame the window. With
    // the window as context, the timer call is dropped if the window is deleted first.
    if (opening)
        QTimer::singleShot(kPlacedMs, this, [this] { ScreenFit::fit(this); });
}

void BrowserWindow::handleNewWindowTriggered()
{
    // Has no owner, so it lives until its refresh timer sees the program quitting. The start page
    // is loaded separately because the constructor only builds it.
    auto *w = new BrowserWindow(nullptr, m_services);
    w->showWindow();
    w->openStartPage();
}

void BrowserWindow::handleFileOpenTriggered()
{
    // Cancelling returns an empty name, and the current page stays.
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open Web Resource"), QString(),
        QStringLiteral("Web Resources (*.html *.htm *.svg *.png *.gif *.svgz);;All files (*.*)"));
    if (!file.isEmpty())
        loadUrl(file);
}

void BrowserWindow::handleFindActionTriggered()
{
    WebView *v = currentWebView();
    if (!v)
        return;
    bool ok = false;
    // Offers the previous search text as the default. Cancelled or empty input keeps that earlier
    // text for Find Next and Find Previous.
    const QString search = QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("Find:"),
                                                 QLineEdit::Normal, m_lastSearch, &ok);
    if (!ok || search.isEmpty())
        return;
    m_lastSearch = search;
    // The result arrives later, when the window may be gone, so the callback holds a guarded
    // pointer instead of this.
    QPointer<BrowserWindow> self(this);
    v->findText(m_lastSearch, QWebEnginePage::FindFlags(), [self](bool found) {
        if (self && !found)
            self->statusBar()->showMessage(QStringLiteral("\"%1\" not found.").arg(self->m_lastSearch));
    });
}

void BrowserWindow::handleWebViewLoadProgress(int p)
{
    // From 1 to 99 a page is loading and the button means stop; 0, 100 and anything else mean
    // idle, and it means reload.
    if (p >= 1 && p <= 99) {
        m_stopReload->setData(QWebEnginePage::Stop);
        m_stopReload->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
        m_stopReload->setToolTip(QStringLiteral("Stop loading the current page"));
    } else {
        m_stopReload->setData(QWebEnginePage::Reload);
        m_stopReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
        m_stopReload->setToolTip(QStringLiteral("Reload the current page"));
    }
    // A finished load empties the bar: 45 is shown as 45, but 100 is shown as 0.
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
    // An empty URL means a blank tab, so the cursor goes to the URL line, ready for an address.
    if (url.isEmpty())
        m_urlLine->setFocus(Qt::OtherFocusReason);
}

void BrowserWindow::handleWebViewIconChanged(const QIcon &icon)
{
    m_urlLine->setFavIcon(icon);
}

void BrowserWindow::handleWebActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled)
{
    // Reload and Stop affect the View menu entries only. The combined toolbar button stays enabled
    // and is driven by the load progress.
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

void BrowserWindow::onUpdateTimerTriggered()
{
    if (quitting()) {
        // deleteLater() only queues the deletion, so calling close() after it is valid.
        // closeEvent() also sees that the program is quitting and skips its question.
        deleteLater();
        close();
    }
}

void BrowserWindow::shutDownSteps()
{
    // The destructor, which saves the window layout, runs once control is back in the event loop.
    deleteLater();
    close();
}

void BrowserWindow::showReportLinkResult(const QString &item, const QString &path)
{
    // Shows the built report in the current tab, in place of the page there. The title is set on
    // the view and on the tab, so that later lookups by title find it.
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
    // True means an existing tab was found and shown. False covers two other cases: the program is
    // quitting, or there was no such tab, even if one has just been created. A caller that gets
    // false therefore still has to load the page.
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
        // The new tab has its name but no content yet; openPage() and openHelpTab() load it next.
        WebView *v = m_tabs->createTab(true);
        v->setPageName(name);
        m_tabs->setPageTitle(name);
    }
    return false;
}

void BrowserWindow::showPage(const QString &name, const QString &text)
{
    showWindow();
    // A tab counts as the same page when its title matches the one the page table gives for this
    // name and text. An empty title matches nothing, so it leads to a new tab.
    const QString title = m_pages.pageTitle(name, text);
    for (int i = 0; !title.isEmpty() && i < m_tabs->count(); ++i) {
        WebView *v = m_tabs->webView(i);
        if (v && v->pageTitle() == title) {
            m_tabs->setCurrentIndex(i);
            // An open page is reloaded in its own tab and no second one is made.
            v->reload();
            showWindow();
            return;
        }
    }
    WebView *v = m_tabs->createTab(true);
    v->setPageName(name);
    m_tabs->setPageTitle(title);
    // This marker asks for a titled tab without content.
    if (text == QLatin1String("NOLOADDATA"))
        return;
    loadUrl(m_pages.pageUrl(name, text));
    m_tabs->setPageTitle(title);
    m_tabs->setPageToolTip(m_pages.pageToolTip(name, text));
}

void BrowserWindow::showStationMap(const QString &name, double latitude, double longitude, int zoom)
{
    // Whether the map was already open or is new, showPage() leaves its tab current, so the view
    // fetched next is the map's.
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

void BrowserWindow::openPage(const QString &title, const QUrl &url)
{
    // The result can be ignored: a found tab and a new one both become current, and the page is
    // loaded into it either way.
    findPageTab(title, false, true);
    loadUrl(url.isLocalFile() ? url.toLocalFile() : url.toString());
}

void BrowserWindow::openHelpTab(const QString &title, const QString &path)
{
    // A help page that is already open is only brought forward, not loaded again. The quitting
    // test is needed because findPageTab() also returns false in that case, without making a tab.
    if (findPageTab(title, false, true) || quitting())
        return;
    QString page = path;
    // Removes leading slashes so the page is relative to the help site: "//guide/a.html" becomes
    // "guide/a.html".
    while (page.startsWith(QLatin1Char('/')))
        page.remove(0, 1);
    const QString site = m_services.mapSettings ? m_services.mapSettings().helpSiteUrl : QString();
    const QString address = DocViewer::siteAddress(site, page);
    // If no address can be formed, the substitute page stored by buildStartPage() is loaded.
    loadUrl(address.isEmpty() ? m_noSitePage : address);
}

// Common entry for loading into the current tab. It takes a file path or an address; empty or
// invalid input leaves the window and the page untouched.
void BrowserWindow::loadUrl(const QString &urlText)
{
    QString text = urlText;
    // An address with no host and port 0 is taken to mean that the caster is not serving. An
    // offline report is built and loaded in its place; without a report service the text becomes
    // empty and nothing is loaded.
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

void BrowserWindow::showReportFile(const QString &name, const QString &path)
{
    // An empty path falls back to the page table's own URL for the name. The report goes into the
    // current tab, so the caller chooses the tab first, for example with findPageTab().
    loadUrl(path.isEmpty() ? m_pages.pageUrl(name, QString()) : path);
    m_tabs->setPageTitle(m_pages.pageTitle(name, QString()));
    m_tabs->setPageToolTip(m_pages.pageToolTip(name, QString()));
}

void BrowserWindow::openStartPage()
{
    if (quitting())
        return;
    // Relies on buildStartPage(), which the constructor runs, having prepared the page table.
    loadUrl(m_pages.pageUrl(QStringLiteral("START"), QString()));
    m_tabs->setPageTitle(m_pages.pageTitle(QStringLiteral("START"), QString()));
    m_tabs->setPageToolTip(m_pages.pageToolTip(QStringLiteral("START"), QString()));
    // What the maps can draw with, for a report of slow or blank maps.
    if (QOpenGLContext *gl = QOpenGLContext::currentContext()) {
        if (QOpenGLFunctions *f = gl->functions())
            log(QStringLiteral("Note: OpenGL feature flags are: <b>0x%1</b>, Type: %2 ")
                    .arg(QString::number(uint(f->openGLFeatures()), 16),
                         QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES ? QStringLiteral("OpenGL ES2.x")
                                                                                       : QStringLiteral("Plain")),
                6);
    }
}

// True means a tab with this title exists, not that it was updated: it is also returned when the
// window is hidden and nothing was done. False tells the caller there is no such tab.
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
        // A tab can carry the title without holding a map page; it is then brought forward but not
        // updated.
        if (v->isMapPage())
            v->updateMap();
        return true;
    }
    return false;
}

void BrowserWindow::buildStartPage()
{
    // Missing callbacks give default map settings and an empty pages path, so the start page is
    // attempted even with few services.
    const DocViewer::MapPageSettings settings = m_services.mapSettings ? m_services.mapSettings()
                                                                       : DocViewer::MapPageSettings();
    const QString pages = m_services.pagesPath ? m_services.pagesPath() : QString();
    const DocViewer::StartPageFiles files = DocViewer::buildStartPage(&m_pages, m_services.templateDir, pages,
                                                                      settings);
    // Errors are escaped because the console takes rich text, and a message might contain angle
    // brackets.
    for (const QString &e : files.errors)
        log(e.toHtmlEscaped(), 2);
    // Kept for openHelpTab(), which shows this page when it cannot form a help address.
    m_noSitePage = files.noSitePage;
    if (m_services.recordPageFiles)
        m_services.recordPageFiles(files);
}

int BrowserWindow::mapTabCount() const
{
    // Uses the same showsMap() test as the removal loop in closeEvent(), so the number in the
    // question matches the tabs that would be discarded.
    int maps = 0;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (WebView *v = m_tabs->webView(i))
            maps += v->showsMap() ? 1 : 0;
    }
    return maps;
}

// Asks before closing a window with more than one tab. No keeps it open, Yes removes the map tabs
// and then closes, and Close closes with the tabs left as they are. There is no question with a
// single tab or while the program is quitting.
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
        // When set, this hook answers in place of the message box. It receives the text and
        // whether maps are open, and must return one of the message box button values.
        if (askClose) {
            answer = askClose(text, maps > 0);
        } else {
            QMessageBox::StandardButtons buttons = QMessageBox::Close | QMessageBox::No;
            // Yes means discarding maps, so the button is offered only when there are some.
            if (maps > 0)
                buttons |= QMessageBox::Yes;
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Confirm Close"), text, buttons, this);
            box.setDefaultButton(QMessageBox::No);
            // Escape keeps the window, as No does; Qt would take Close, the
            // box's one reject button, for it.
            box.setEscapeButton(QMessageBox::No);
            answer = box.exec();
        }
        if (answer == QMessageBox::No) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes) {
            QString names;
            // Runs from the last tab to the first, because removing one shifts those after it.
            // With maps at 1 and 3, tab 3 goes first and tab 1 still has its index.
            for (int i = m_tabs->count() - 1; i >= 0; --i) {
                WebView *v = m_tabs->webView(i);
                if (!v || !v->showsMap())
                    continue;
                names += QStringLiteral(" <b>%1</b>,").arg(v->shortTitle().toHtmlEscaped());
                // Taking a tab out does not delete its page widget, so the view is closed and
                // deleted separately below.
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
    event->accept();
    hide();
}

// ---- print and e-mail ----------------------------------------------------------

void BrowserWindow::render(bool email)
{
    // First stage of mailing and printing. The HTML arrives asynchronously, so this method only
    // records what is wanted and returns; doPageDone() does the rest.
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
    // Saved now, because the tab may show another page by the time the HTML arrives.
    m_renderTitle = v->page()->title();
    // The page may answer after the window has been deleted; the guarded pointer then makes the
    // callback do nothing.
    QPointer<BrowserWindow> self(this);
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

void BrowserWindow::doPageDone(const QString &html)
{
    // Adds a footer with the report title and, if available, the operator's text. The title comes
    // from the page, so it is escaped before it goes into the HTML.
    m_renderHtml = html + QStringLiteral("<br> ----------------------------- <br><br>")
                   + QStringLiteral("Document Report: <b>%1</b> [From VESK:%2").arg(m_renderTitle.toHtmlEscaped(),
                                                                                     QStringLiteral("3.19.00"))
                   + QStringLiteral("] <br>") + (m_services.operatorFooter ? m_services.operatorFooter() : QString());
    // The request is copied to locals and the members are cleared before any dialog opens. The
    // window can then accept another render while the mail dialog is open, and that cannot change
    // the title or body of this one.
    const QString title = m_renderTitle;
    const QString body = m_renderHtml;
    // render() sets just one of the two flags per request, so one of the branches below runs.
    const bool email = m_emailPending;
    const bool print = m_printPending;
    m_renderTitle.clear();
    m_renderHtml.clear();
    m_emailPending = false;
    m_printPending = false;
    if (email) {
        // First word of the title, handed to the dialog: "Status of Clients" gives "Status". An
        // empty title gives an empty word.
        const QString word = title.split(QLatin1Char(' ')).value(0);
        auto *dialog = new getEmailAddrDialog(this, m_services.console, QString(), word, QString());
        // open() returns at once, so the dialog lives on the heap and deletes itself. Qt defers
        // that deletion, so its fields can still be read in the finished handler.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Title and body are captured by value, because this method has returned long before the
        // dialog is answered.
        connect(dialog, &QDialog::finished, this, [this, dialog, title, body](int result) {
            if (result != QDialog::Accepted) {
                log(QStringLiteral("Sending eMail cancelled"), 6);
                return;
            }
            QString recipient = dialog->text();
            bool cc = dialog->isChecked();
            // An empty entry means the operator's own address, and the extra copy is switched off.
            // Without that callback the recipient stays empty and goes on to the address check.
            if (recipient.isEmpty()) {
                recipient = m_services.operatorRecipient ? m_services.operatorRecipient() : QString();
                cc = false;
            }
            // Turns the angle brackets around an address into spaces, so "Desk <address>" reaches
            // the splitter as a name and an address separated by blanks.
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
            // The success note depends on sendMail() returning true; it says the mail was queued,
            // not delivered.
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
        // Printing uses Qt's own rich-text layout and not the web engine. It supports a subset of
        // HTML and runs no scripts, so the paper can look simpler than the screen.
        QTextDocument document;
        document.setHtml(body);
        QPrinter printer(QPrinter::ScreenResolution);
        QPrintDialog dialog(&printer, this);
        // This dialog blocks until it is answered, so the document and printer can be local
        // objects. Cancelling prints nothing.
        if (dialog.exec() == QDialog::Accepted) {
            statusBar()->showMessage(QStringLiteral("Printing..."), 2000);
            document.print(&printer);
        }
    }
}
