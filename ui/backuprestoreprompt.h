// The operator's side of a restore: picks the archive in the backup folder,
// asks for the password of a protected copy (hidden as typed, never
// pre-filled; left empty, the stored backup password is used) and starts
// the restore, which writes only into the restore folder.
#pragma once

#include <QString>

class BackUpServices;
class QWidget;

namespace BackupRestorePrompt {
// The password typed for `path`; empty when left empty or cancelled.
QString askPassword(QWidget *parent, const QString &path);
// Restores `path` (asks for its password when it is a protected copy);
// false when nothing was started.
bool restore(BackUpServices *service, const QString &path, QWidget *parent);
// Lets the operator pick the archive, then restores it.
bool chooseAndRestore(BackUpServices *service, QWidget *parent);
} // namespace BackupRestorePrompt
