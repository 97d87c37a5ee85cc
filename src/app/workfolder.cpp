/*
 * Chooses and checks the private per-user work folder. WorkFolder takes the base from TEMP, then
 * TMPDIR, then /tmp, and asks makePrivateFolder for the fixed-name folder or else a fresh mkdtemp
 * one. It keeps the answer per base under a mutex and chooses again when the kept folder stops
 * passing isPrivateFolder. TempFolderCheck takes that folder and tries a write, read-back and
 * delete in it.
 */
#include "workfolder.h"

#include "errorreport.h"
#include "pathutils.h"

#include <QFile>
#include <QHash>
#include <QMutex>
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
    // lstat rather than stat, so a symbolic link at the name is seen as a link and refused instead
    // of followed.
    if (::lstat(path.constData(), &info) != 0)
        return false;
    // Owned by this user with no group or other permission bits at all: mode 0700 passes, 0750 or
    // 0701 fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString makePrivateFolder(const QString &base)
{
    const QByteArray path =
        QFile::encodeName(base + QStringLiteral("/narravox-") + QString::number(::getuid()));
    // EEXIST falls through to the same ownership and mode check, so a folder left by an earlier
    // session is reused only while it is still private.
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

QString WorkFolder()
{
    // A fresh mkdtemp folder must stay the same for the whole session, so the
    // answer is kept per base folder (the environment is read at every use).
    static QMutex mutex;
    static QHash<QString, QString> chosen;
    const QString base = baseTempFolder();
    QMutexLocker lock(&mutex);
    auto it = chosen.find(base);
    // Checked on every call, so a kept folder that was removed or opened up since is replaced by a
    // newly made one.
    if (it == chosen.end() || !isPrivateFolder(QFile::encodeName(*it)))
        it = chosen.insert(base, makePrivateFolder(base));
    return *it;
}

bool TempFolderCheck(Prompt &prompt, const QString &title)
{
    const QString folder = WorkFolder();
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
        // Passes only when the text came back exactly, after line ends and surrounding blanks were
        // stripped; any exception from the file helpers counts as a failure.
        passed = !written.isEmpty() && !readBack.isEmpty() && written == readBack;
    } catch (...) {
        passed = false;
    }
    if (!passed) {
        const QString le = QStringLiteral("\r\n");
        prompt.inform(title, QStringLiteral("Software cannot access your TEMP folder.") + le + le +
                                 QStringLiteral("It needs to access the TEMP folder to work correctly.") +
                                 le + le + QStringLiteral("Please delete files in your") + le + le + folder +
                                 le + le + QStringLiteral("folder") + le + le +
                                 QStringLiteral("Please email ") + kSupportEmail +
                                 QStringLiteral(" if you have any questions."));
    }
    return passed;
}
