// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/workfolder.h"

#include "core/base/errorreport.h"
#include "core/base/pathutils.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString baseTempFolder()
{
    for (const char *name : {"TEMP", "TMPDIR"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return QFile::decodeName(value);
    }
    return QStringLiteral("/tmp");
}

// A folder whose entries no one else can rename or replace: it is the user's or
// the system's, and whoever else may write in it may not touch others' entries
// (the sticky bit, as on /tmp).
bool isSafeBase(const QByteArray &base)
{
    struct stat info;
    if (::stat(base.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

bool isPrivateFolder(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return false;
    const qsizetype slash = path.lastIndexOf('/');
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 &&
           isSafeBase(slash > 0 ? path.left(slash) : QByteArray("/"));
}

QString makePrivateFolder(const QString &base)
{
    const QByteArray path =
        QFile::encodeName(base + QStringLiteral("/narravox-") + QString::number(::getuid()));
    // Inside a folder another user controls, they could swap the work folder
    // during a run: nothing is made there, and the TEMP check reports it.
    if (!isSafeBase(QFile::encodeName(base)))
        return QFile::decodeName(path);
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(path))
            return QFile::decodeName(path);
    }
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/narravox-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    // Nothing writable: hand back the plain name so the TEMP check reports it.
    return QFile::decodeName(path);
}

} // namespace

void KeepLibrariesOutOfUnsafeTemp()
{
    const QString base = baseTempFolder();
    if (isSafeBase(QFile::encodeName(base)))
        return;
    QByteArray safe;
    for (const QByteArray &candidate : {qgetenv("XDG_RUNTIME_DIR"), QByteArray("/tmp")}) {
        if (!candidate.isEmpty() && isSafeBase(candidate)) {
            safe = candidate;
            break;
        }
    }
    if (safe.isEmpty())
        return; // nowhere better: the libraries keep what they were given
    // TEMP keeps naming the refused folder, so the check still reports it.
    qputenv("TEMP", QFile::encodeName(base));
    for (const char *name : {"TMPDIR", "TMP", "TEMPDIR"}) {
        const QByteArray value = qgetenv(name);
        if (std::strcmp(name, "TMPDIR") == 0 || (!value.isEmpty() && !isSafeBase(value)))
            qputenv(name, safe);
    }
}

bool IsPrivateFolder(const QString &path)
{
    return isPrivateFolder(QFile::encodeName(path));
}

QString WorkFolder()
{
    return makePrivateFolder(baseTempFolder());
}

bool TempFolderCheck(const QString &folder)
{
    if (!IsPrivateFolder(folder))
        return false;
    // Whatever fails, the folder did not give back what was written: that is the answer.
    const QString testFile = NormalizeBackslashes(folder + QStringLiteral("/TempTest.txt"));
    DeleteFileRobust(testFile);
    const QString written = QStringLiteral("Keltaro Temp Folder Test file");
    QString readBack;
    if (WriteTextFile(written, testFile) && FileExistsSafe(testFile)) {
        const Result<QString> read = ReadWholeFile(testFile);
        readBack = read ? read.value() : QString();
        readBack.remove(QStringLiteral("\r\n"));
        readBack.remove(QLatin1Char('\r'));
        readBack.remove(QLatin1Char('\n'));
        readBack = readBack.trimmed();
    }
    DeleteFileRobust(testFile);
    return !written.isEmpty() && !readBack.isEmpty() && written == readBack;
}

QString TempFolderMessage(const QString &folder)
{
    const QString le = QStringLiteral("\r\n");
    return QStringLiteral("Software cannot access your TEMP folder.") + le + le +
           QStringLiteral("It needs to access the TEMP folder to work correctly.") + le + le +
           QStringLiteral("Please delete files in your") + le + le + folder + le + le +
           QStringLiteral("folder") + le + le + QStringLiteral("Please email ") + kSupportEmail +
           QStringLiteral(" if you have any questions.");
}
