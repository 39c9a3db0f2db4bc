/*
 * Settles whom a chart mail goes to and writes the chart's picture to disk, so that the caller
 * only has to queue the mail. The result is filled in after the last check has passed, so a false
 * return leaves it untouched.
 */
#include "ui/chartmailing.h"

#include "caster/server/theserver.h"
#include "foundation/recipientaddress.h"
#include "foundation/validators.h"
#include "ui/xychart.h"

#include <QDir>
#include <QImage>

bool ChartMailing::prepare(TheServer *server, MailClient *mail, XYChart *chart, const QString &recipientText,
                           bool copyAdmin, const std::function<void(const QString &, int)> &log, ChartMailing *out)
{
    QString recipient = recipientText;
    if (recipient.trimmed().isEmpty() && server) {
        recipient = server->settings().operatorEmail();
        copyAdmin = false;
    }
    // The brackets become blanks, so a name followed by a bracketed address reaches the splitter
    // as words parted by white space.
    recipient.replace(QLatin1Char('<'), QLatin1Char(' ')).replace(QLatin1Char('>'), QLatin1Char(' '));
    QString address, name;
    splitNameAndAddress(recipient, &address, &name);
    if (!isValidEmail(address)) {
        log(QStringLiteral("Sending eMail cancelled, [<b>%1</b>] is not a valid eMail address. ").arg(recipient.toHtmlEscaped()), 6);
        return false;
    }
    if (!chart || !server || !mail)
        return false;
    const QString path = QDir(server->dataFilePath()).filePath(QStringLiteral("lastEmailfile.PNG"));
    if (!QImage::fromData(chart->pngBytes(), "PNG").save(path, "PNG")) {
        log(QStringLiteral("The chart could not be written to: %1").arg(path.toHtmlEscaped()), 2);
        return false;
    }
    out->address = address;
    out->name = name;
    out->path = path;
    out->copyAdmin = copyAdmin;
    return true;
}
