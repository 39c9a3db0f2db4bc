// Writes the stream seeds: RTKLIB-encoded RTCM 3 epochs of several message
// groups and RTCM 2 frames, one file each, into the folder named on the
// command line (scripts/fuzzseeds.sh runs it).
#include "support/rtcm2testencoder.h"
#include "support/rtcm3testencoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>

namespace {

// True only when the file opened and took every byte. A folder that could not be made fails the
// open here, so main does not check mkpath.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString rtcm3 = root + QStringLiteral("/rtcm3");
    const QString rtcm2 = root + QStringLiteral("/rtcm2");
    QDir().mkpath(rtcm3);
    QDir().mkpath(rtcm2);
    bool ok = true;

    // The first byte of a seed chooses how the rest is split into reads.
    const struct
    {
        const char *name;
        QList<int> types;
        bool moreSystems;
        char split;
    } groups[] = {
        {"legacy_gps_glo", {1004, 1012, 1005}, false, 0},
        {"msm4", {1074, 1084, 1094, 1124, 1006}, true, 37},
        {"msm7", {1077, 1087, 1097, 1117, 1127}, true, 0},
        {"station", {1005, 1006, 1007, 1008, 1033, 1230}, false, 5},
        {"legacy_l1", {1001, 1002, 1003, 1009, 1010, 1011}, false, 0},
    };
    for (const auto &g : groups) {
        Rtcm3TestEncoder encoder;
        encoder.setStation(4075580.0, 931854.0, 4801568.0, 1.5);
        encoder.setDescriptors("TRM59800.00     NONE", "1440", "TRIMBLE NETR9", "4.85", "5048K", 1);
        if (g.moreSystems)
            encoder.addQzssAndBeiDou();
        // splitReads takes this byte off and cuts the rest by it: 0 gives one read, 37 gives reads
        // of 38, 75 and 112 bytes in turn, 5 gives 6, 11 and 16.
        QByteArray bytes(1, g.split);
        for (int s = 0; s < 2; ++s) {
            encoder.setEpoch(s, s == 1 ? QList<int>{7} : QList<int>{});
            for (int type : g.types)
                bytes += encoder.frame(type, 0);
        }
        // write() stands before ok, so after one failure the later groups are still written, and
        // the exit status is 1 all the same.
        ok = write(rtcm3 + QLatin1Char('/') + QLatin1String(g.name), bytes) && ok;
    }

    Rtcm2TestEncoder encoder;
    QByteArray position;
    // Each value goes in as four bytes, highest first: 433129735 is 0x19D10907 and becomes 19 D1
    // 09 07, so position is 12 bytes long.
    for (qint32 v : {433129735, 56755564, 463313373})
        for (int s = 24; s >= 0; s -= 8)
            position.append(char((v >> s) & 0xFF));
    // The length is given because the second byte is zero: without it the array would end after
    // one byte.
    const QByteArray corrections("\x05\x00\x64\x02\x17\x0C\xFF\x9C\xFE\x21", 10);
    // Split bytes again: types13 arrives whole, type3 in reads of 12, 23 and 34 bytes in turn.
    QByteArray types13(1, 0), type3(1, 11);
    for (int i = 0; i < 4; ++i) {
        types13 += encoder.message(3, 100, i * 2, i % 8, position);
        types13 += encoder.message(1, 100, i * 2 + 1, (i + 1) % 8, corrections);
    }
    type3 += encoder.message(3, 7, 10, 0, position);
    type3 += encoder.message(16, 7, 11, 1, QByteArray("HELLO ROVER", 11));
    ok = write(rtcm2 + QStringLiteral("/types_1_3"), types13) && ok;
    ok = write(rtcm2 + QStringLiteral("/types_3_16"), type3) && ok;
    return ok ? 0 : 1;
}
