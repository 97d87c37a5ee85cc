// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/partialmp3.h"

#include "core/convert/run/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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

// Removes a folder a run was building its files in: the files in it one by
// one, through the folder itself, never following a link, then the folder.
void removeBuildingFolder(const QString &path)
{
    const int folder =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    if (DIR *listing = ::fdopendir(::dup(folder))) {
        QList<QByteArray> names;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name = entry->d_name;
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(listing);
        for (const QByteArray &name : names) {
            struct stat status = {};
            if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(status.st_mode))
                ::unlinkat(folder, name.constData(), 0);
        }
    }
    ::close(folder);
    ::rmdir(QFile::encodeName(path).constData());
}

// Partial files this machine's runs left behind when they were killed outright,
// and the folders they were building chapter files or parts in: a folder
// "<partial's name>.chapters-XXXXXX" is a killed run's when that partial file
// is there and no run holds its lock.
void removePartialsOfEndedRuns(const QString &folder)
{
    const QString ours = kPartialPrefix + hostTag() + QLatin1Char('-');
    const QDir dir(folder);
    // The folders first, while the partial file that says whose they are is
    // still there; only the building folders themselves ("<stem>.chapters-" and
    // six letters), never one set aside while a folder was being replaced.
    static const QRegularExpression building(QStringLiteral("^(.+)\\.(chapters|parts)-[A-Za-z0-9]{6}$"));
    for (const QString &name :
         dir.entryList({ours + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = building.match(name);
        if (!match.hasMatch())
            continue;
        const QString partial = dir.filePath(match.captured(1) + kPartialSuffix);
        if (QFileInfo(partial).isFile() && LockIsFree(partial))
            removeBuildingFolder(dir.filePath(name));
    }
    for (const QString &name :
         dir.entryList({ours + QStringLiteral("*") + kPartialSuffix}, QDir::Files | QDir::Hidden)) {
        if (LockIsFree(dir.filePath(name)))
            QFile::remove(dir.filePath(name));
    }
}

// fsync for a folder: its new entry is on disk.
void syncFolder(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// True when name in folder is, itself and not through a link, the open file fd.
bool sameFile(int folder, const QByteArray &name, int fd)
{
    struct stat named = {};
    struct stat held = {};
    return ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

QByteArray randomTag()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray tag(6, 'x');
    for (char &c : tag)
        c = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
    return tag;
}

} // namespace

PartialMp3::PartialMp3(QString path, int lock, int folder)
    : m_path(std::move(path))
    , m_lock(lock)
    , m_folder(folder)
{
}

Result<std::unique_ptr<PartialMp3>> PartialMp3::create(const QString &folder)
{
    removePartialsOfEndedRuns(folder);
    // Held so the file is removed wherever its folder is moved during the run, and
    // so no step finds its way by a path another user could change (O_PATH: also a
    // folder one may write in but not list).
    const int dir = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return Failed(systemReason());
    // The finished MP3 gets the usual permissions, as any file the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Made and locked under a name no clean-up looks at, then renamed: another run's
    // clean-up never sees it unlocked. O_NOFOLLOW and O_EXCL: never a file or link
    // someone else put there.
    const QByteArray rest =
        QFile::encodeName(hostTag() + QLatin1Char('-') + QString::number(::getpid()) + QLatin1Char('-'));
    QByteArray made;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        made = ".nvy-" + rest + randomTag() + QFile::encodeName(kPartialSuffix);
        fd =
            ::openat(dir, made.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666 & ~mask);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const Problem problem = Failed(systemReason());
        ::close(dir);
        return problem;
    }
    ::flock(fd, LOCK_EX);
    errno = 0; // a name that is no longer the file made has no system reason
    QByteArray name = made;
    name.replace(0, 5, QFile::encodeName(kPartialPrefix));
    if (!sameFile(dir, made, fd) || ::renameat(dir, made.constData(), dir, name.constData()) != 0) {
        const Problem problem = Failed(errno != 0 ? systemReason() : QStringLiteral("the folder changed"));
        if (sameFile(dir, made, fd))
            ::unlinkat(dir, made.constData(), 0);
        ::close(fd);
        ::close(dir);
        return problem;
    }
    return std::unique_ptr<PartialMp3>(
        new PartialMp3(folder + QLatin1Char('/') + QFile::decodeName(name), fd, dir));
}

bool PartialMp3::isIn(const QString &folder) const
{
    struct stat named = {};
    struct stat held = {};
    return m_folder >= 0 && ::stat(QFile::encodeName(folder).constData(), &named) == 0 &&
           ::fstat(m_folder, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

QString PartialMp3::workStem() const
{
    const QString name = QFileInfo(m_path).fileName();
    return name.endsWith(kPartialSuffix) ? name.chopped(kPartialSuffix.size()) : name;
}

bool PartialMp3::holdsName() const
{
    return !m_path.isEmpty() && m_folder >= 0 &&
           sameFile(m_folder, QFile::encodeName(QFileInfo(m_path).fileName()), m_lock);
}

Result<void> PartialMp3::commit(const QString &finalPath)
{
    const QByteArray name = QFile::encodeName(QFileInfo(m_path).fileName());
    const QByteArray finalName = QFile::encodeName(QFileInfo(finalPath).fileName());
    // On disk before it takes the good file's name: after a crash the name holds
    // either the old file or the whole new one. Synced through the descriptor held
    // since before the first write, which sees every write-back error since.
    errno = 0;
    if (m_lock >= 0 && ::fsync(m_lock) == 0) {
        // The name is taken through the folder held, which goes wherever the
        // folder is moved: a file in a folder the user has moved since is not
        // at the path the run would name.
        if (!isIn(QFileInfo(finalPath).path())) {
            discard();
            return Failed(QStringLiteral("the folder %1 disappeared or was moved during the conversion")
                              .arg(QFileInfo(finalPath).path()));
        }
        if (!holdsName()) {
            discard();
            return Failed(QStringLiteral("another file took the name of the MP3 file being made"));
        }
        if (::renameat(m_folder, name.constData(), m_folder, finalName.constData()) == 0) {
            // Someone who swapped the name between the look and the rename made
            // the final name theirs: that is no MP3 of this run.
            if (!sameFile(m_folder, finalName, m_lock)) {
                discard();
                return Failed(QStringLiteral("another file took the name of the MP3 file being made"));
            }
            syncFolder(m_folder);
            m_path.clear();
            discard();
            return {};
        }
    }
    const Problem problem = Failed(systemReason());
    discard();
    return problem;
}

void PartialMp3::discard()
{
    // Only the file held is removed: a name someone else swapped in is theirs.
    if (!m_path.isEmpty() && holdsName())
        ::unlinkat(m_folder, QFile::encodeName(QFileInfo(m_path).fileName()).constData(), 0);
    m_path.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}
