#include "foundation/leftoutnames.h"

#include "foundation/listsetting.h"

namespace {
bool leftOutForHeldName(const QVariantMap &keys, const QString &heldMark)
{
    return listSettingText(keys.value(QStringLiteral("damaged"))).startsWith(heldMark);
}
} // namespace

QString leftOutHolderOf(const LeftOutRecords &leftOut, const QString &name, bool heldNamesToo,
                        const QString &heldMark, const LeftOutNamesOf &namesOf, const LeftOutLabelOf &labelOf)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return QString();
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it) {
        if (!heldNamesToo && leftOutForHeldName(it.value(), heldMark))
            continue;
        if (namesOf(it.value()).contains(wanted))
            return labelOf(it.key());
    }
    return QString();
}

QStringList leftOutForHeldNames(const LeftOutRecords &leftOut, const QString &heldMark,
                                const LeftOutNamesOf &namesOf, const LeftOutLabelOf &labelOf)
{
    QStringList out;
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it) {
        if (leftOutForHeldName(it.value(), heldMark))
            out << QStringLiteral("[%1] %2").arg(labelOf(it.key()), namesOf(it.value()).join(QStringLiteral(", ")));
    }
    return out;
}
