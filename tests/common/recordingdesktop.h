// The desktop as tests see it: the links the program hands to the system
// browser are recorded instead of opened.
#pragma once

#include "caster/server/desktopactions.h"

#include <QList>
#include <QUrl>

class RecordingDesktop : public DesktopActions
{
public:
    QList<QUrl> opened;
    void setBusy(bool) override {}
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};
