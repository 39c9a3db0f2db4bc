#include "ui/reportschemehandler.h"

#include "foundation/console.h"
#include "foundation/netaddress.h"
#include "ui/browserwindow.h"
#include "ui/webview.h"

#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

void DocViewerScheme::registerScheme()
{
    if (!QWebEngineUrlScheme::schemeByName(DocViewer::reportScheme().toLatin1()).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(DocViewer::reportScheme().toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Pages of the pages folder (file URLs) may follow these links.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

ReportSchemeHandler::ReportSchemeHandler(const ViewerServices &services, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_services(services)
{
}

void ReportSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QUrl initiator = job->initiator();
    const QString pages = m_services.pagesPath ? m_services.pagesPath() : QString();
    const QStringList origins = m_services.casterOrigins ? m_services.casterOrigins() : QStringList();
    QString item = url.path(QUrl::FullyDecoded);
    item.remove(QLatin1Char('/'));
    const QString name = url.host(QUrl::FullyDecoded).toLower();
    // A file page's origin is opaque; the page that asks is then the
    // current page of the server's viewer, which must lie in the folder.
    bool trusted = DocViewer::isTrustedInitiator(initiator, pages, origins);
    if (!trusted && (initiator.isEmpty() || initiator.scheme() == QLatin1String("file")
                     || initiator.toString() == QLatin1String("null"))) {
        BrowserWindow *w = BrowserWindow::latestWindow();
        WebView *view = w ? w->currentWebView() : nullptr;
        trusted = view && DocViewer::isTrustedInitiator(view->url(), pages, origins);
    }
    const bool known = !name.isEmpty() && m_services.knownReports.contains(name);
    if (!trusted || !known || !DocViewer::isAcceptableReportItem(item) || !m_services.reports) {
        if (m_services.console)
            m_services.console->addEntry(
                DocViewer::consoleTag(), DocViewer::consoleTag(),
                QStringLiteral("A report link to <b>%1</b> was refused: it did not come from the caster's own pages "
                               "or names no report.")
                    .arg(name.toHtmlEscaped()),
                false, 4, 0);
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    item = unpadIpText(item);
    m_services.reports->setReportItem(item);
    m_services.reports->setReportQuery(url.query(QUrl::FullyDecoded));
    const QString path = m_services.reports->buildReport(name, 1);
    // The view loads the written file itself: a custom scheme may not hand
    // a page over to a file address.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    if (!path.isEmpty())
        emit reportBuilt(item, path);
}
