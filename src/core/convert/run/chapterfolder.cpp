// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/chapterfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Copies bytes [from, to) of one descriptor to another; false when a read or
// write failed (errno says why).
bool copyRange(int in, qint64 from, qint64 to, int out)
{
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 at = from; at < to;) {
        const ssize_t got =
            ::pread(in, block.data(), std::size_t(std::min<qint64>(block.size(), to - at)), at);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, block.constData() + done, std::size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += written;
        }
        at += got;
    }
    return true;
}

// A folder an earlier run made: only audio files and playlists in it, no
// folders, no links.
bool madeByUs(const QString &path)
{
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(entries.begin(), entries.end(), [](const QFileInfo &entry) {
        return entry.isFile() && !entry.isSymLink() &&
               (entry.suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0 ||
                entry.suffix().compare(QLatin1String("m3u8"), Qt::CaseInsensitive) == 0);
    });
}

} // namespace

QString SafeFileName(const QString &name, int longest)
{
    QString safe;
    for (const QChar c : name.simplified()) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            QStringLiteral("/\\:*?\"<>|").contains(c))
            safe += c == QLatin1Char(':') ? QLatin1Char(',') : QLatin1Char(' ');
        else
            safe += c;
    }
    safe = safe.simplified();
    // Bytes, not characters: file systems count them; cut between characters.
    while (safe.toUtf8().size() > longest)
        safe.chop(safe.size() >= 2 && safe.at(safe.size() - 1).isLowSurrogate() ? 2 : 1);
    // Windows drops trailing dots and blanks, and a leading dot hides the file.
    static const QRegularExpression edges(QStringLiteral("^[.\\s]+|[.\\s]+$"));
    return safe.remove(edges);
}

QString ChapterFolderName(const BookMetadata &metadata, const QString &fallbackTitle)
{
    const QString title = SafeFileName(metadata.title, 100);
    const QString author = SafeFileName(metadata.author, 60);
    QString name = title.isEmpty() ? SafeFileName(fallbackTitle, 100) : title;
    if (!author.isEmpty() && !title.isEmpty())
        name = author + QStringLiteral(" - ") + title;
    return name.isEmpty() ? QStringLiteral("Audiobook") : name;
}

