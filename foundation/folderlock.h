#pragma once

#include <QString>

// An exclusive lock on a file, held by the kernel for as long as this
// process keeps it open: a copy that is killed lets go of it at once, and
// process ids play no part, so copies in other PID namespaces (containers,
// test runs) are told apart correctly.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    enum class Result { Taken, HeldElsewhere, Failed };
    // Creates the file owner-only where it is missing and takes the lock
    // without waiting.
    Result tryLock(const QString &path);
    bool isHeld() const { return m_fd >= 0; }

private:
    void release();

    int m_fd = -1;
    QString m_path;
};
