#include "web/maptemplates.h"

#include "foundation/datafolder.h"
#include "foundation/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

static void initMapTemplateResources()
{
    Q_INIT_RESOURCE(maptemplates);
}

QString mapTemplatePath(const QString &name)
{
    return DataFolder::filePath(QStringLiteral("map/") + name);
}

QStringList shippedMapTemplates()
{
    return {QStringLiteral("FormTemplate.html")};
}

QString shippedMapTemplate(const QString &name)
{
    if (!shippedMapTemplates().contains(name))
        return QString();
    initMapTemplateResources();
    QFile f(QStringLiteral(":/maptemplates/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool installMapTemplates(QString *error)
{
    QStringList problems;
    for (const QString &name : shippedMapTemplates()) {
        const QString path = mapTemplatePath(name);
        if (QFileInfo::exists(path))
            continue; // the operator's own copy stays
        const QString text = shippedMapTemplate(name);
        if (text.isEmpty()) {
            problems << QStringLiteral("the built-in %1 is missing").arg(name);
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (writeTextFile(path, text) < 0)
            problems << QStringLiteral("cannot write %1").arg(path);
    }
    if (error)
        *error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}
