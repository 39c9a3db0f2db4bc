// The one mapping between RTCM message numbers and the slots of the
// per-stream message counters. Pure functions, usable from any thread.
#pragma once

#include <QList>
#include <QtGlobal>

// RTCM 3 counters: 1001..1299 at 1..299, numbers 1..99 carried in RTCM 3
// frames at 301..399, 4000..4095 at 400..495, everything else at 0.
constexpr int kRtcm3CounterCount = 500;
// RTCM 2 counters: types 1..99 at their own number, anything else at 0.
constexpr int kRtcm2CounterCount = 100;

int rtcmMsgToIndex(int msg);
int rtcmIndexToMsg(int index);

// The message numbers whose counters are non-zero, in index order
// (1001..1299, then 1..99, then 4000..4095); index 0 is never listed.
QList<int> rtcmTypesCounted(const quint32 *counters);
