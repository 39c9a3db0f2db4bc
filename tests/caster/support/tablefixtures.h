// Sourcetable records and stored replies that the sourcetable tests share.
#pragma once

#include "foundation/timetexts.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline const QString kAbc = QStringLiteral(
    "STR;abc;Zürich;RTCM 3.2;1005(10),1077(1);2;GPS+GLO;VESK;CHE;47.37;8.54;0;0;kNTRIP;none;N;N;9600;none\r\n");
inline const QString kAbd = QStringLiteral(
    "STR;ABD;Bern;RTCM 3.0;1004(1),1005(10);2;GPS;VESK;CHE;46.95;7.44;0;0;kNTRIP;none;N;N;4800;none\r\n");

// A stored reply from the test data, with the build date the caster puts in.
inline QByteArray tableFixture(const QString &name)
{
    QFile f(QStringLiteral(VESK_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data = f.readAll();
    data.replace("{BUILD_DATE}", buildDateText().toUtf8());
    return data;
}
