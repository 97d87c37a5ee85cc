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
#include <dirent.h>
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

// Every folder of chapters holds this file: what does not is not ours to replace.
const char kMarker[] = ".narravox-chapters";
const QByteArray kMarkerText =
    "A book's chapters, made by Narravox; converting the book again replaces this folder.\n";

// Whether the entry is a plain file (not a link) of the folder held open.
bool plainFile(int folder, const char *name)
{
    struct stat status = {};
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

// Writes bytes [from, to) of the book's audio as the new file path, tagged as
// one track of the book (its own chapter marks and length), and makes it
// durable; fails with why.
Result<void> writeTrack(const OutputFormat &format, int audio, AudioCut from, AudioCut to,
                        const QString &path, const BookMetadata &metadata, const QString &fallbackTitle,
                        const QList<BookChapter> &marks, const BookTrack &track)
{
    const int out =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0)
        return Failed(QStringLiteral("the file %1 could not be made (%2)").arg(path, systemReason()));
    bool written = copyRange(audio, from.offset, to.offset, out);
    const QString reason = written ? QString() : systemReason();
    Result<void> tagged = Result<void>();
    if (written) {
        tagged =
            format.writeTags(out, path, metadata, fallbackTitle, marks, to.seconds - from.seconds, &track);
        // Tags move the audio behind them: the size says it is all still there.
        struct stat made = {};
        written = tagged && ::fstat(out, &made) == 0 &&
                  made.st_size == to.offset - from.offset + format.tagSize(out) && ::fsync(out) == 0;
    }
    ::close(out);
    if (!written)
        return Failed(QStringLiteral("the file %1 could not be written whole (%2)")
                          .arg(path, reason.isEmpty() ? tagged.reason() : reason));
    return {};
}

// The timed text of a file cut from the book between `from` and `to` seconds,
// beside it under its name; nothing when none is asked for.
Result<void> writeTimedText(const QString &audioPath, TimedTextFormat format, const QList<TimedLine> &lines,
                            double from, double to, const QString &title, const BookMetadata &metadata)
{
    if (format == TimedTextFormat::None)
        return {};
    const QFileInfo audio(audioPath);
    return WriteTimedText(audio.path() + QLatin1Char('/') + audio.completeBaseName() +
                              TimedTextExtension(format),
                          format, {title, metadata.author, to - from, LinesBetween(lines, from, to)});
}

// A folder of chapters an earlier run made: its marker, and only audio files
// and playlists beside it (no folders, no links, nothing of the user's).
// Looked at through the folder itself, never through a link to one.
bool madeByUs(const QByteArray &path)
{
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    DIR *listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return false;
    }
    bool marked = false;
    bool onlyOurs = true;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const QString suffix = QFileInfo(QFile::decodeName(name)).suffix().toLower();
        if (!plainFile(folder, entry->d_name))
            onlyOurs = false;
        else if (name == kMarker)
            marked = true;
        else if (!QStringList{QStringLiteral("mp3"), QStringLiteral("m3u8"), QStringLiteral("lrc"),
                              QStringLiteral("srt"), QStringLiteral("vtt")}
                      .contains(suffix))
            onlyOurs = false;
    }
    ::closedir(listing);
    return marked && onlyOurs;
}

// Removes a folder of chapters through the folder itself: its plain files one
// by one, then the folder if that left it empty. A link in its place is only
// unlinked, never followed.
void removeOurs(const QByteArray &path)
{
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        struct stat status = {};
        if (::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            ::unlink(path.constData());
        return;
    }
    if (DIR *listing = ::fdopendir(folder)) {
        QList<QByteArray> names;
        while (const dirent *entry = ::readdir(listing)) {
            if (plainFile(folder, entry->d_name))
                names << entry->d_name;
        }
        for (const QByteArray &name : names)
            ::unlinkat(folder, name.constData(), 0);
        ::closedir(listing);
    } else {
        ::close(folder);
    }
    ::rmdir(path.constData());
}

} // namespace

QString SafeFileName(const QString &name, int longest)
{
    QString safe;
    // No more characters than bytes are kept: a long title costs no more.
    for (const QChar c : name.left(4 * longest).simplified()) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            QStringLiteral("/\\:*?\"<>|").contains(c))
            safe += c == QLatin1Char(':') ? QLatin1Char(',') : QLatin1Char(' ');
        else
            safe += c;
    }
    safe = safe.simplified();
    // Bytes, not characters: file systems count them; cut between characters.
    safe.truncate(longest);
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

