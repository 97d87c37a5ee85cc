// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/filelock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool LockIsFree(const QString &path)
{
    // Read-write: on NFS an exclusive lock needs a descriptor open for writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
