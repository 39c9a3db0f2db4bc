#pragma once

#include <QString>

#include <functional>

class MailClient;
class TheServer;
class XYChart;

// What a chart needs before it is mailed: the recipient (an empty text means
// the operator, and then no copy to the operator) and the chart written as
// DATA/lastEmailfile.PNG. Notes go through `log` (text, level).
struct ChartMailing
{
    QString address;
    QString name;
    QString path;
    bool copyAdmin = false;

    // False, with the reason logged where the operator can act on it, when
    // nothing may be sent.
    static bool prepare(TheServer *server, MailClient *mail, XYChart *chart, const QString &recipientText,
                        bool copyAdmin, const std::function<void(const QString &, int)> &log, ChartMailing *out);
};
