#include "core/base/workfolder.h"

#include "core/base/errorreport.h"
#include "core/base/pathutils.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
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

bool isPrivateFolder(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString makePrivateFolder(const QString &base)
{
    const QByteArray path =
        QFile::encodeName(base + QStringLiteral("/narravox-") + QString::number(::getuid()));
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
    bool passed = false;
    try {
        const QString testFile = NormalizeBackslashes(folder + QStringLiteral("/TempTest.txt"));
        DeleteFileRobust(testFile);
        const QString written = QStringLiteral("Keltaro Temp Folder Test file");
        WriteTextFile(written, testFile);
        QString readBack;
        if (FileExistsSafe(testFile)) {
            readBack = ReadWholeFile(testFile);
            readBack.remove(QStringLiteral("\r\n"));
            readBack.remove(QLatin1Char('\r'));
            readBack.remove(QLatin1Char('\n'));
            readBack = readBack.trimmed();
        }
        DeleteFileRobust(testFile);
        passed = !written.isEmpty() && !readBack.isEmpty() && written == readBack;
    } catch (...) {
        // Whatever failed, the folder did not give back what was written: that is the answer.
        passed = false;
    }
    return passed;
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
