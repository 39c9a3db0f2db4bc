/*
 * Polls an appcast over https and writes a console note when the feed names a later release than
 * VESK_RELEASE. The timer and the operator's command both end in check(), which sends one request
 * at a time; the reply's finished signal leads to handleReply(), which parses the page with
 * newestItem() and reports through log(). m_pending marks the request under way: check() sets it,
 * and handleReply() or cleanup() clears it.
 */
#include "services/updatefeed.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "services/updatecheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QXmlStreamReader>

namespace {
const char kFeedRunningRelease[] = VESK_RELEASE;
}

UpdateFeed::UpdateFeed(Console *console, QObject *parent) : QObject(parent), m_console(console)
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &UpdateFeed::checkSilent);
}

UpdateFeed::~UpdateFeed()
{
    cleanup();
}

QString UpdateFeed::feedAddress()
{
    return AppSettings::instance()->getMisc(QStringLiteral("appcastUrl"), QString()).toString().trimmed();
}

bool UpdateFeed::newestItem(const QByteArray &xml, QString *version, QString *link)
{
    // Cleared first, since an empty version stands for "no item yet" both in the comparison below
    // and in the return value.
    version->clear();
    link->clear();
    QXmlStreamReader reader(xml);
    QString itemVersion, itemLink, enclosureUrl;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                itemVersion.clear();
                itemLink.clear();
                enclosureUrl.clear();
            } else if (inItem && name == QLatin1String("enclosure")) {
                // Matched by local name, so a version attribute counts with or without a namespace
                // prefix.
                for (const QXmlStreamAttribute &a : reader.attributes()) {
                    if (a.name() == QLatin1String("version"))
                        itemVersion = a.value().toString().trimmed();
                    else if (a.name() == QLatin1String("url"))
                        enclosureUrl = a.value().toString().trimmed();
                }
            } else if (inItem && name == QLatin1String("link") && reader.namespaceUri().isEmpty()) {
                // Links in a namespace, such as atom:link, are passed over, so they cannot replace
                // the item's own.
                itemLink = reader.readElementText().trimmed();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
            // Only a later version replaces the kept one, so 1.2.0, 1.10.0, 1.9.0 in turn leave
            // 1.10.0, and of two equal versions the first keeps its link.
            if (!itemVersion.isEmpty() && (version->isEmpty() || UpdateCheck::isNewerRelease(itemVersion, *version))) {
                *version = itemVersion;
                *link = itemLink.isEmpty() ? enclosureUrl : itemLink;
            }
        }
    }
    return !version->isEmpty();
}

void UpdateFeed::init()
{
    // The first timeout comes a full interval later, so the check at the start is made directly.
    m_timer.start();
    checkSilent();
}

void UpdateFeed::checkWithUi()
{
    check(true);
}

void UpdateFeed::checkSilent()
{
    check(false);
}

void UpdateFeed::cleanup()
{
    m_timer.stop();
    if (m_pending) {
        // abort() emits finished, so the pointer is cleared and the connection cut before it.
        // Otherwise handleReply() would run and log a failure for a request that was dropped on
        // purpose.
        QNetworkReply *reply = m_pending;
        m_pending = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void UpdateFeed::check(bool withUi)
{
    const QString address = feedAddress();
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https")) {
        if (withUi)
            log(address.isEmpty()
                    ? QStringLiteral("Update check: no update feed set.")
                    : QStringLiteral("Update check: the update feed is not an https address; nothing was checked."),
                4);
        return;
    }
    if (m_pending)
        return; // one question at a time
    // Made only now, because hasContactedNetwork() takes the object's existence as its answer.
    if (!m_net)
        m_net = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "veskNTRIP");
    request.setTransferTimeout(UpdateCheck::kTransferTimeoutMs);
    // Redirects from https to http are refused, so the https rule above also holds for the address
    // that finally answers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_net->get(request);
    m_pending = reply;
    UpdateCheck::limitReplySize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, withUi]() { handleReply(reply, withUi); });
}

void UpdateFeed::handleReply(QNetworkReply *reply, bool withUi)
{
    // This runs inside the reply's own signal, so the reply may only be deleted later.
    reply->deleteLater();
    if (m_pending == reply)
        m_pending = nullptr;
    const QString running = QString::fromLatin1(kFeedRunningRelease);
    // Asked before error(), because the abort for size also leaves an error and would be reported
    // as a plain read failure.
    if (reply->property("tooLarge").toBool()) {
        log(QStringLiteral("Update check: the update feed is larger than 1 MiB; it was not read."), 4);
    } else if (reply->error() != QNetworkReply::NoError) {
        log(QStringLiteral("Update check: the update feed could not be read (%1).").arg(reply->errorString().toHtmlEscaped()),
            4);
    } else {
        QString version, link;
        // One byte more than the bound tells a page of exactly 1048576 bytes, which is parsed,
        // from a longer one, which is not.
        const QByteArray xml = reply->read(UpdateCheck::kMaxPageBytes + 1);
        if (xml.size() <= UpdateCheck::kMaxPageBytes && newestItem(xml, &version, &link)
            && UpdateCheck::isNewerRelease(version, running)) {
            // The version and link come from the feed and go into rich text, so they are escaped.
            log(QStringLiteral("<font color=green><b>NOTE:</b></font> A newer release of <font color=blue><b>VESK</b>"
                               "</font> is offered: <b>%1</b> (you are running <b>%2</b>). See: <b>%3</b>")
                    .arg(version.toHtmlEscaped(), running, link.toHtmlEscaped()),
                2);
        } else if (withUi) {
            // A feed without a usable item ends here too; a silent check logs nothing in this
            // case.
            log(QStringLiteral("Update check: no newer release than <b>%1</b> was found.").arg(running), 4);
        }
    }
    emit finished();
}

void UpdateFeed::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, false, level, 0);
}
