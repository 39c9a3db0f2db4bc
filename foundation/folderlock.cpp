#include "folderlock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FolderLock::~FolderLock()
{
    release();
}

FolderLock::Result FolderLock::tryLock(const QString &path)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    // A copy that stops removes the file; one that opened it just before
    // would hold a lock on a name that is gone, so the lock counts only when
    // the name still leads to the file that was locked.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return Result::Failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::stat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino) {
            ::fchmod(fd, 0600);
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) == 0)
                (void)!::write(fd, pid.constData(), size_t(pid.size()));
            m_fd = fd;
            m_path = path;
            return Result::Taken;
        }
        ::close(fd);
    }
    return Result::Failed;
}

void FolderLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so no other copy can take the old file.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}
