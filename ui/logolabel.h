// A picture that opens a page of the knowledge base (Misc "helpSiteUrl")
// on a left click, with the pointing-hand cursor; any other click is the
// label's own. Without a link it opens nothing.
#pragma once

#include <QLabel>
#include <QPixmap>

class TheServer;

class LogoLabel : public QLabel
{
    Q_OBJECT
public:
    LogoLabel(const QPixmap &picture, QWidget *parent, TheServer *server);

    // `topic` is the page under the site; empty opens the site itself.
    void setLink(bool on, const QString &topic = QString());
    bool hasLink() const { return m_linked; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    TheServer *m_server;
    bool m_linked = false;
    QString m_topic;
};