Result<void> ChapterFolderIsFree(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0 || madeByUs(name))
        return {};
    return Failed(
        QStringLiteral("%1 is in the way: it is not a folder of chapters made before, so it was left "
                       "as it is")
            .arg(path));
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
    // Where each file after the first begins, and the chapter it is of.
    struct Boundary
    {
        double seconds;
        qsizetype chapter;
    };
    QList<Boundary> bounds;
    for (qsizetype i = 1; i < chapters.size(); ++i)
        bounds.append({starts[i - 1], i});
    const auto secondsOf = [&] {
        QList<double> seconds;
        for (const Boundary &bound : bounds)
            seconds << bound.seconds;
        return seconds;
    };
    double total = 0;
    QList<AudioCut> cuts = format.cutPoints(request.audio, 0, secondsOf(), &total);
    // A chapter longer than the cap is cut as a book is into parts, in the
    // pauses between paragraphs within it.
    if (request.maxSeconds > 0 && cuts.size() == bounds.size()) {
        QList<Boundary> more;
        for (qsizetype c = 0; c < chapters.size(); ++c) {
            const double from = c == 0 ? 0 : starts[c - 1];
            const double to = c + 1 < chapters.size() ? starts[c] : total;
            if (to - from <= request.maxSeconds)
                continue;
            QList<double> within;
            for (const double pause : request.pauses) {
                if (pause > from && pause < to)
                    within << pause - from;
            }
            for (const double cut : CapCuts(to - from, request.maxSeconds, {}, within))
                more.append({from + cut, c});
        }
        if (!more.isEmpty()) {
            bounds += more;
            std::stable_sort(bounds.begin(), bounds.end(),
                             [](const Boundary &a, const Boundary &b) { return a.seconds < b.seconds; });
            cuts = format.cutPoints(request.audio, 0, secondsOf(), &total);
        }
    }
    struct stat status = {};
    if (cuts.size() != bounds.size() || ::fstat(request.audio, &status) != 0)
        return Failed(QStringLiteral("the book's audio could not be cut into chapters"));
    struct Part
    {
        QString title;
        qint64 from, to;
        double start, end;
        qsizetype chapter;
        QString label = {}; // " (Part 1 of 2)" for a piece of a chapter cut under the cap
    };
    QList<Part> parts;
    for (qsizetype i = 0; i <= bounds.size(); ++i) {
        const qsizetype chapter = i == 0 ? 0 : bounds[i - 1].chapter;
        const qint64 from = i == 0 ? 0 : cuts[i - 1].offset;
        const qint64 to = i < bounds.size() ? cuts[i].offset : qint64(status.st_size);
        const double start = i == 0 ? 0 : cuts[i - 1].seconds;
        const double end = i < bounds.size() ? cuts[i].seconds : total;
        if (to > from) { // chapters within one frame of each other share the later one's file
            parts.append({chapters[chapter].title, from, to, start, end, chapter});
        } else if (!parts.isEmpty() && i == bounds.size()) {
            parts.last().to = to;
            parts.last().end = end;
        }
    }
    // The pieces of a chapter cut under the cap say which they are.
    for (qsizetype i = 0; i < parts.size();) {
        qsizetype next = i;
        while (next < parts.size() && parts[next].chapter == parts[i].chapter)
            ++next;
        for (qsizetype j = i; next - i > 1 && j < next; ++j)
            parts[j].label = QStringLiteral(" (Part %1 of %2)")
                                 .arg(j - i + 1, int(QString::number(next - i).size()), 10, QLatin1Char('0'))
                                 .arg(next - i);
        i = next;
    }
    if (parts.isEmpty())
        return Failed(QStringLiteral("the book's audio could not be cut into chapters"));

    const QString finalPath = QDir(request.destination).filePath(request.folderName);
    if (const Result<void> free = ChapterFolderIsFree(finalPath); !free)
        return free.problem();
    // Made private (0700) under a hidden name, so no one else can put anything in
    // it while it is written; given the user's usual permissions when whole.
    QTemporaryDir building(
        QDir(request.destination).filePath(request.workStem + QStringLiteral(".chapters-XXXXXX")));
    if (!building.isValid())
        return Failed(QStringLiteral("no folder can be made in %1 (%2)")
                          .arg(request.destination, building.errorString()));
    const int width = std::max(2, int(QString::number(parts.size()).size()));
    QByteArray playlist = "#EXTM3U\n";
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part &part = parts[i];
        QString title = SafeFileName(part.title, 100 - int(part.label.size()));
        if (title.isEmpty())
            title = QStringLiteral("Chapter %1").arg(i + 1);
        title += part.label;
        const QString name = QStringLiteral("%1 - %2%3")
                                 .arg(i + 1, width, 10, QLatin1Char('0'))
                                 .arg(title, format.extension());
        const QString trackTitle =
            part.title.trimmed().isEmpty() ? QString() : part.title.simplified() + part.label;
        const BookTrack track{trackTitle.isEmpty() && !part.label.isEmpty() ? title : trackTitle, int(i + 1),
                              int(parts.size())};
        if (const Result<void> written =
                writeTrack(format, request.audio, {part.from, part.start}, {part.to, part.end},
                           building.filePath(name), request.metadata, request.fallbackTitle, {}, track);
            !written)
            return written.problem();
        if (const Result<void> timed =
                writeTimedText(building.filePath(name), request.timedText, request.lines, part.start,
                               part.end, trackTitle.isEmpty() ? title : trackTitle, request.metadata);
            !timed)
            return timed.problem();
        playlist += "#EXTINF:" + QByteArray::number(qRound(part.end - part.start)) + "," +
                    (trackTitle.isEmpty() ? title : trackTitle).toUtf8() + "\n" + name.toUtf8() + "\n";
    }
    QFile marker(building.filePath(QString::fromLatin1(kMarker)));
    if (!marker.open(QIODevice::WriteOnly) || marker.write(kMarkerText) != kMarkerText.size() ||
        !marker.flush())
        return Failed(QStringLiteral("the folder %1 could not be written (%2)")
                          .arg(building.path(), marker.errorString()));
    marker.close();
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
    // folder, which is looked at again where it now is and removed only if it
    // still is one of ours (else it is swapped back).
    const QByteArray from = QFile::encodeName(building.path());
    const QByteArray to = QFile::encodeName(finalPath);
    building.setAutoRemove(false);
    const auto fail = [&](const QString &what) -> Result<QString> {
        const QString reason = systemReason();
        removeOurs(from);
        return Failed(QStringLiteral("the folder %1 %2 (%3)").arg(finalPath, what, reason));
    };
    const auto changed = [&] {
        return Failed(QStringLiteral("%1 changed while the chapters were written; it was left as it is")
                          .arg(finalPath));
    };
    struct stat there = {};
    const bool replacing = ::lstat(to.constData(), &there) == 0;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                    replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0) {
        if (replacing && !madeByUs(from)) {
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
            removeOurs(from);
            return changed();
        }
        if (replacing)
            removeOurs(from);
    } else if (errno == EINVAL || errno == ENOSYS) {
        // A file system that cannot swap names (a USB stick's FAT): the earlier
        // folder steps aside under a hidden name and comes back if the new one
        // cannot take its place.
        const QByteArray aside = from + ".old";
        if (replacing && ::rename(to.constData(), aside.constData()) != 0)
            return fail(QStringLiteral("could not be replaced"));
        if (replacing && !madeByUs(aside)) {
            ::rename(aside.constData(), to.constData());
            removeOurs(from);
            return changed();
        }
        if (::lstat(to.constData(), &there) == 0 || ::rename(from.constData(), to.constData()) != 0) {
            const Result<QString> failed = fail(QStringLiteral("could not be put in place"));
            if (replacing && ::rename(aside.constData(), to.constData()) != 0)
                return Failed(failed.reason() +
                              QStringLiteral("; the earlier one is in %1").arg(QFile::decodeName(aside)));
            return failed;
        }
        if (replacing)
            removeOurs(aside);
    } else {
        return fail(QStringLiteral("could not be put in place"));
    }
    const int folder =
        ::open(QFile::encodeName(request.destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return finalPath;
}

QList<double> CapCuts(double total, double cap, const QList<double> &chapterStarts,
                      const QList<double> &pauses)
{
    QList<double> cuts;
    if (!(cap > 0))
        return cuts;
    // A part shorter than a tenth of the cap is no part worth a file.
    const double least = cap / 10;
    double at = 0;
    while (total - at > cap) {
        const auto latestWithin = [&](const QList<double> &places) {
            double found = -1;
            for (const double place : places) {
                if (place > at + least && place <= at + cap)
                    found = std::max(found, place);
            }
            return found;
        };
        double cut = latestWithin(chapterStarts);
        if (cut < 0)
            cut = latestWithin(pauses);
        if (cut < 0) {
            for (const double place : chapterStarts + pauses) {
                if (place > at + cap && (cut < 0 || place < cut))
                    cut = place;
            }
        }
        if (cut < 0 || total - cut < least)
            break;
        cuts << cut;
        at = cut;
    }
    return cuts;
}

Result<QStringList> WritePartFiles(const OutputFormat &format, const PartFilesRequest &request)
{
    double total = 0;
    const QList<AudioCut> cuts = format.cutPoints(request.audio, 0, request.cuts, &total);
    struct stat status = {};
    if (cuts.size() != request.cuts.size() || ::fstat(request.audio, &status) != 0)
        return Failed(QStringLiteral("the book's audio could not be cut into parts"));
    QList<AudioCut> bounds = {{0, 0}};
    for (const AudioCut &cut : cuts) {
        if (cut.offset > bounds.last().offset)
            bounds << cut;
    }
    bounds << AudioCut{qint64(status.st_size), total};
    const int count = int(bounds.size()) - 1;
    QList<BookChapter> chapters = request.chapters;
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const BookChapter &a, const BookChapter &b) { return a.seconds < b.seconds; });

    QTemporaryDir building(
        QDir(request.destination).filePath(request.workStem + QStringLiteral(".parts-XXXXXX")));
    if (!building.isValid())
        return Failed(QStringLiteral("no folder can be made in %1 (%2)")
                          .arg(request.destination, building.errorString()));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const AudioCut from = bounds[i];
        const AudioCut to = bounds[i + 1];
        QList<BookChapter> marks;
        for (qsizetype c = 0; c < chapters.size(); ++c) {
            if (chapters[c].seconds >= from.seconds && chapters[c].seconds < to.seconds) {
                if (marks.isEmpty() && c > 0 && chapters[c].seconds - from.seconds > 2)
                    marks.append({chapters[c - 1].title, 0}); // runs on from the part before
                marks.append({chapters[c].title, chapters[c].seconds - from.seconds});
            }
        }
        if (marks.isEmpty()) {
            for (qsizetype c = chapters.size() - 1; c >= 0; --c) {
                if (chapters[c].seconds < from.seconds) {
                    marks.append({chapters[c].title, 0});
                    break;
                }
            }
        }
        // Padded to the count's width, so "Part 02" sorts before "Part 10" wherever
        // files are sorted by name.
        const QString label = QStringLiteral("(Part %1 of %2)")
                                  .arg(i + 1, int(QString::number(count).size()), 10, QLatin1Char('0'))
                                  .arg(count);
        const QString name = request.stem + QLatin1Char(' ') + label + format.extension();
        const QString title =
            (request.metadata.title.trimmed().isEmpty() ? request.fallbackTitle
                                                        : request.metadata.title.trimmed()) +
            QLatin1Char(' ') + label;
        const BookTrack track{title, i + 1, count};
        if (const Result<void> written = writeTrack(format, request.audio, from, to, building.filePath(name),
                                                    request.metadata, request.fallbackTitle, marks, track);
            !written)
            return written.problem();
        names << name;
        if (request.timedText != TimedTextFormat::None) {
            if (const Result<void> timed =
                    writeTimedText(building.filePath(name), request.timedText, request.lines, from.seconds,
                                   to.seconds, title, request.metadata);
                !timed)
                return timed.problem();
            names << QFileInfo(name).completeBaseName() + TimedTextExtension(request.timedText);
        }
    }
    // Every name is checked before any part takes one: a plan given up leaves no
    // part of it behind.
    for (const QString &name : names) {
        const QString target = QDir(request.destination).filePath(name);
        if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink())
            return Failed(QStringLiteral("%1 is a folder; the parts were not saved").arg(target));
    }
    // Each whole part takes its name. An earlier run's file of that name is set
    // aside in the building folder first, and put back if the plan is given up
    // part way, so a failure loses neither the new parts nor the old.
    const auto move = [](const QString &from, const QString &to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    QStringList paths, taken;
    QList<QPair<QString, QString>> setAside; // the earlier file's name, where it waits
    const auto giveUp = [&](const QString &target) {
        const QString reason = systemReason();
        for (const QString &made : std::as_const(taken))
            QFile::remove(made);
        for (const auto &[earlier, waiting] : std::as_const(setAside))
            move(waiting, earlier);
        return Failed(QStringLiteral("the file %1 could not be saved (%2)").arg(target, reason));
    };
    for (const QString &name : names) {
        const QString target = QDir(request.destination).filePath(name);
        struct stat there = {};
        if (::lstat(QFile::encodeName(target).constData(), &there) == 0) {
            const QString waiting = building.filePath(QStringLiteral(".earlier-") + name);
            if (!move(target, waiting))
                return giveUp(target);
            setAside.append({target, waiting});
        }
        if (!move(building.filePath(name), target))
            return giveUp(target);
        taken << target;
        if (name.endsWith(format.extension()))
            paths << target;
    }
    return paths; // made with the user's usual permissions (0666 less the umask)
}
