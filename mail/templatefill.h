// Fills a mail template in one pass: "%1".."%99" and "$$NAME$$" markers are
// replaced by their values, and nothing inside a value is read as a marker,
// so a "%2" in a user's name stays as typed.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// args[0] fills "%1"; markers maps "NAME" to the text of "$$NAME$$". A "%N"
// beyond the arguments, and an unknown marker, stay as they are.
QString fillTemplate(const QString &tpl, const QStringList &args, const QHash<QString, QString> &markers = {});
