#include "foundation/filewriting.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

qint64 writeTextFile(const QString &path, const QString *text)
{
    if (!text)
        return -1;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray bytes = text->toUtf8();
    // The last buffered bytes reach the kernel only when the file is
    // flushed; commit() would replace the old file even when that fails.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return -1;
    }
    if (!file.commit())
        return -1;
    return bytes.size();
}

qint64 writeTextFile(const QString &path, const QString &text)
{
    return writeTextFile(path, &text);
}

void prepareOwnerOnlyFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (QFileInfo(path).isFile())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}
