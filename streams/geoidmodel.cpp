/*
 * Opens RTKLIB's geoid models and records the one in use, so that embeddedHeight() can switch to
 * model 0 and back.
 */
#include "streams/geoidmodel.h"

#include "foundation/rtklibapi.h"

int GeoidModel::s_model = 0;
QString GeoidModel::s_file;

bool GeoidModel::open(int model, const QString &file)
{
    const bool ok = opengeoid(model, file.toLocal8Bit().constData()) != 0;
    s_model = ok ? model : 0;
    s_file = ok && model > 0 ? file : QString();
    return ok;
}

double GeoidModel::embeddedHeight(const double *pos, bool *reopenFailed)
{
    if (reopenFailed)
        *reopenFailed = false;
    if (s_model == 0)
        return geoidh(pos);
    const int model = s_model;
    const QString file = s_file;
    closegeoid();
    // Called directly and not through open(), so the record still names the model to return to.
    opengeoid(0, "");
    const double h = geoidh(pos);
    const bool ok = open(model, file);
    if (!ok && reopenFailed)
        *reopenFailed = true;
    return h;
}
