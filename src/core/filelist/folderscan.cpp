// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/filelist/folderscan.h"

#include "core/base/pathutils.h"
#include "core/base/pump.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Folder paths and folder names of this length or more are passed over.
constexpr qsizetype kMaxPathChars = 260;

// Takes a folder path ending in "/"; the slash is cut off so that the last name can be tested for
// a leading dot.
bool isSkippedSystemFolder(const QString &folderWithSlash)
{
    if (folderWithSlash == QLatin1String("/"))
        return false; // the root is exempt, like a drive root
    const QString trimmed = folderWithSlash.chopped(1);
    return FileNameOfPath(trimmed).startsWith(QLatin1Char('.'));
}

// stat follows links, so a link to a folder and the folder itself give the same device and inode
// pair.
bool folderId(const QString &folder, FolderId *id)
{
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    *id = {info.st_dev, info.st_ino};
    return true;
}

bool isFolderEntry(const QByteArray &parent, const dirent *entry)
{
    // Some file systems report no type (DT_UNKNOWN), and links report DT_LNK; stat settles both by
    // following the link. parent must end in a slash, as it is joined directly to the name.
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat info;
    return ::stat((parent + entry->d_name).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void scanLevel(QStringList &list, bool recurse, bool topLevel, std::set<FolderId> &visited, const Pump &pump)
{
    QStringList found;
    // Walks a copy, since list loses the folders that cannot be opened or were already seen.
    const QStringList folders = list;
    for (const QString &folder : folders) {
        if (!FolderExists(folder) || folder.size() >= kMaxPathChars)
            continue;
        PumpIfAny(pump);
        if (!topLevel && isSkippedSystemFolder(folder))
            continue;
        FolderId id;
        // A folder whose identity cannot be read is scanned without the repeat check.
        if (folderId(folder, &id) && !visited.insert(id).second) {
            list.removeOne(folder); // reached again through a link: already scanned
            continue;
        }
        const QByteArray path = QFile::encodeName(folder);
        DIR *dir = ::opendir(path.constData());
        if (!dir) {
            // Other opening errors leave the folder in the list, only unexpanded.
            if (errno == EACCES || errno == EPERM || errno == ENOENT || errno == ENOTDIR)
                list.removeOne(folder);
            continue;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == ".." || !isFolderEntry(path, entry))
                continue;
            PumpIfAny(pump);
            const QString decoded = QFile::decodeName(name);
            if (decoded.size() >= kMaxPathChars || HasUnsafeNameChars(name))
                continue;
            found << folder + decoded + QLatin1Char('/');
        }
        ::closedir(dir);
    }
    // The next level is scanned within found itself, which grows with each deeper level. list
    // therefore ends as the given folders, then their subfolders, then theirs, level by level.
    if (recurse && !found.isEmpty())
        scanLevel(found, true, false, visited, pump);
    // Drops subfolders that vanished or were removed by the deeper scan, and keeps dot-folders out
    // even though their names were collected.
    for (const QString &folder : std::as_const(found)) {
        if (FolderExists(folder) && !isSkippedSystemFolder(folder)) {
            PumpIfAny(pump);
            list << folder;
        }
    }
}

QRegularExpression wildcardMatcher(const QString &pattern)
{
    // Both forms match every name, including names with no dot.
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return QRegularExpression(QStringLiteral(".*"));
    // Several patterns, separated by blanks ("*.mobi *.epub"), match as one.
    QStringList alternatives;
    for (const QString &one : pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        alternatives << QRegularExpression::wildcardToRegularExpression(one);
    // Each wildcard becomes an anchored expression, so joining them with "|" matches a name that
    // fits any one of them in full.
    return QRegularExpression(alternatives.join(QLatin1Char('|')), QRegularExpression::CaseInsensitiveOption);
}

} // namespace

void GetSubDirectories2016(QStringList &folderList, bool recurse, const Pump &pump)
{
    // One visited set serves every level, so a link back to any folder seen earlier is caught.
    std::set<FolderId> visited;
    scanLevel(folderList, recurse, true, visited, pump);
}

Result<QStringList> ListFilesInFolder(const QString &folder, const QString &pattern)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QByteArray path = QFile::encodeName(base);
    DIR *dir = ::opendir(path.constData());
    if (!dir) {
        // Any other error is reported as a refused listing.
        if (errno == ENOENT || errno == ENOTDIR)
            return QStringList();
        return Failed(QStringLiteral("Permission denied: ") + base);
    }
    const QRegularExpression matcher = wildcardMatcher(pattern);
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        // Entries of unknown type pass this test and are weighed by FileExistsStrict below.
        if (entry->d_type == DT_DIR)
            continue;
        const QString name = QFile::decodeName(QByteArray(entry->d_name));
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (matcher.match(name).hasMatch() && FileExistsStrict(base + name))
            names << name;
    }
    ::closedir(dir);
    return names;
}

bool HasUnsafeNameChars(const QByteArray &name)
{
    // Decodes the whole name at once; a stray or truncated UTF-8 sequence sets hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(name);
    if (decoder.hasError())
        return true;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // 0xFFFD also catches a name that contains the replacement character itself.
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?' || code == 0xFFFD)
            return true;
    }
    return false;
}

void AddFilesFromFolderTree(const QString &folder, const QString &pattern,
                            const std::function<void(const QString &)> &append, ErrorTrap &trap,
                            const Pump &pump)
{
    QStringList list{folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')};
    GetSubDirectories2016(list, true, pump);
    for (const QString &entry : std::as_const(list)) {
        const QString d = entry.chopped(1);
        QStringList names;
        // A listing failure goes to the trap, tagged with the trap's current line, and that folder
        // is skipped.
        if (!trap.step(trap.line(), [&] {
                return WithValue(ListFilesInFolder(d, pattern), [&](QStringList listed) { names = listed; });
            }))
            continue;
        for (const QString &name : std::as_const(names)) {
            // "~" names are editors' temporary files; dot-names are hidden files.
            if (name.startsWith(QLatin1Char('~')) || name.startsWith(QLatin1Char('.')))
                continue;
            const QString p = d + QLatin1Char('/') + name;
            if (FileExistsStrict(p))
                append(NormalizeBackslashes(p));
        }
    }
}
