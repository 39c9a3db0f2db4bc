// The caster server as the host of the accounts dialog: the size of its
// client list, the folder of the report pages, the document viewer and the
// dialog's saved window geometry. Without a viewer a page is only written.
#include "caster/theserver.h"

#include "caster/helppageviewer.h"
#include "foundation/datafolder.h"

#include <QDir>
#include <QUrl>

namespace {
const QString kGeometryKey = QStringLiteral("userAccountsGeometry");
}

int TheServer::clientCount() const
{
    return m_clientRegistry->clientCount(-1);
}

QString TheServer::reportPagesPath() const
{
    const QString root = m_dataFilePath.isEmpty() ? DataFolder::path() : m_dataFilePath;
    return QDir::cleanPath(QDir(root).filePath(QStringLiteral("VESKpages")));
}

bool TheServer::showPage(const QString &title, const QString &fileName)
{
    if (!m_helpViewer || fileName.isEmpty())
        return false;
    m_helpViewer->openPage(title, QUrl::fromLocalFile(fileName));
    return true;
}

QByteArray TheServer::usersDialogGeometry() const
{
    return geometry(kGeometryKey);
}

void TheServer::setUsersDialogGeometry(const QByteArray &geometry)
{
    setGeometry(kGeometryKey, geometry);
}
