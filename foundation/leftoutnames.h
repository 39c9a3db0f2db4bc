// The names of records a store leaves out (marked "damaged" in its file, or
// put back from its last whole copy) stay their owners': the accounts and
// the reservations ask the same two questions of what they left out.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// A store's left-out records by group, each with its keys as read.
using LeftOutRecords = QMap<QString, QVariantMap>;
// The names a left-out record holds (its name, an alternative name, ...).
using LeftOutNamesOf = std::function<QStringList(const QVariantMap &keys)>;
// How the operator knows a left-out record (its group as the file names it).
using LeftOutLabelOf = std::function<QString(const QString &group)>;

// The label of the left-out record that holds `name`; empty when none does.
// Without `heldNamesToo`, a record left out only because another record
// holds its name (its "damaged" value starts with `heldMark`) holds none.
QString leftOutHolderOf(const LeftOutRecords &leftOut, const QString &name, bool heldNamesToo,
                        const QString &heldMark, const LeftOutNamesOf &namesOf, const LeftOutLabelOf &labelOf);

// "[label] names" of every record left out because another holds its name.
QStringList leftOutForHeldNames(const LeftOutRecords &leftOut, const QString &heldMark,
                                const LeftOutNamesOf &namesOf, const LeftOutLabelOf &labelOf);
