/*
 * Fills a part from a file on disk: the name without its folders, the type Qt's MIME database
 * finds, and the file itself as content source.
 */
#include "mail/mimefile.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace SimpleMail {

MimeFile::MimeFile(QFile *file)
{
    const QString fileName = QFileInfo(file->fileName()).fileName();
    setContentName(fileName.toLatin1());
    QString type = QMimeDatabase().mimeTypeForFile(file->fileName()).name();
    if (type.isEmpty())
        type = QStringLiteral("application/octet-stream");
    setContentType(type.toLatin1());
    setEncoding(Base64);
    setContentDevice(file);
}

} // namespace SimpleMail
