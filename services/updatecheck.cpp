/*
 * Fetches a configured web page, reads a release number from it and logs a note when that is newer
 * than the running build. A check only starts the request; the reply arrives later through the
 * event loop, where it is bounded in size, parsed and compared. The address and the two result
 * flags are members because they carry state from the request to the reply.
 */
#include "services/updatecheck.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

namespace {
const char kRunningRelease[] = VESK_RELEASE;

// Major, minor and patch of a version text; absent or non-numeric parts are 0.
void versionParts(const QString &text, int out[3])
{
    // "4.2" gives 4, 2, 0 and "4.2b.1" gives 4, 0, 1, because a part must be a number as a whole.
    // Parts after the third are ignored.
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int n = i < parts.size() ? parts.at(i).trimmed().toInt(&ok) : 0;
        out[i] = ok ? n : 0;
    }
}
} // namespace

UpdateCheck::UpdateCheck(Console *console, QObject *parent) : QObject(parent), m_console(console) {}

QString UpdateCheck::pageAddress()
{
    // With no setting the result is empty, which turns the check off.
    return AppSettings::instance()->getMisc(QStringLiteral("updatePageUrl"), QString()).toString().trimmed();
}

// Clears the output first, so the caller finds text in it only when a release was found.
UpdateCheck::PageResult UpdateCheck::releaseFromPage(const QString &body, QString *release)
{
    release->clear();
    if (body.isEmpty())
        return EmptyPage;
    // All three words must occur, in this exact case; otherwise some other page, such as a login
    // or error page, was served.
    for (const char *marker : {"kNTRIP", "Release ", "History"}) {
        if (!body.contains(QLatin1String(marker)))
            return BadPage;
    }
    const int open = body.indexOf(QLatin1String("<current>"));
    const int close = body.indexOf(QLatin1String("</current>"));
    QString current;
    // 9 is the length of "<current>". If either tag is missing or they are in the wrong order, the
    // text stays empty and the result is NoRelease.
    if (open >= 0 && close > open)
        current = body.mid(open + 9, close - open - 9).trimmed();
    const int entry = current.indexOf(QLatin1String("<entry"));
    if (entry < 0)
        return NoRelease;
    // Takes the first quoted value after the entry tag, whatever its attribute is called: <entry
    // v="4.3.0"> gives 4.3.0.
    const int q1 = current.indexOf(QLatin1Char('"'), entry);
    if (q1 < 0)
        return NoRelease;
    const int q2 = current.indexOf(QLatin1Char('"'), q1 + 1);
    if (q2 < 0)
        return NoRelease;
    *release = current.mid(q1 + 1, q2 - q1 - 1).trimmed();
    return release->isEmpty() ? NoRelease : ReleaseFound;
}

bool UpdateCheck::isNewerRelease(const QString &release, const QString &running)
{
    if (release.isEmpty() || release.contains(running))
        return false;
    int a[3], b[3];
    versionParts(release, a);
    versionParts(running, b);
    // The first part that differs decides, compared as numbers: 4.10.0 is newer than 4.9.3, which
    // a text comparison would get wrong.
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

// True means a request is under way and finished() will follow. False means none was made, and no
// signal comes.
bool UpdateCheck::check()
{
    m_address = pageAddress();
    if (m_address.isEmpty())
        return false;
    const QUrl url(m_address);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        log(QStringLiteral("The update page address is not an http or https address; no update check is made."), 4,
            true);
        return false;
    }
    // Created once and reused; connecting again at each check would handle every reply several
    // times.
    if (!m_net) {
        m_net = new QNetworkAccessManager(this);
        connect(m_net, &QNetworkAccessManager::finished, this, &UpdateCheck::handleReply);
    }
    log(QStringLiteral("Checking for product updates..."), 6);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "veskNTRIP");
    request.setTransferTimeout(kTransferTimeoutMs);
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_net->get(request);
    limitReplySize(reply);
    // Resetting after get() is in time, since the reply is handled only once control is back in
    // the event loop.
    m_found = false;
    m_failed = false;
    return true;
}

void UpdateCheck::handleError(QNetworkReply::NetworkError code)
{
    log(QStringLiteral("Network error while checking update page, was type: %1").arg(int(code)), 6);
    m_found = false;
    m_failed = true;
}

void UpdateCheck::limitReplySize(QNetworkReply *reply)
{
    // A page larger than the bound is not read on: it is not the page.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPageBytes && !reply->property("tooLarge").toBool()) {
            // Set before abort(), because abort() itself emits finished and handleReply must
            // already see the mark.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
}

void UpdateCheck::handleReply(QNetworkReply *reply)
{
    m_found = false;
    // The reply is still emitting its signal here, so it is deleted later and not at once.
    reply->deleteLater();
    const bool tooLarge = reply->property("tooLarge").toBool();
    // An aborted reply also carries an error; testing the mark first reports an oversized page as
    // a bad page, not as a network failure.
    if (!tooLarge && reply->error() != QNetworkReply::NoError) {
        handleError(reply->error());
        emit finished();
        return;
    }
    // Reading one byte past the bound tells a page of exactly the permitted size from a longer
    // one.
    const QByteArray bytes = tooLarge ? QByteArray() : reply->read(kMaxPageBytes + 1);
    QString release;
    const PageResult result = tooLarge || bytes.size() > kMaxPageBytes
        ? BadPage
        : releaseFromPage(QString::fromUtf8(bytes), &release);
    if (result == BadPage)
        log(QStringLiteral("Bad web page returned in call to checkReleasesFinished()"), 3, true);
    if (result == ReleaseFound && !m_failed) {
        const QString running = QString::fromLatin1(kRunningRelease);
        if (isNewerRelease(release, running)) {
            log(QStringLiteral("<p><br><font color=green size=5><b>NOTE:</b></font> There is a new release of "
                               "<font color=blue><b>%1</b></font> available. You are running <b>%2</b>, and "
                               "<b>%3</b> has now been released.<br>")
                        .arg(QStringLiteral("VESK"), running, release.toHtmlEscaped())
                    + QStringLiteral("The download page is: <a href=\"%1\">%1</a><br>").arg(m_address.toHtmlEscaped())
                    + QStringLiteral("   ...continuing to run.<br></p>"),
                2);
        }
        // Says that the page named a release, even when it is not newer than the running one.
        m_found = true;
    }
    emit finished();
}

void UpdateCheck::log(const QString &text, int level, bool plain)
{
    // The console may be null; the check then runs without any messages.
    if (m_console)
        m_console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), text, plain, level, 0);
}
