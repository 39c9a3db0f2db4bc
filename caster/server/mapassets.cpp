#include "caster/server/mapassets.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

// The resource lives in a static library: it is registered on first use.
// (Outside any namespace, as the registration macro needs.)
static bool initMapAssetResource()
{
    Q_INIT_RESOURCE(mapassets);
    return true;
}

static void registerResource()
{
    static const bool done = initMapAssetResource();
    Q_UNUSED(done)
}

namespace {

// Files compiled in from the pinned npm packages and resources/mapassets.
const char *const kResourceFiles[] = {
    "/leaflet/1.9.4/dist/leaflet.js",
    "/leaflet/1.9.4/dist/leaflet.css",
    "/leaflet/1.9.4/dist/images/layers.png",
    "/leaflet/1.9.4/dist/images/layers-2x.png",
    "/leaflet/1.9.4/dist/images/marker-icon.png",
    "/leaflet/1.9.4/dist/images/marker-icon-2x.png",
    "/leaflet/1.9.4/dist/images/marker-shadow.png",
    "/ajax/libs/leaflet.markercluster/1.5.3/leaflet.markercluster.js",
    "/ajax/libs/leaflet.markercluster/1.5.3/MarkerCluster.css",
    "/ajax/libs/leaflet.markercluster/1.5.3/MarkerCluster.Default.css",
    "/osm/Control.FullScreen.js",
    "/osm/Control.FullScreen.css",
    "/osm/icon-fullscreen.svg",
    "/maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js",
    "/maptiler-sdk-js/v1.2.0/maptiler-sdk.css",
    "/js/jquery.min.js",
    "/maps/gmapshim.js",
    "/sdk-js/assets/earthquakes.geojson",
};

struct Colour {
    const char *name;
    QRgb rgb;
};
const Colour kPinColours[] = {
    {"blu", 0x1e64ff}, {"grn", 0x22aa22}, {"ltblu", 0x5ac8fa}, {"pink", 0xff69b4}, {"red", 0xe02020}, {"wht", 0xffffff},
};

struct Style {
    const char *name;
    QRgb ground;
    QRgb lines;
};
const Style kStyles[] = {
    {"streets", 0xf2efe9, 0xffc34d}, {"hybrid", 0x2f4a2a, 0xffe066}, {"basic", 0xf4f1e6, 0x9e9e9e},
    {"satellite", 0x3b5a35, 0x7a6a4f}, {"winter", 0xfbfdff, 0x6aa6d8}, {"bright", 0xffffff, 0xff7a00},
    {"topo", 0xe8dcc0, 0xa0784a}, {"openstreetmap", 0xf2efe9, 0xe892a2}, {"ocean", 0x5b9bd5, 0xd8ecff},
};

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A round head on a stem whose tip is the bottom centre (64 x 64).
QByteArray pointIcon(QRgb rgb)
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3));
    p.drawLine(QPointF(32, 32), QPointF(32, 62));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
    p.setBrush(QColor(rgb));
    p.drawEllipse(QPointF(32, 20), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QPointF(28, 16), 4, 4);
    return png(image);
}

// A push pin whose needle ends at (10, 31) (32 x 32).
QByteArray pushPin(QRgb rgb, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
    p.drawLine(QPointF(10, 31), QPointF(16, 15));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5));
    p.setBrush(QColor(rgb));
    p.drawEllipse(QPointF(18, 9), 8, 8);
    return png(image);
}

// A diamond on a stem whose tip is the bottom centre (64 x 64).
QByteArray paddle(QRgb rgb)
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3));
    p.drawLine(QPointF(32, 40), QPointF(32, 62));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
    p.setBrush(QColor(rgb));
    p.drawPolygon(QPolygonF({QPointF(32, 4), QPointF(50, 22), QPointF(32, 40), QPointF(14, 22)}));
    return png(image);
}

// A thumbnail of a map style: its ground colour crossed by a few roads.
QByteArray styleThumbnail(const Style &s)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(s.ground));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(s.lines), 4));
    p.drawLine(QPointF(0, 40), QPointF(64, 18));
    p.setPen(QPen(QColor(s.lines), 2));
    p.drawLine(QPointF(20, 0), QPointF(36, 64));
    QPainterPath curve(QPointF(0, 10));
    curve.cubicTo(QPointF(20, 30), QPointF(44, 0), QPointF(64, 52));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    return png(image);
}

// The project's logo for the map watermark: a pin on a dark badge (the plain
// variant without the badge).
QByteArray logo(bool plain)
{
    QImage image = canvas(120, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!plain) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1b, 0x2a, 0x49, 220));
        p.drawRoundedRect(QRectF(0, 0, 120, 40), 8, 8);
    }
    const QColor ink = plain ? QColor(0x1b, 0x2a, 0x49) : QColor(Qt::white);
    p.setPen(QPen(ink, 3));
    p.setBrush(QColor(0x22, 0xaa, 0x22));
    p.drawEllipse(QPointF(20, 15), 8, 8);
    p.drawLine(QPointF(20, 23), QPointF(20, 34));
    for (int i = 0; i < 3; ++i)
        p.drawArc(QRectF(36 + i * 10, 8 + i * 2, 60 - i * 20, 24 - i * 4), 30 * 16, 120 * 16);
    return png(image);
}

