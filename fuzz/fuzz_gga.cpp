// GGA sentences as rovers send them after their request (and in the
// "Ntrip-GGA:" header): each line goes into the connection's position track
// and the mount point's position, and is parsed for its time, satellites and
// fix; the stored sentence is re-stamped with the current time as the caster
// does for the sentences it forwards.
#include "fuzzsupport.h"

#include "caster/connection/clientpositions.h"
#include "caster/connection/ntriprequest.h"
#include "foundation/clock.h"
#include "foundation/nmeatime.h"
#include "model/mountpt.h"


extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
    NtripRequest::headerGgaSentence(text);
    ClientPositions track;
    MountPt mountPt;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString sentence = line.trimmed();
        if (sentence.isEmpty())
            continue;
        track.stamp(sentence, Clock::instance()->nowUtc());
        track.add(sentence);
        if (track.thinningDue())
            track.removeDupes(true);
        mountPt.setPositionFromGga(sentence, true);
        double lat = 0, lon = 0, h = 0;
        QString time;
        int sats = -1, quality = -1;
        parseGga(sentence, &lat, &lon, &h, &time, &sats, &quality);
        hasGgaPosition(sentence);
        ggaWithCurrentTime(sentence);
        fuzz::advanceMs(1000);
    }
    track.rebuild();
    track.purge();
    return 0;
}
