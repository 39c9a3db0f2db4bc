// The update feed: an appcast (RSS) address in Misc "appcastUrl", empty by
// default (off), https only. A check fetches the feed without blocking and
// notes in the console when its newest item names a later release than the
// running one, with the item's link. Nothing is downloaded or installed and
// the program is never asked to close. Checks run every 6 hours once the
// window is shown, and on the operator's "Check for update...".
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class Console;
class QNetworkAccessManager;
class QNetworkReply;

class UpdateFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 6 * 3600 * 1000;

    explicit UpdateFeed(Console *console, QObject *parent = nullptr);
    ~UpdateFeed() override;

    // The feed address from the settings, trimmed; empty means none.
    static QString feedAddress();
    // The newest item of an appcast: its enclosure version and its link
    // (the item's <link>, else the enclosure's url). False without one.
    static bool newestItem(const QByteArray &xml, QString *version, QString *link);

    // Starts the 6-hour checks, with a silent check now.
    void init();
    // The operator's check: also says when nothing newer is offered or no
    // feed is set.
    void checkWithUi();
    void checkSilent();
    // Stops the checks and drops a pending answer.
    void cleanup();
    bool hasContactedNetwork() const { return m_net != nullptr; }

signals:
    // One answer (or failure) has been handled.
    void finished();

private:
    void check(bool withUi);
    void handleReply(QNetworkReply *reply, bool withUi);
    void log(const QString &text, int level);

    QPointer<Console> m_console;
    QNetworkAccessManager *m_net = nullptr;
    QPointer<QNetworkReply> m_pending;
    QTimer m_timer;
};
