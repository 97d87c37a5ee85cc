// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/runfolder.h"

#include "core/base/workfolder.h"
#include "core/convert/run/filelock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRunFolderPrefix = QStringLiteral("run-");

bool processIsGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A run's folder is named after its process, "run-<pid>-XXXXXX". Folders of
// processes that no longer exist are what a killed run left behind.
void removeFoldersOfEndedRuns(const QString &workFolder)
{
    const QDir work(workFolder);
    for (const QString &name : work.entryList({kRunFolderPrefix + QLatin1Char('*')}, QDir::Dirs)) {
        const QString path = work.filePath(name);
        bool isNumber = false;
        const qint64 pid = name.section(QLatin1Char('-'), 1, 1).toLongLong(&isNumber);
        const QFileInfo lock(path + QStringLiteral("/.lock"));
        // Without its lock file a folder may be a run's first moment: only one whose
        // process is gone and that is older than a minute is a leftover then.
        const bool leftover =
            lock.exists() ? LockIsFree(lock.filePath())
                          : isNumber && pid != ::getpid() && processIsGone(pid) &&
                                QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) > 60;
        if (!leftover)
            continue;
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            QDir(path).removeRecursively();
    }
}

} // namespace

bool RunFolder::make(const QString &workFolder)
{
    // Never inside a folder someone else could have prepared.
    if (!IsPrivateFolder(workFolder))
        return false;
    removeFoldersOfEndedRuns(workFolder);
    QByteArray pattern = QFile::encodeName(workFolder + QLatin1Char('/') + kRunFolderPrefix +
                                           QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    // mkdtemp makes a new folder of mode 0700 or fails; it never reuses a name.
    if (!::mkdtemp(pattern.data()))
        return false;
    m_path = QFile::decodeName(pattern);
    // Locked before it has the name the clean-up looks for.
    const QByteArray fresh = QFile::encodeName(m_path + QStringLiteral("/.lock.new"));
    m_lock = ::open(fresh.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX) == 0)
        ::rename(fresh.constData(), QFile::encodeName(m_path + QStringLiteral("/.lock")).constData());
    return true;
}

void RunFolder::remove()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    m_path.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}
