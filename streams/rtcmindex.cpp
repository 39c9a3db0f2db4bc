/*
 * Maps message numbers to counter slots and back by fixed offsets, with 0 for whatever lies
 * outside the three ranges.
 */
#include "streams/rtcmindex.h"

// 1077 goes to 77, 20 to 320 and 4072 to 472.
int rtcmMsgToIndex(int msg)
{
    if (msg >= 1001 && msg <= 1299)
        return msg - 1000;
    if (msg >= 1 && msg <= 99)
        return msg + 300;
    if (msg >= 4000 && msg <= 4095)
        return msg - 3600;
    return 0;
}

int rtcmIndexToMsg(int index)
{
    if (index >= 1 && index <= 299)
        return index + 1000;
    if (index >= 301 && index <= 399)
        return index - 300;
    if (index >= 400 && index <= 495)
        return index + 3600;
    return 0;
}

QList<int> rtcmTypesCounted(const quint32 *counters)
{
    QList<int> types;
    for (int i = 1; i < kRtcm3CounterCount; ++i) {
        if (counters[i] != 0) {
            const int msg = rtcmIndexToMsg(i);
            // Slots 300 and 496 to 499 belong to no message.
            if (msg != 0)
                types.append(msg);
        }
    }
    return types;
}
