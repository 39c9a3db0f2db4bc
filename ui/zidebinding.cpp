/*
 * Ties a dialog to one stream without keeping that stream alive. bind() stores a guarded pointer
 * together with a copy of the stream's record, its console and its log tags, so naming and logging
 * do not need the stream afterwards. isCurrent() is the test to pass before changing the stream,
 * because a live pointer alone does not show that the record still leads to it.
 */
#include "ui/zidebinding.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "streams/tooltips.h"
#include "streams/processstream.h"

#include <QDateTime>

ZideBinding::ZideBinding() = default;
// Defaulted here, where MountPt is a complete type, as deleting it through a smart pointer can
// require.
ZideBinding::~ZideBinding() = default;

bool ZideBinding::bind(ProcessStream *stream, const Lookup &lookup)
{
    if (!stream)
        return false;
    m_stream = stream;
    m_lookup = lookup;
    m_verbose = stream->isVerbose();
    m_console = stream->getConsole();
    m_ownerTag = stream->getLogOwnerTag();
    m_mountTag = stream->getLogMountTag();
    // A separate copy, so the name and the lookup key outlive the stream. Without a mount point on
    // the stream it stays a default record.
    m_mountPt.reset(new MountPt);
    if (stream->getMountPt())
        m_mountPt->assignFrom(stream->getMountPt());
    m_bound = true;
    return true;
}

bool ZideBinding::isCurrent() const
{
    if (!m_bound || !m_stream || !m_lookup.byRecord)
        return false;
    // The lookup may give null or another stream for the same record; either one compares unequal.
    return m_lookup.byRecord(m_mountPt.get()) == m_stream.data();
}

QString ZideBinding::displayName() const
{
    return m_mountPt ? m_mountPt->displayName() : QString();
}

void ZideBinding::log(const QString &text, int level, int type) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, type);
}

void ZideBinding::trace(const QString &text, int level) const
{
    if (m_verbose)
        log(text, level);
}

QString ZideBinding::statusLine(const QString &middle) const
{
    ProcessStream *s = m_stream.data();
    if (!s)
        return QString();
    QString text;
    // The first match wins, so a very stale stream is not reported as merely stale or waiting.
    if (s->health().isVeryStale())
        text = QStringLiteral("<b>NOTE</b>: Data is <b>Very Stale</b>.");
    else if (s->isStale())
        text = QStringLiteral("<b>NOTE</b>: Data is <b>Stale</b>.");
    else if (s->isInAnalysis())
        text = QStringLiteral("<font color=blue><b>NOTE</b></font>: Data still in <b>Analysis</b>.");
    else if (s->getMsgsDecoded() <= 0)
        text = QStringLiteral("<i>Waiting...</i> &nbsp;&nbsp; ");
    text += middle;
    const QString time = Clock::instance()->nowUtc().toLocalTime().toString(QStringLiteral("h:mm:ss AP"));
    // The first placeholder is filled with nothing and leaves a space after the middle text; the L
    // in the second groups the digits by locale.
    text += QStringLiteral("%1 %L2 msgs,  %3").arg(QString()).arg(s->getMsgsDecoded()).arg(time);
    return text;
}

ProcessStream *ZideBinding::stream() const
{
    return m_stream.data();
}

QString zideMsgNameText(int msg)
{
    const QString tip = toolTips::getTipText(2, msg, 16);
    return tip.isEmpty() || tip == QLatin1String("tbd.") || tip == QLatin1String("Not defined at this time.")
        ? QStringLiteral("NOT FOUND")
        : tip;
}

// Tests its own filler texts, which differ from those of zideMsgNameText.
QString zideMsgSummaryText(int msg)
{
    const QString tip = toolTips::getTipText(2, msg, 64);
    return tip.isEmpty() || tip == QLatin1String("NOT FOUND") || tip == QLatin1String("text to be provided.")
        ? QStringLiteral("This message type is not defined by RTCM at this time.<br>You can filter it out, but may "
                         "never see it in any stream.")
        : tip;
}
