// The program's own check for a newer release: a GET of the update page,
// whose answer names the newest release in its "<current>" section. The page
// address is the setting Misc "updatePageUrl"; while it is empty (the
// default) nothing is contacted at all. Results arrive on the GUI thread and
// never block it.
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

class Console;
class QNetworkAccessManager;

class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    explicit UpdateCheck(Console *console, QObject *parent = nullptr);

    // A request gives up after this long without progress; a page larger
    // than the bound is a bad page.
    static constexpr int kTransferTimeoutMs = 30000;
    static constexpr qint64 kMaxPageBytes = 1024 * 1024;
    // Aborts `reply` once it has brought more than kMaxPageBytes, marking
    // it with the property "tooLarge".
    static void limitReplySize(QNetworkReply *reply);

    // The update page from the settings, trimmed; empty means none.
    static QString pageAddress();

    // What an answer holds: nothing, a page of another kind, the update
    // page without a release entry, or the release in `release`.
    enum PageResult { EmptyPage, BadPage, NoRelease, ReleaseFound };
    static PageResult releaseFromPage(const QString &body, QString *release);
    // True when `release` is a later version than `running`, compared part
    // by part (major, minor, patch; missing or non-numeric parts count 0).
    // A release text that contains the running one is never newer.
    static bool isNewerRelease(const QString &release, const QString &running);

    // Sends the request for the page; false when no request was sent (no
    // address, or one that is not http or https).
    bool check();
    // An answer held a release entry (newer or not) since the last check.
    bool updateFound() const { return m_found; }
    bool updateFailed() const { return m_failed; }
    // The network object exists only once a request has been sent.
    bool hasContactedNetwork() const { return m_net != nullptr; }

signals:
    // One answer (or failure) has been handled.
    void finished();

private:
    void handleReply(QNetworkReply *reply);
    void handleError(QNetworkReply::NetworkError code);
    void log(const QString &text, int level, bool plain = false);

    Console *m_console = nullptr;
    QNetworkAccessManager *m_net = nullptr;
    QString m_address;
    bool m_found = false;
    bool m_failed = false;
};
