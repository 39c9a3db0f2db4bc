#include "foundation/pendingevents.h"

// Qt's count of events posted and not yet delivered (exported by QtCore).
Q_CORE_EXPORT uint qGlobalPostedEventsCount();

qint64 pendingEvents()
{
    return qint64(qGlobalPostedEventsCount());
}
