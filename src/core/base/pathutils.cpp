// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/pathutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QChar kSep = QLatin1Char('/');

bool hasWildcard(const QString &text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

// The files a path names: itself, or every file of its folder that matches the
// wildcard pattern of its last part.
QStringList expandWildcard(const QString &path)
{
    if (!hasWildcard(FileNameOfPath(path)))
        return {path};
    QString folder = FolderOfPath(path);
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    QStringList result;
    const QStringList names =
        dir.entryList({FileNameOfPath(path)}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        result << dir.filePath(name);
    return result;
}

QString collapsePairs(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == kSep && i + 1 < text.size() && text[i + 1] == kSep)
            ++i;
    }
    return result;
}

} // namespace

QString SpecialFolderPath(int folderId)
{
    if (folderId != kDesktopFolderId)
        return QString();
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (path.isEmpty())
        return QString();
    // The buffer form the callers cut at the last NUL: path, NUL, blanks to 512.
    QString buffer = path + QChar(u'\0');
    if (buffer.size() < 512)
        buffer += QString(512 - buffer.size(), QLatin1Char(' '));
    return buffer;
}

Result<QString> DesktopFolder()
{
    const QString raw = SpecialFolderPath(kDesktopFolderId);
    const qsizetype nul = raw.lastIndexOf(QChar(u'\0'));
    if (nul < 0)
        return Failed(QStringLiteral("Invalid procedure call or argument"));
    return raw.left(nul) + kSep;
}

bool FileExistsSafe(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExistsStrict(const QString &path)
{
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    const bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return isFile;
}

QString FileNameOfPath(const QString &path)
{
    return path.mid(path.lastIndexOf(kSep) + 1);
}

QString StripExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString FolderOfPath(const QString &path)
{
    const qsizetype sep = path.lastIndexOf(kSep);
    return sep < 0 ? QString() : path.left(sep + 1);
}

QString NormalizeBackslashes(const QString &path)
{
    if (!path.startsWith(kSep))
        return collapsePairs(path);
    // A leading pair would name a network share on Windows; here every absolute
    // path starts with one separator, and "//home" would not compare equal to
    // "/home". A leading run therefore becomes exactly one separator.
    qsizetype p = 1;
    while (p < path.size() && path[p] == kSep)
        ++p;
    return QString(1, kSep) + collapsePairs(path.mid(p));
}

void DeleteFileRobust(const QString &path)
{
    for (const QString &file : expandWildcard(path)) {
        if (QFile::remove(file))
            continue;
        // A read-only file refuses the first attempt; make it writable and retry.
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner);
        QFile::remove(file);
    }
}

Result<void> WriteTextFile(const QString &text, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failed(QStringLiteral("Path/File access error: ") + path);
    const QByteArray bytes = text.toUtf8() + "\r\n";
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Failed(QStringLiteral("Disk full or write error: ") + path);
    return {};
}

Result<QString> ReadWholeFile(const QString &path)
{
    if (!FileExistsSafe(path))
        return QString();
    QFile file(path);
    if (file.size() <= 0)
        return QStringLiteral("empty file");
    if (!file.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("Permission denied: ") + path);
    const QByteArray bytes = file.readAll();
    const auto first = static_cast<unsigned char>(bytes.at(0));
    if (first == 0xFF || first == 0xFE) {
        // Raw UTF-16LE, byte-order mark included as the first character.
        return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    }
    return QString::fromUtf8(bytes);
}

Result<void> OpenRegularFile(QFile &file, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Failed(QStringLiteral("%1 cannot be read (%2)")
                          .arg(FileNameOfPath(path), QString::fromLocal8Bit(std::strerror(errno))));
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Failed(QStringLiteral("%1 is not a regular file").arg(FileNameOfPath(path)));
    }
    // Reads of a regular file never wait, so the descriptor may stay non-blocking.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failed(QStringLiteral("%1 cannot be read (%2)").arg(FileNameOfPath(path), file.errorString()));
    }
    return {};
}

void CopyFiles(const QString &source, const QString &destination)
{
    if (source.trimmed().isEmpty() || destination.trimmed().isEmpty())
        return;
    const QString s = NormalizeBackslashes(source);
    QString d = NormalizeBackslashes(destination);
    const bool wildcard = hasWildcard(s);
    if (wildcard)
        d = FolderOfPath(d);
    const QStringList sources = expandWildcard(s);
    if (!wildcard && !FileExistsStrict(s))
        return;
    if (!FolderExists(FolderOfPath(d).isEmpty() ? QStringLiteral(".") : FolderOfPath(d)))
        return;
    for (const QString &file : sources) {
        if (!FileExistsStrict(file))
            continue;
        const QString target = wildcard ? d + FileNameOfPath(file) : d;
        // Copied beside the target first and renamed over it, so a failed copy
        // leaves the old target as it was. QFile::copy keeps the permissions, so a
        // copied program stays runnable.
        const QString temporary = target + QStringLiteral(".copying");
        QFile::remove(temporary);
        if (!QFile::copy(file, temporary) ||
            std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::remove(temporary);
    }
}

bool ListContainsText(const QStringList &entries, const QString &text)
{
    bool found = false;
    for (const QString &entry : entries)
        found = found || entry == text;
    return found;
}
