/*
 * Supplies the page templates and library files for the map folder and fills the script key and
 * revision into a template's text. installMapTemplates walks the shipped names, takes each one's
 * bytes from the map assets or the compiled-in resources, and writes those not yet on disk.
 * keyedMapTemplate works on text alone and touches no file.
 */
#include "web/maptemplates.h"

#include "caster/server/mapassets.h"
#include "foundation/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

static void initMapTemplateResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands outside the
    // anonymous one below.
    Q_INIT_RESOURCE(maptemplates);
}

namespace {

// Library files the viewer's map page loads from the template folder (it is
// a local file page, so it cannot rely on a listener), by their served path.
struct LibraryCopy {
    const char *name;
    const char *servedPath;
};
const LibraryCopy kLibraryCopies[] = {
    {"jquery.min.js", "/js/jquery.min.js"},
    {"leaflet.js", "/leaflet/1.9.4/dist/leaflet.js"},
    {"leaflet.css", "/leaflet/1.9.4/dist/leaflet.css"},
};

QByteArray shippedBytes(const QString &name)
{
    for (const LibraryCopy &c : kLibraryCopies) {
        if (name == QLatin1String(c.name))
            return MapAssets::fileBytes(QLatin1String(c.servedPath));
    }
    // Registers the resources before the first read; a file that cannot be opened gives empty
    // bytes, which installMapTemplates reports as missing.
    initMapTemplateResources();
    QFile f(QStringLiteral(":/maptemplates/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QString mapTemplatePath(const QString &name)
{
    return DataFolder::filePath(QStringLiteral("map/") + name);
}

QStringList shippedMapTemplates()
{
    QStringList names = {QStringLiteral("FormTemplate.html"), QStringLiteral("MapView.html"),
                         QStringLiteral("UserView.html"), QStringLiteral("BaseUsersView.html"), QStringLiteral("map.js")};
    for (const LibraryCopy &c : kLibraryCopies)
        names << QLatin1String(c.name);
    return names;
}

QString shippedMapTemplate(const QString &name)
{
    if (!shippedMapTemplates().contains(name))
        return QString();
    return QString::fromUtf8(shippedBytes(name));
}

bool installMapTemplates(QString *error)
{
    // One failure does not stop the loop, so the caller gets all the reasons at once.
    QStringList problems;
    for (const QString &name : shippedMapTemplates()) {
        const QString path = mapTemplatePath(name);
        if (QFileInfo::exists(path))
            continue; // the operator's own copy stays
        const QByteArray bytes = shippedBytes(name);
        if (bytes.isEmpty()) {
            problems << QStringLiteral("the built-in %1 is missing").arg(name);
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QSaveFile puts the file in place only on commit, so a failed write leaves no partial
        // template for the exists test to accept on the next run.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            problems << QStringLiteral("cannot write %1").arg(path);
    }
    if (error)
        *error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}

QString keyedMapTemplate(QString page, const QString &keyQuery, const QString &revision, bool setRevision)
{
    page.replace(QStringLiteral("/js?key=XXX"), keyQuery);
    page.replace(QStringLiteral("&v=3&"), QStringLiteral("&v=3.55&"));
    page.replace(QStringLiteral("&v=weekly"), QStringLiteral("&v=3.55&"));
    page.replace(QStringLiteral("&v=3&"), QStringLiteral("&v=3.55&"));
    // This works because the revision was first normalised to 3.55: "&v=3&" with revision " 3.60 "
    // ends as "&v=3.60&". A blank revision leaves 3.55.
    if (setRevision && !revision.trimmed().isEmpty())
        page.replace(QStringLiteral("&v=3.55&"), QStringLiteral("&v=%1&").arg(revision.trimmed()));
    return page;
}
