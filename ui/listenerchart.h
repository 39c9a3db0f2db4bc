// A caster panel's live chart: the rate at which its listener sends data to
// its clients and the number of clients it serves, over the last minutes,
// one reading per status refresh.
#pragma once

#include <QVector>
#include <QWidget>

class ListenerChart : public QWidget
{
    Q_OBJECT
public:
    struct Sample
    {
        qint64 atMs = 0;      // monotonic
        double sentPerSec = 0; // bytes per second since the previous reading
        int clients = 0;
    };

    static constexpr qint64 kSpanMs = 5 * 60 * 1000;

    explicit ListenerChart(QWidget *parent = nullptr);

    // One reading of the listener's running totals at `atMs` (monotonic
    // milliseconds). The first reading only sets the base of the rate; a
    // total that went down (the listener restarted) counts as a new base.
    void addReading(qint64 atMs, bool listening, quint64 bytesSent, int clients);
    const QVector<Sample> &samples() const { return m_samples; }
    bool isListening() const { return m_listening; }

    QSize sizeHint() const override { return QSize(320, 120); }
    QSize minimumSizeHint() const override { return QSize(110, 80); }

    // Where the sent rate and the client count are written at the chart's
    // present size: side by side where both fit, else the count on a line
    // of its own below the rate.
    QRect sentTextRect() const;
    QRect clientsTextRect() const;
    // The area of the lines at the present size; the lines are drawn only
    // where it has room for them.
    QRect plotRect() const;
    bool hasRoomForLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString heading(const QString &caption, const QString &value) const;
    QString sentText() const;
    QString clientsText() const;
    bool headingsStacked() const;

    QVector<Sample> m_samples;
    qint64 m_lastAt = -1;
    quint64 m_lastBytes = 0;
    bool m_listening = false;
};
