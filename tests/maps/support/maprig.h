// A caster core for the station maps: the web command interface on
// 127.0.0.1 with map settings, stations on relay slots with real processors
// fed RTKLIB-encoded RTCM 3, and rovers connected over sockets.
#pragma once

#include "web/support/webrig.h"

#include "accounts/useraccount.h"
#include "caster/slots/registrystatusslots.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/rtklibapi.h"
#include "streams/processstream.h"
#include "web/mapsettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cstdlib>

namespace maprig {

using namespace webtest;

// A station name of markup (a name is one word: no blanks).
inline const QString kHostile = QStringLiteral("'\";</script><img/src=x/onerror=alert(1)>*/\\");
inline const QByteArray kGga = "$GPGGA,120000.00,4807.038,N,01131.000,E,4,10,0.9,545.4,M,46.9,M,1.0,0000*47";

// The request a local page handed to the desktop browser posts by itself:
// its form's address and fields. Empty when the page is not such a form.
struct PostedForm
{
    QUrl action;
    QUrlQuery fields;
};

inline PostedForm postedForm(const QUrl &opened)
{
    PostedForm form;
    QFile file(opened.toLocalFile());
    if (!opened.isLocalFile() || !file.open(QIODevice::ReadOnly))
        return form;
    const QString page = QString::fromUtf8(file.readAll());
    const auto unescape = [](QString t) {
        return t.replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&#39;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
    };
    const QRegularExpressionMatch action =
        QRegularExpression(QStringLiteral("<form id=go method=post action=\"([^\"]*)\">")).match(page);
    if (!action.hasMatch())
        return form;
    form.action = QUrl(unescape(action.captured(1)));
    auto inputs = QRegularExpression(QStringLiteral("<input type=hidden name=\"([^\"]*)\" value=\"([^\"]*)\">")).globalMatch(page);
    while (inputs.hasNext()) {
        const QRegularExpressionMatch m = inputs.next();
        form.fields.addQueryItem(unescape(m.captured(1)), unescape(m.captured(2)));
    }
    return form;
}

// One MT1005 frame of a station at the position, as RTKLIB encodes it.
inline QByteArray stationFrame(double latitude, double longitude)
{
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    if (!rtcm || !init_rtcm(rtcm))
        std::abort();
    rtcm->staid = 7;
    const double pos[3] = {latitude * D2R, longitude * D2R, 500.0};
    pos2ecef(pos, rtcm->sta.pos);
    QByteArray out;
    if (gen_rtcm3(rtcm, 1005, 0, 0))
        out = QByteArray(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
    free_rtcm(rtcm);
    std::free(rtcm);
    return out;
}

// A station on a relay slot with a real processor.
class Station : public QObject, public StreamSlot
{
public:
    MountPt own;
    MountPt *record = &own;
    ProcessStream *stream = nullptr;
    double latitude = 0, longitude = 0;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Relay; }
    MountPt *slotMountPt() override { return record; }
    ProcessStreamView *processStream() const override { return stream; }
    void feed() { stream->processData(stationFrame(latitude, longitude)); }
};

struct MapRig
{
    WebRig web;
    MapSettings maps;
    // The program's view of the stream slots: the nearby-station list reads it.
    RegistryStatusSlots slotsView {web.rig.server->slotKeeper().slotRegistry()};
    QList<Station *> stations;

    MapRig()
    {
        web.rig.server->setMapSetupDialog(&maps);
        web.rig.server->setStreams(web.rig.server->slotKeeper().slotRegistry());
        web.rig.server->setStatusSlots(&slotsView);
        web.rig.server->setAccountStore(web.rig.store.data());
    }
    ~MapRig()
    {
        web.rig.server->setStatusSlots(nullptr);
        web.rig.server->setMapSetupDialog(nullptr);
    }
    void useGoogle(bool on)
    {
        MapSettingsValues v = maps.values();
        v.googleDefault = on;
        v.osmDefault = !on;
        maps.setValues(v);
    }

    // "MNT" is the rig's own table entry; other names get one.
    Station *station(const QString &name, double latitude, double longitude)
    {
        auto *s = new Station;
        s->setParent(web.rig.server.data());
        if (name == QLatin1String("MNT")) {
            s->record = &web.rig.stream;
        } else {
            s->record->setName(name);
            s->record->setType(MountPtType::Relay);
            web.rig.table->AddUniqueMountPt(s->record);
        }
        // A name with ";" would split the entry's fields.
        s->record->setStrLine(QStringLiteral("STR;%1;X;RTCM 3.2;1005(1);2;GPS;VESK;DEU;%2;%3;0;0;g;none;B;N;0;none")
                                  .arg(name.contains(QLatin1Char(';')) ? QStringLiteral("X") : name)
                                  .arg(latitude)
                                  .arg(longitude),
                              true);
        s->record->setPosition(true, latitude, longitude, 500, 0);
        s->latitude = latitude;
        s->longitude = longitude;
        s->stream = new ProcessStream(s, MountPtType::Relay);
        s->stream->init(false, &web.rig.console, &web.rig.server->streamHost(), s->record);
        web.rig.server->slotKeeper().slotRegistry()->append(s);
        stations << s;
        return s;
    }

    // A rover of the account on the mount point, with or without $GPGGA.
    bool rover(const QString &user, const QString &pw, bool gga)
    {
        QTcpSocket *s = web.rig.connect();
        if (!s)
            return false;
        QByteArray request = "GET /MNT HTTP/1.1\r\nUser-Agent: NTRIP test\r\nNtrip-Version: Ntrip/2.0\r\n";
        if (gga)
            request += "Ntrip-GGA: " + kGga + "\r\n";
        request += "Authorization: Basic " + inbound::Rig::basic(user, pw) + "\r\n\r\n";
        return inbound::Rig::exchange(s, request, 15).startsWith("HTTP/1.1 200 OK");
    }

    QString map(const QString &query, const QString &token)
    {
        return QString::fromUtf8(web.postForm(QStringLiteral("BASEandUSERMAP"), QStringLiteral("%1&tk=%2").arg(query, token)));
    }
};

} // namespace maprig