Result<QString> WriteChapterFolder(const OutputFormat &format, const ChapterFolderRequest &request)
{
    QList<BookChapter> chapters = request.chapters;
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const BookChapter &a, const BookChapter &b) { return a.seconds < b.seconds; });
    // Each file after the first starts a little before its chapter's first
    // words, in the pause, never before the chapter ahead of it.
    QList<double> starts;
    for (qsizetype i = 1; i < chapters.size(); ++i)
        starts << std::max(chapters[i].seconds - request.lead, chapters[i - 1].seconds);
    double total = 0;
    const QList<AudioCut> cuts = format.cutPoints(request.audio, 0, starts, &total);
    struct stat status = {};
    if (cuts.size() != starts.size() || ::fstat(request.audio, &status) != 0)
        return Failed(QStringLiteral("the book's audio could not be cut into chapters"));
    struct Part
    {
        QString title;
        qint64 from, to;
        double start, end;
    };
    QList<Part> parts;
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        const qint64 from = i == 0 ? 0 : cuts[i - 1].offset;
        const qint64 to = i + 1 < chapters.size() ? cuts[i].offset : qint64(status.st_size);
        const double start = i == 0 ? 0 : cuts[i - 1].seconds;
        const double end = i + 1 < chapters.size() ? cuts[i].seconds : total;
        if (to > from) // chapters within one frame of each other share the later one's file
            parts.append({chapters[i].title, from, to, start, end});
        else if (!parts.isEmpty() && i + 1 == chapters.size())
            parts.last().to = to;
    }
    if (parts.isEmpty())
        return Failed(QStringLiteral("the book's audio could not be cut into chapters"));

    const QString finalPath = QDir(request.destination).filePath(request.folderName);
    const QFileInfo existing(finalPath);
    if (existing.isSymLink() || (existing.exists() && !existing.isDir()) ||
        (existing.isDir() && !madeByUs(finalPath)))
        return Failed(QStringLiteral("%1 is in the way: it is not a folder of chapter files made before, so "
                                     "it was left as it is")
                          .arg(finalPath));
    // Made private (0700) under a hidden name, so no one else can put anything in
    // it while it is written; given the user's usual permissions when whole.
    QTemporaryDir building(QDir(request.destination).filePath(QStringLiteral(".nvx-chapters-XXXXXX")));
    if (!building.isValid())
        return Failed(QStringLiteral("no folder can be made in %1 (%2)")
                          .arg(request.destination, building.errorString()));
    const int width = std::max(2, int(QString::number(parts.size()).size()));
    QByteArray playlist = "#EXTM3U\n";
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part &part = parts[i];
        QString title = SafeFileName(part.title, 100);
        if (title.isEmpty())
            title = QStringLiteral("Chapter %1").arg(i + 1);
        const QString name = QStringLiteral("%1 - %2%3")
                                 .arg(i + 1, width, 10, QLatin1Char('0'))
                                 .arg(title, format.extension());
        const QString path = building.filePath(name);
        const int out = ::open(QFile::encodeName(path).constData(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0)
            return Failed(QStringLiteral("the file %1 could not be made (%2)").arg(path, systemReason()));
        const BookTrack track{part.title, int(i + 1), int(parts.size())};
        bool written = copyRange(request.audio, part.from, part.to, out);
        const QString reason = written ? QString() : systemReason();
        Result<void> tagged = Result<void>();
        if (written) {
            tagged = format.writeTags(out, path, request.metadata, request.fallbackTitle, {},
                                      part.end - part.start, &track);
            // Tags move the audio behind them: the size says it is all still there.
            struct stat made = {};
            written = tagged && ::fstat(out, &made) == 0 &&
                      made.st_size == part.to - part.from + format.tagSize(out) && ::fsync(out) == 0;
        }
        ::close(out);
        if (!written)
            return Failed(QStringLiteral("the file %1 could not be written whole (%2)")
                              .arg(path, reason.isEmpty() ? tagged.reason() : reason));
        playlist += "#EXTINF:" + QByteArray::number(qRound(part.end - part.start)) + "," +
                    (part.title.isEmpty() ? title : part.title.simplified()).toUtf8() + "\n" + name.toUtf8() +
                    "\n";
    }
    QFile list(building.filePath(request.folderName + QStringLiteral(".m3u8")));
    if (!list.open(QIODevice::WriteOnly) || list.write(playlist) != playlist.size() || !list.flush() ||
        ::fsync(list.handle()) != 0)
        return Failed(QStringLiteral("the playlist %1 could not be written (%2)")
                          .arg(list.fileName(), list.errorString()));
    list.close();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(building.path()).constData(), 0777 & ~mask);

    // Into place in one step: beside nothing, or exchanged with the earlier
    // folder, which then goes with the hidden name.
    const QByteArray from = QFile::encodeName(building.path());
    const QByteArray to = QFile::encodeName(finalPath);
    const bool replacing = QFileInfo(finalPath).isDir();
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                    replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL)
            return Failed(QStringLiteral("the folder %1 could not be put in place (%2)")
                              .arg(finalPath, systemReason()));
        // A file system that cannot swap names (a USB stick's FAT): the earlier
        // folder steps aside under a hidden name and comes back if the new one
        // cannot take its place.
        const QByteArray aside = from + ".old";
        if (replacing && ::rename(to.constData(), aside.constData()) != 0)
            return Failed(
                QStringLiteral("the folder %1 could not be replaced (%2)").arg(finalPath, systemReason()));
        if (QFileInfo::exists(finalPath) || ::rename(from.constData(), to.constData()) != 0) {
            const QString reason = systemReason();
            if (replacing)
                ::rename(aside.constData(), to.constData());
            return Failed(
                QStringLiteral("the folder %1 could not be put in place (%2)").arg(finalPath, reason));
        }
        building.setAutoRemove(false);
        if (replacing)
            QDir(QFile::decodeName(aside)).removeRecursively();
    } else if (replacing) {
        // What now has the hidden name is the earlier folder, or (had another
        // process swapped a link in) only a link, which goes without its target.
        struct stat old = {};
        if (::lstat(from.constData(), &old) == 0 && S_ISLNK(old.st_mode)) {
            ::unlink(from.constData());
            building.setAutoRemove(false);
        }
    } else {
        building.setAutoRemove(false);
    }
    const int folder =
        ::open(QFile::encodeName(request.destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return finalPath;
}
