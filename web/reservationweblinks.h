// The web interface as the reservation store's web elements see it: the
// links and forms of ReportLinks, the forms' page, the customers, and a
// token's session as the session table verified it.
#pragma once

#include "caster/pushin/reservationwebhost.h"

class Reports;

class ReservationWebLinks : public ReservationWebHost
{
public:
    explicit ReservationWebLinks(Reports *reports) : m_reports(reports) {}

    QString casterBaseUrl(bool secure, int listener, int addressKind) const override;
    QString createPostForm(const QString &action, const QString &label, const QString &title,
                           const QString &hiddenHtml, bool newWindow, bool isInline, int marginPx) const override;
    QString hiddenInput(const QString &name, const QString &value) const override;
    QString formTemplate() const override;
    ReservationWebSession sessionOf(const QString &token) const override;
    CustomerStore *customers() const override;

private:
    Reports *m_reports;
};
