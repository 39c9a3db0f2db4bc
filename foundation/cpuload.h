// The processor load sampler (the whole machine's load and this process's
// share of it) and small helpers of report pages and dialogs: percentage
// colours, colour comparison, map zoom levels and the spreading of markers
// without a position.
#pragma once

#include <QMap>
#include <QString>

class QColor;

// Samples the kernel's counters under a proc folder: the machine's load from
// the "cpu" line of stat (idle + iowait against the total) and the process's
// share from utime + stime of self/stat against the same total. Each reading
// covers the time since the previous reading of the same kind. Not locked:
// use one instance from one thread.
class CpuLoad
{
public:
    explicit CpuLoad(const QString &procDir = QStringLiteral("/proc"));

    // Load of the whole machine in percent since the previous call.
    double systemLoad();
    // Share of the machine's processor time this process used since the
    // previous call, in percent.
    double processLoad();

private:
    struct Totals
    {
        quint64 total = 0;
        quint64 idle = 0;
    };
    bool readTotals(Totals *out) const;
    bool readProcessTicks(quint64 *out) const;

    QString m_procDir;
    Totals m_systemLast;
    bool m_systemValid = false;
    double m_systemResult = 0.0;
    Totals m_processTotalsLast;
    quint64 m_processTicksLast = 0;
    bool m_processValid = false;
    double m_processResult = 0.0;
};

// The process-wide sampler on /proc, used from the GUI thread. cpuLoadInit
// takes the first samples; the readings also start it when it was not.
void cpuLoadInit();
double systemCpuLoad();
double processCpuLoad();

// "blue" below 1, "red" below 90, "orange" below 95, "YellowGreen" below 98,
// else "green".
QString percentColour(float percent);
// Red, green and blue equal; alpha ignored.
bool sameRgb(const QColor &a, const QColor &b);
// Map zoom level 1-22 for an extent in kilometres; ladder selects the
// scaled table of one map provider.
int mapZoomLevel(double latitude, double longitude, double extentKm, bool ladder);
// Places marker n of the stations without a position on a spiral around
// where it starts; marker 0 resets the spiral. GUI thread only.
void spreadUnknownPosition(double *latitude, double *longitude, int markerNumber);
