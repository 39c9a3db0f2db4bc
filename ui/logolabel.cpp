/*
 * Shows a picture and, while a link is set, turns a left click into a request to the server for a
 * help page.
 */
#include "ui/logolabel.h"

#include "caster/upkeep/statuslabels.h"
#include "caster/server/theserver.h"

#include <QMouseEvent>

LogoLabel::LogoLabel(const QPixmap &picture, QWidget *parent, TheServer *server) : QLabel(parent), m_server(server)
{
    setPixmap(picture);
    setMouseTracking(true);
    // Set once here, so the hand shows even while no link is set.
    setCursor(Qt::PointingHandCursor);
}

void LogoLabel::setLink(bool on, const QString &topic)
{
    m_linked = on;
    m_topic = topic;
}

void LogoLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The server opens only a secure site that the settings name.
    if (m_linked && m_server)
        m_server->labels().openKnowledgeBasePage(m_topic);
}
