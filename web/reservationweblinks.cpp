/*
 * Lets the reservation store's web elements reach the web interface through ReservationWebHost,
 * with Reports hidden behind it. Each method passes its call on to Reports or ReportLinks, and the
 * Reports pointer, which must outlive this object, is the only state kept.
 */
#include "web/reservationweblinks.h"

#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "web/reportlinks.h"
#include "web/reports.h"
#include "web/reportshtml.h"

QString ReservationWebLinks::casterBaseUrl(bool secure, int listener, int addressKind) const
{
    return m_reports->links().casterBaseUrl(secure, listener, addressKind);
}

QString ReservationWebLinks::createPostForm(const QString &action, const QString &label, const QString &title,
                                            const QString &hiddenHtml, bool newWindow, bool isInline,
                                            int marginPx) const
{
    return ReportLinks::createPostForm(action, label, title, hiddenHtml, newWindow, isInline, marginPx);
}

QString ReservationWebLinks::hiddenInput(const QString &name, const QString &value) const
{
    return ReportLinks::hiddenInput(name, value);
}

QString ReservationWebLinks::formTemplate() const
{
    return m_reports->reportsHtml()->getFormTemplate();
}

// The result is a copy taken at the time of the call, so it does not follow a later change to the
// session.
ReservationWebSession ReservationWebLinks::sessionOf(const QString &token) const
{
    const WebRequester who = m_reports->requesterOf(token);
    ReservationWebSession session;
    session.known = who.session;
    session.operatorSession = who.operatorSession;
    session.readWrite = who.readWrite;
    session.realm = who.realm;
    return session;
}

CustomerStore *ReservationWebLinks::customers() const
{
    TheServer *server = m_reports->server();
    // Null when there is no server, so callers must test the result.
    return server ? server->stores().customers() : nullptr;
}
