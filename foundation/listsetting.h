// Settings that hold a list of texts separated by commas (monitored bases,
// exempt and blocked lists, name and e-mail lists, backup paths). Qt's INI
// reader hands an unquoted value with commas over as a QStringList and a
// quoted one, or one without commas, as a QString; toString() of the list
// is empty. Every reader of such a key goes through these, so both forms
// read alike, and a writer stores the list back in the form the file holds:
// an operator's unquoted list stays unquoted, a quoted text stays quoted.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The value as one text: a list the reader split is joined again with ",";
// any other value as toString() gives it.
QString listSettingText(const QVariant &value);

// The items of the value, split at commas, each trimmed; empty items are
// left out.
QStringList listSettingItems(const QVariant &value);

// What to store for `items` where the file now holds `current`: a string
// list (written unquoted) when the file holds one, else one text of the
// items joined with `separator` (quoted by Qt when it has commas). An empty
// list is stored as the empty text, never as Qt's "@Invalid()".
QVariant listSettingValue(const QStringList &items, const QVariant &current,
                          const QString &separator = QStringLiteral(","));
