// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/partialmp3.h"

#include "core/convert/run/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPartialPrefix = QStringLiteral(".nvx-");
const QString kPartialSuffix = QStringLiteral(".part");

QString hostTag()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::number(qHash(QByteArray(name)) & 0xffffffu, 16);
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Partial files this machine's runs left behind when they were killed outright.
void removePartialsOfEndedRuns(const QString &folder)
{
    const QString ours = kPartialPrefix + hostTag() + QLatin1Char('-');
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList({ours + QStringLiteral("*") + kPartialSuffix}, QDir::Files | QDir::Hidden)) {
        if (LockIsFree(dir.filePath(name)))
            QFile::remove(dir.filePath(name));
    }
}

// fsync for a folder: its new entry is on disk.
void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

PartialMp3::PartialMp3(QString path, int lock)
    : m_path(std::move(path))
    , m_lock(lock)
    // Held so the file is removed wherever its folder is moved during the run
    // (O_PATH: also a folder one may write in but not list).
    , m_folder(::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                      O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

Result<std::unique_ptr<PartialMp3>> PartialMp3::create(const QString &folder)
{
    removePartialsOfEndedRuns(folder);
    // Made and locked under a name no clean-up looks at, then renamed: another run's
    // clean-up never sees it unlocked.
    const QString rest =
        hostTag() + QLatin1Char('-') + QString::number(::getpid()) + QStringLiteral("-XXXXXX");
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.nvy-") + rest + kPartialSuffix);
    const int fd = ::mkostemps(pattern.data(), int(kPartialSuffix.size()), O_CLOEXEC);
    if (fd < 0)
        return Failed(systemReason());
    // mkstemps makes the file private; the finished MP3 gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::flock(fd, LOCK_EX);
    QByteArray name = pattern;
    const qsizetype at = name.lastIndexOf("/.nvy-");
    name.replace(at, 6, QFile::encodeName(QLatin1Char('/') + kPartialPrefix));
    if (::rename(pattern.constData(), name.constData()) != 0) {
        const Problem problem = Failed(systemReason());
        ::unlink(pattern.constData());
        ::close(fd);
        return problem;
    }
    return std::unique_ptr<PartialMp3>(new PartialMp3(QFile::decodeName(name), fd));
}

Result<void> PartialMp3::commit(const QString &finalPath)
{
    // On disk before it takes the good file's name: after a crash the name holds
    // either the old file or the whole new one. Synced through the descriptor held
    // since before the first write, which sees every write-back error since.
    if (m_lock >= 0 && ::fsync(m_lock) == 0 &&
        std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(finalPath).constData()) == 0) {
        syncFolder(QFileInfo(finalPath).absolutePath());
        m_path.clear();
        discard();
        return {};
    }
    const Problem problem = Failed(systemReason());
    discard();
    return problem;
}

void PartialMp3::discard()
{
    if (!m_path.isEmpty()) {
        if (m_folder < 0 ||
            ::unlinkat(m_folder, QFile::encodeName(QFileInfo(m_path).fileName()).constData(), 0) != 0)
            QFile::remove(m_path);
    }
    m_path.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}
