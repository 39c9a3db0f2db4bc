// The port parameters of a serial slot, stored in the settings as one value:
// two texts, two bools, an int, a bool and two texts, in that order on the
// stream. The order and types are the value's byte layout in the settings
// file and must not change.
#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>

class CasterSettings
{
public:
    CasterSettings() = default;
    CasterSettings(const CasterSettings &other) = default;
    CasterSettings &operator=(const CasterSettings &other) = default;
    bool operator==(const CasterSettings &other) const;

    // Registers the type under "CasterSettings" with its stream operators, so
    // QSettings can store and read it. Safe to call more than once.
    static void registerType();

    QString text1 = QStringLiteral("a");
    QString text2 = QStringLiteral("b");
    bool flag1 = true;
    bool flag2 = false;
    qint32 number = 1;
    bool flag3 = false;
    QString text3 = QStringLiteral("c");
    QString text4 = QStringLiteral("d");
};

Q_DECLARE_METATYPE(CasterSettings)

QDataStream &operator<<(QDataStream &out, const CasterSettings &s);
QDataStream &operator>>(QDataStream &in, CasterSettings &s);
