#include "caster/slots/masterpushinkeeper.h"

#include "foundation/listsetting.h"

#include "caster/slots/priormountpts.h"
#include "foundation/appsettings.h"
#include "foundation/settingssync.h"

MasterPushInKeeper::MasterPushInKeeper(AppSettings *settings, PriorMountPts *prior)
    : m_settings(settings),
      m_prior(prior)
{
}

QStringList MasterPushInKeeper::restore(qint64 keepSecs, int *kept)
{
    const QVariant stored = m_settings->getPushed(QLatin1String(kKey));
    // A list, or one text of comma-separated records as a doubt about the
    // key is written back (every record any of its lines held).
    m_written = listSettingItems(stored);
    const QStringList unreadable = m_prior->restoreMasterPushIns(m_written, keepSecs);
    m_written.sort();
    if (kept)
        *kept = m_prior->masterPushInRecords().size();
    m_prior->setMasterPushInsChanged([this]() { write(); });
    // Names past their time leave the file now, not at the next change.
    write();
    return unreadable;
}

bool MasterPushInKeeper::write()
{
    QStringList records = m_prior->masterPushInRecords();
    records.sort();
    if (records == m_written)
        return true;
    if (records.isEmpty())
        m_settings->remove(QStringLiteral("Pushed/") + QLatin1String(kKey));
    else
        m_settings->setPushed(QLatin1String(kKey), records);
    m_written = records;
    return syncSettingsChecked(m_settings);
}