// A round dot of one fix state for the path legend (16 x 16).
QByteArray legendDot(QRgb rgb)
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1));
    p.setBrush(QColor(rgb));
    p.drawEllipse(QPointF(8, 8), 6, 6);
    return png(image);
}

using Drawer = std::function<QByteArray()>;

// Every drawn image by its path, as the way to draw it. Listing them draws
// nothing: a rover's request for a mount point is checked against this list,
// and only a request for one of these paths pays for the painting.
QHash<QString, Drawer> drawers()
{
    QHash<QString, Drawer> all;
    for (const Colour &c : kPinColours) {
        const QString name = QLatin1String(c.name);
        const QRgb rgb = c.rgb;
        if (name != QLatin1String("wht"))
            all.insert(QStringLiteral("/maps/%1-point.png").arg(name), [rgb] { return pointIcon(rgb); });
        all.insert(QStringLiteral("/maps/%1-pushpin.png").arg(name), [rgb] { return pushPin(rgb, 32); });
    }
    all.insert(QStringLiteral("/mapfiles/kml/paddle/grn-diamond.png"), [] { return paddle(0x22aa22); });
    all.insert(QStringLiteral("/mapfiles/kml/paddle/blu-diamond.png"), [] { return paddle(0x1e64ff); });
    all.insert(QStringLiteral("/mapfiles/kml/paddle/red-diamond.png"), [] { return paddle(0xe02020); });
    all.insert(QStringLiteral("/mapfiles/kml/pushpin/grn-pushpin_maps.png"), [] { return pushPin(0x22aa22, 64); });
    for (const Style &s : kStyles)
        all.insert(QStringLiteral("/osm/%1.png").arg(QLatin1String(s.name)), [&s] { return styleThumbnail(s); });
    all.insert(QStringLiteral("/maps/vesk-logo.png"), [] { return logo(false); });
    all.insert(QStringLiteral("/maps/vesk-logo-plain.png"), [] { return logo(true); });
    // The fix-state legend of the user path map, in the colours of its lines.
    all.insert(QStringLiteral("/maps/legend/FFgreen.png"), [] { return legendDot(0x00AA00); });
    all.insert(QStringLiteral("/maps/legend/FFltgreen.png"), [] { return legendDot(0xCCCC66); });
    all.insert(QStringLiteral("/maps/legend/FFblue.png"), [] { return legendDot(0x0000FF); });
    all.insert(QStringLiteral("/maps/legend/FFred.png"), [] { return legendDot(0xFF0000); });
    all.insert(QStringLiteral("/maps/legend/FFblack.png"), [] { return legendDot(0x000000); });
    return all;
}

const QHash<QString, Drawer> &drawnPaths()
{
    static const QHash<QString, Drawer> all = drawers();
    return all;
}

// Drawn together, once, at the first request for any of them, from any thread.
const QHash<QString, QByteArray> &images()
{
    static const QHash<QString, QByteArray> drawn = [] {
        QHash<QString, QByteArray> images;
        const QHash<QString, Drawer> &all = drawnPaths();
        for (auto it = all.constBegin(); it != all.constEnd(); ++it)
            images.insert(it.key(), it.value()());
        return images;
    }();
    return drawn;
}

QByteArray typeOf(const QString &path)
{
    if (path.endsWith(QLatin1String(".js")))
        return "application/javascript; charset=utf-8";
    if (path.endsWith(QLatin1String(".css")))
        return "text/css; charset=utf-8";
    if (path.endsWith(QLatin1String(".png")))
        return "image/png";
    if (path.endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    if (path.endsWith(QLatin1String(".geojson")))
        return "application/geo+json";
    return "application/octet-stream";
}

} // namespace

namespace MapAssets {

QStringList paths()
{
    QStringList all;
    for (const char *f : kResourceFiles)
        all << QLatin1String(f);
    QStringList drawn = drawnPaths().keys();
    drawn.sort();
    return all + drawn;
}

bool find(const QString &path, QByteArray *body, QByteArray *contentType)
{
    QByteArray bytes;
    bool known = false;
    for (const char *f : kResourceFiles) {
        if (path == QLatin1String(f)) {
            registerResource();
            // The resource name is the table's own text, never the request's.
            QFile file(QStringLiteral(":/mapassets") + QLatin1String(f));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            bytes = file.readAll();
            known = true;
            break;
        }
    }
    if (!known) {
        if (!drawnPaths().contains(path))
            return false;
        const auto it = images().constFind(path);
        if (it == images().constEnd())
            return false;
        bytes = it.value();
    }
    if (body)
        *body = bytes;
    if (contentType)
        *contentType = typeOf(path);
    return true;
}

QByteArray reply(const QString &path)
{
    QByteArray body, type;
    if (!find(path, &body, &type))
        return QByteArray();
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nCache-Control: max-age=86400\r\nConnection: close\r\n\r\n" + body;
}

QByteArray fileBytes(const QString &path)
{
    QByteArray body;
    return find(path, &body, nullptr) ? body : QByteArray();
}

} // namespace MapAssets
