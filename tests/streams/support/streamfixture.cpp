/*
 * Sets up a ProcessStream with a manual clock, a server and a mount point, and drives it with
 * encoded epochs. Feeding a second and advancing the clock go together, so the stream's data and
 * its time stay in step.
 */
#include "streamfixture.h"

#include "foundation/consoleentry.h"

ManualClock &StreamFixture::clock()
{
    // One clock serves all fixtures and is not reset, so time carries on from one fixture to the
    // next.
    static ManualClock c;
    return c;
}

StreamFixture::StreamFixture(int kind, const QString &name, StreamTestServer *sharedServer)
{
    Clock::setInstance(&clock());
    if (!sharedServer) {
        ownServer.reset(new StreamTestServer);
        server = ownServer.get();
    } else {
        server = sharedServer;
    }
    mountPt.setIdentity(kind, 1, 100, 0, QStringLiteral("127.0.0.1"), 2101, QString(), name, QString(), QString(),
                        QString(), QString(), QString(), false);
    stream.reset(new ProcessStream(nullptr, kind));
    stream->init(false, &console, server, &mountPt);
    encoder.setDescriptors("TRM59800.00     NONE", "1440", "TRIMBLE NETR9", "4.85", "5048K", 1);
}

StreamFixture::~StreamFixture()
{
    // The stream goes first, while the clock it was run with is still installed.
    stream.reset();
    Clock::setInstance(nullptr);
}

int StreamFixture::logCount(const QString &fragment) const
{
    int n = 0;
    for (const ConsoleEntry &e : console.snapshot())
        if (e.text.contains(fragment))
            ++n;
    return n;
}

QString StreamFixture::logText(const QString &fragment) const
{
    for (const ConsoleEntry &e : console.snapshot())
        if (e.text.contains(fragment))
            return e.text;
    return QString();
}

QByteArray StreamFixture::epoch(int second, const QList<int> &types)
{
    encoder.setEpoch(second);
    QByteArray bytes;
    for (int t : types)
        bytes += encoder.frame(t, 0);
    return bytes;
}

void StreamFixture::feedEpochs(int from, int seconds, const QList<int> &types)
{
    for (int s = from; s < from + seconds; ++s) {
        stream->processData(epoch(s, types));
        advance(1000);
    }
}

int finishAnalysis(StreamFixture &f, const QList<int> &types, int second)
{
    // Ends only once the analysis has both started and finished, so `types` must be able to bring
    // that about. The second returned has not been fed yet.
    while (f.stream->isInAnalysis() || !f.stream->isAnalysisStarted()) {
        f.stream->processData(f.epoch(second++, types));
        f.advance(1000);
    }
    return second;
}

QByteArray ubxFrame()
{
    // The explicit length keeps the zero byte inside the literal. The sums skip the two sync bytes
    // and come to 0x16 and 0x65.
    QByteArray f("\xB5\x62\x01\x07\x04\x00\x01\x02\x03\x04", 10);
    quint8 a = 0, b = 0;
    for (int i = 2; i < f.size(); ++i) {
        a = quint8(a + quint8(f.at(i)));
        b = quint8(b + a);
    }
    f.append(char(a));
    f.append(char(b));
    return f;
}
