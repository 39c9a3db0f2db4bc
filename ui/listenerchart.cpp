/*
 * Turns a listener's running byte totals into a rate curve and paints it with the client count
 * over one time axis. Readings enter through addReading, which keeps a base of last time and
 * total, appends a sample and drops those older than the span; paintEvent draws what is left. The
 * layout helpers build on one another, from heading texts to heading rectangles to plot area, and
 * measure the present font and width, so callers and painting get the same places.
 */
#include "ui/listenerchart.h"

#include "foundation/timetexts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ListenerChart::ListenerChart(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt does not clear the background of such a widget, so paintEvent has to cover every pixel
    // itself; its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ListenerChart::addReading(qint64 atMs, bool listening, quint64 bytesSent, int clients)
{
    m_listening = listening;
    // A time that stands still would divide by zero, and a smaller total would wrap round in the
    // unsigned subtraction.
    if (m_lastAt >= 0 && atMs > m_lastAt && bytesSent >= m_lastBytes) {
        Sample s;
        s.atMs = atMs;
        // For example, 50000 more bytes after 2000 ms give 50000 * 1000 / 2000 = 25000 bytes per
        // second.
        s.sentPerSec = double(bytesSent - m_lastBytes) * 1000.0 / double(atMs - m_lastAt);
        s.clients = clients;
        m_samples << s;
        const qint64 oldest = atMs - kSpanMs;
        // The sample just added lies inside the span, so the search finds one at the latest there
        // and the list is not emptied.
        const auto firstKept = std::find_if(m_samples.begin(), m_samples.end(),
                                            [oldest](const Sample &x) { return x.atMs >= oldest; });
        m_samples.erase(m_samples.begin(), firstKept);
    }
    // A reading at the same or an earlier time whose total has not dropped leaves the base alone;
    // its bytes are counted in the next rate.
    if (m_lastAt < 0 || atMs > m_lastAt || bytesSent < m_lastBytes) {
        m_lastAt = atMs;
        m_lastBytes = bytesSent;
    }
    update();
}

// A heading too wide for a narrow chart is shown without its caption.
QString ListenerChart::heading(const QString &caption, const QString &value) const
{
    const QString captioned = caption + value;
    return fontMetrics().horizontalAdvance(captioned) + 12 <= width() ? captioned : value;
}

QString ListenerChart::sentText() const
{
    const double rate = m_samples.isEmpty() ? 0.0 : m_samples.last().sentPerSec;
    return heading(QStringLiteral("Sent: "), QStringLiteral("%1/s").arg(bytesText(quint64(rate))));
}

QString ListenerChart::clientsText() const
{
    return heading(QStringLiteral("Clients: "), QString::number(m_samples.isEmpty() ? 0 : m_samples.last().clients));
}

bool ListenerChart::headingsStacked() const
{
    const QFontMetrics fm = fontMetrics();
    // Texts 90 and 70 pixels wide need 6 + 90 + 12 + 70 + 6 = 184 pixels, so a chart 180 wide
    // stacks them.
    return 6 + fm.horizontalAdvance(sentText()) + 12 + fm.horizontalAdvance(clientsText()) + 6 > width();
}

QRect ListenerChart::sentTextRect() const
{
    const QFontMetrics fm = fontMetrics();
    return QRect(6, 2, fm.horizontalAdvance(sentText()), fm.height());
}

QRect ListenerChart::clientsTextRect() const
{
    const QFontMetrics fm = fontMetrics();
    const int w = fm.horizontalAdvance(clientsText());
    return QRect(width() - 6 - w, headingsStacked() ? 2 + fm.height() : 2, w, fm.height());
}

QRect ListenerChart::plotRect() const
{
    const QFontMetrics fm = fontMetrics();
    // The client count is the lower heading when stacked, so the plot starts below it; the bottom
    // keeps a line free for the footer.
    return rect().adjusted(6, clientsTextRect().bottom() + 3, -6, -fm.height() - 4);
}

bool ListenerChart::hasRoomForLines() const
{
    const QRect plot = plotRect();
    return plot.width() >= 20 && plot.height() >= 10;
}

void ListenerChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const QFontMetrics fm = p.fontMetrics();
    const QRect sentAt = sentTextRect();
    const QRect clientsAt = clientsTextRect();
    const QRect plot = plotRect();

    // The headings show even where the chart has no room for its lines.
    p.setPen(Qt::darkBlue);
    p.drawText(sentAt.left(), sentAt.top() + fm.ascent(), sentText());
    p.setPen(Qt::darkGreen);
    p.drawText(clientsAt.left(), clientsAt.top() + fm.ascent(), clientsText());
    if (!hasRoomForLines())
        return;
    p.setPen(Qt::gray);
    p.drawText(QPoint(6, height() - fm.descent() - 2),
               m_listening ? QStringLiteral("last 5 minutes") : QStringLiteral("Offline"));

    // Grid: quarters of the height.
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1, Qt::DotLine));
    for (int i = 0; i <= 4; ++i) {
        const int y = plot.top() + plot.height() * i / 4;
        p.drawLine(plot.left(), y, plot.right(), y);
    }
    if (m_samples.isEmpty())
        return;

    // Starting at 1 keeps an idle chart from dividing by zero.
    double maxRate = 1.0;
    int maxClients = 1;
    for (const Sample &s : m_samples) {
        maxRate = std::max(maxRate, s.sentPerSec);
        maxClients = std::max(maxClients, s.clients);
    }
    const qint64 end = m_samples.last().atMs;
    const auto xOf = [&](qint64 at) {
        // The newest sample sits at the right edge; one 150000 ms older lies half the width to its
        // left.
        return plot.right() - double(end - at) * plot.width() / double(kSpanMs);
    };
    // The factor 1.1 leaves headroom: the largest value reaches about 91% of the height.
    const auto yOf = [&](double value, double max) { return plot.bottom() - value * plot.height() / (max * 1.1); };

    QPainterPath rate, clients;
    for (int i = 0; i < m_samples.size(); ++i) {
        const Sample &s = m_samples.at(i);
        const QPointF r(xOf(s.atMs), yOf(s.sentPerSec, maxRate));
        const QPointF c(xOf(s.atMs), yOf(s.clients, maxClients));
        if (i == 0) {
            rate.moveTo(r);
            clients.moveTo(c);
        } else {
            rate.lineTo(r);
            // The count is drawn in steps: level up to the new time, then straight to the new
            // value.
            clients.lineTo(QPointF(c.x(), clients.currentPosition().y()));
            clients.lineTo(c);
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x00, 0x80, 0x00), 1.5));
    p.drawPath(clients);
    p.setPen(QPen(QColor(0x00, 0x00, 0xC0), 2));
    p.drawPath(rate);
}
