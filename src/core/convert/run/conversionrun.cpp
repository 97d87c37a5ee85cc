#include "core/convert/run/conversionrun.h"

#include "core/base/pathutils.h"
#include "core/base/shellandwait.h"
#include "core/base/workfolder.h"
#include "core/convert/audio/encoderpool.h"
#include "core/convert/audio/mp3join.h"
#include "core/convert/audio/wavtomp3.h"
#include "core/convert/speech/savetowav.h"
#include "core/convert/text/cuttextfile.h"
#include "core/convert/text/returndocumentstring.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRunFolderPrefix = QStringLiteral("run-");

QString missingPiecesText(const QList<int> &pieces)
{
    QStringList numbers;
    for (int piece : pieces)
        numbers << QString::number(piece);
    if (numbers.size() == 1)
        return QStringLiteral("piece ") + numbers.first() + QStringLiteral(" is missing");
    const QString last = numbers.takeLast();
    return QStringLiteral("pieces ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
           QStringLiteral(" are missing");
}

// The MP3 is made under a short hidden name in its destination folder and renamed
// over the final name only when complete, so an existing good file is replaced by
// a whole one or not at all. The name is short whatever the book's name, unique
// for each run, and says which machine and process made it:
// ".nvx-<host>-<pid>-XXXXXX.part".
const QString kPartialPrefix = QStringLiteral(".nvx-");
const QString kPartialSuffix = QStringLiteral(".part");

QString hostTag()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::number(qHash(QByteArray(name)) & 0xffffffu, 16);
}

bool processIsGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// A live run holds an flock on its partial files and on its folder's lock file,
// across PID namespaces and containers alike; a lock anyone can take belongs to
// no one any more.
bool lockIsFree(const QString &path)
{
    // Read-write: on NFS an exclusive lock needs a descriptor open for writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Partial files this machine's runs left behind when they were killed outright.
void removePartialsOfEndedRuns(const QString &folder)
{
    const QString ours = kPartialPrefix + hostTag() + QLatin1Char('-');
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList({ours + QStringLiteral("*") + kPartialSuffix}, QDir::Files | QDir::Hidden)) {
        if (lockIsFree(dir.filePath(name)))
            QFile::remove(dir.filePath(name));
    }
}

// Makes the partial file and locks it (lockFd stays open while the file is the
// run's); empty with errorText set when the folder takes no file.
QString makePartialFile(const QString &folder, QString *errorText, int *lockFd)
{
    // Made and locked under a name no clean-up looks at, then renamed: another run's
    // clean-up never sees it unlocked.
    const QString rest =
        hostTag() + QLatin1Char('-') + QString::number(::getpid()) + QStringLiteral("-XXXXXX");
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.nvy-") + rest + kPartialSuffix);
    const int fd = ::mkostemps(pattern.data(), int(kPartialSuffix.size()), O_CLOEXEC);
    if (fd < 0) {
        *errorText = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    // mkstemps makes the file private; the finished MP3 gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::flock(fd, LOCK_EX);
    QByteArray name = pattern;
    const qsizetype at = name.lastIndexOf("/.nvy-");
    name.replace(at, 6, QFile::encodeName(QLatin1Char('/') + kPartialPrefix));
    if (::rename(pattern.constData(), name.constData()) != 0) {
        *errorText = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(pattern.constData());
        ::close(fd);
        return QString();
    }
    *lockFd = fd;
    return QFile::decodeName(name);
}

// "book.mp3", else "book (2).mp3", "book (3).mp3", ...: the first name this run has
// not written yet.
QString unusedName(const QString &mp3, const QSet<QString> &written)
{
    if (!written.contains(mp3))
        return mp3;
    const QString stem = StripExtension(mp3);
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1).mp3").arg(n);
        if (!written.contains(candidate))
            return candidate;
    }
}

const QString kNoMp3 = QStringLiteral("; no MP3 was written");

// fsync for a file or a folder; false when the data could not be made durable.
bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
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
            lock.exists() ? lockIsFree(lock.filePath())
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

QString OutputMp3Path(const QString &bookPath, bool saveToFolder, const QString &folderText)
{
    const QString name = StripExtension(FileNameOfPath(bookPath)) + QStringLiteral(".mp3");
    const QString result = (saveToFolder ? folderText : FolderOfPath(bookPath)) + QLatin1Char('/') + name;
    // A doubled leading separator means nothing here; keep the path plain.
    return QDir::cleanPath(NormalizeBackslashes(result));
}

int RunSummary::failures() const
{
    int count = 0;
    for (const BookOutcome &book : books)
        count += book.mp3.isEmpty() ? 1 : 0;
    return count;
}

QString RunSummary::message() const
{
    QString text = QStringLiteral("Done.");
    for (const BookOutcome &book : books) {
        if (!book.reason.isEmpty())
            text += QStringLiteral("\r\n") + FileNameOfPath(book.book) + QStringLiteral(": ") + book.reason;
    }
    return text;
}

ConversionRun::ConversionRun(RunHost &host, QString appFolder, QString workFolder)
    : m_host(host)
    , m_appFolder(std::move(appFolder))
    , m_workFolder(std::move(workFolder))
{
}

ConversionRun::~ConversionRun()
{
    abandon();
}

QString ConversionRun::ProgressCaption() const
{
    return QStringLiteral("Processing file ") + QString::number(m_CurrentFileIndex) + QStringLiteral(" of ") +
           QString::number(m_host.listCount()) +
           QStringLiteral(".. please wait.. please do not click mouse.. ") + QString::number(m_ProgressTick) +
           QStringLiteral(" ..pausing is normal");
}

void ConversionRun::reportError(const ErrorReport &report)
{
    m_host.reportError(report);
}

void ConversionRun::pump()
{
    m_host.pumpEvents();
    // A book whose encoding failed cannot be whole: its speech stops too (stopping
    // the pool also frees a speaking thread that waits for room for its segment).
    if (m_pool && (cancelled() || !m_pool->problem().isEmpty()))
        m_pool->stop();
    else if (m_pool)
        m_pool->service();
    if (m_pool && m_estimate.sinceReport.isValid() && m_estimate.sinceReport.elapsed() >= 1000)
        estimate();
}

void ConversionRun::speechProgress(qint64 textPosition, double seconds)
{
    m_estimate.pieceBytes = textPosition;
    m_estimate.pieceSeconds = seconds;
}

// The book's length in audio is the speech made so far scaled by the text still
// to speak; the encoders' pace so far says how long the rest takes.
void ConversionRun::estimate()
{
    m_estimate.sinceReport.restart();
    const Estimate &e = m_estimate;
    const qint64 bytes = e.spokenBytes + e.pieceBytes;
    const double seconds = e.spokenSeconds + e.pieceSeconds;
    if (bytes <= 0 || seconds <= 0 || e.textBytes <= 0)
        return;
    const double totalSeconds = seconds * double(e.textBytes) / double(bytes);
    const double encoded = m_pool->encodedSeconds();
    const double elapsed = e.clock.elapsed() / 1000.0;
    if (encoded <= 0 || elapsed <= 0)
        return;
    const double done = std::clamp(encoded / totalSeconds, 0.0, 1.0);
    m_host.bookProgress(done, (totalSeconds - encoded) / (encoded / elapsed));
}

void ConversionRun::advance()
{
    ++m_ProgressTick;
    m_host.setProgressCaption(ProgressCaption());
    m_host.pumpEvents();
}

bool ConversionRun::cancelled()
{
    return m_abandoned || m_host.cancelRequested();
}

void ConversionRun::childStarted(QProcess &process)
{
    m_children.insert(&process);
}

void ConversionRun::childFinished(QProcess &process)
{
    m_children.remove(&process);
}

bool ConversionRun::makeFolder()
{
    // Never inside a folder someone else could have prepared.
    if (!IsPrivateFolder(m_workFolder))
        return false;
    removeFoldersOfEndedRuns(m_workFolder);
    QByteArray pattern = QFile::encodeName(m_workFolder + QLatin1Char('/') + kRunFolderPrefix +
                                           QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    // mkdtemp makes a new folder of mode 0700 or fails; it never reuses a name.
    if (!::mkdtemp(pattern.data()))
        return false;
    m_folder = QFile::decodeName(pattern);
    // Locked before it has the name the clean-up looks for.
    const QByteArray fresh = QFile::encodeName(m_folder + QStringLiteral("/.lock.new"));
    m_folderLock = ::open(fresh.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_folderLock >= 0 && ::flock(m_folderLock, LOCK_EX) == 0)
        ::rename(fresh.constData(), QFile::encodeName(m_folder + QStringLiteral("/.lock")).constData());
    return true;
}

void ConversionRun::removeFolder()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
    m_folder.clear();
    if (m_folderLock >= 0)
        ::close(m_folderLock);
    m_folderLock = -1;
}

void ConversionRun::abandon()
{
    m_abandoned = true;
    if (m_pool)
        m_pool->stop();
    for (QProcess *process : std::as_const(m_children))
        process->kill();
    for (const QString &file : std::as_const(m_partials))
        QFile::remove(file);
    m_partials.clear();
    removeFolder();
}

BookOutcome ConversionRun::convertBook(int i, ErrorTrap &trap)
{
    BookOutcome outcome;
    trap.step(130, [&] {
        m_ProgressTick = 0;
        m_CurrentFileIndex = i;
        DeleteFileRobust(m_folder + QStringLiteral("/output.wav"));
        m_host.setBusy(true);
    });
    if (i > m_host.listCount())
        return outcome; // the entry was removed from the list during the run
    trap.step(132, [&] { m_host.setProgressValue(int(std::lround(double(i) / m_host.listCount() * 100))); });
    trap.step(134, [&] {
        outcome.book = m_host.listEntry(i);
        m_host.setProgressCaption(QStringLiteral("Processing: ") + FileNameOfPath(outcome.book));
        m_host.pumpEvents();
    });
    trap.step(136, [&] { advance(); });

    ExtractedText extracted;
    m_host.stageStarted(RunStage::Extraction);
    trap.step(138, [&] { extracted = ReturnDocumentString(outcome.book, m_folder, *this); });
    m_host.stageFinished(RunStage::Extraction);
    // After abandon() the folder is gone: nothing more may be made from its name.
    if (cancelled()) {
        outcome.reason = QStringLiteral("the run was stopped");
        return outcome;
    }
    const QString textFile = m_folder + QStringLiteral("/output.txt");
    // Text of dots, dashes and signs alone is no text: nothing of it would be spoken.
    const bool speakable = std::any_of(extracted.text.cbegin(), extracted.text.cend(),
                                       [](QChar c) { return c.isLetterOrNumber(); });
    if (extracted.reason.isEmpty() && !speakable)
        extracted.reason = QStringLiteral("no text found in the book");
    if (!FileExistsSafe(textFile) || !extracted.reason.isEmpty()) {
        DeleteFileRobust(textFile);
        outcome.reason =
            extracted.reason.isEmpty() ? QStringLiteral("no text found in the book") : extracted.reason;
        return outcome;
    }
    trap.step(142, [&] {
        const JobSettings settings = m_host.jobSettings();
        outcome.mp3 = OutputMp3Path(outcome.book, settings.saveToFolder, settings.outputFolder);
        // Two books of one name going to one folder: the second must not replace
        // the first one's MP3.
        const QString planned = outcome.mp3;
        outcome.mp3 = unusedName(planned, m_written);
        if (outcome.mp3 != planned)
            outcome.reason =
                QStringLiteral("saved as \"%1\", because an earlier book of this run is saved as \"%2\"")
                    .arg(FileNameOfPath(outcome.mp3), FileNameOfPath(planned));
    });
    trap.step(144, [&] { advance(); });
    int pieceCount = 0;
    m_host.stageStarted(RunStage::Chunking);
    QString cutProblem;
    trap.step(146, [&] {
        const CutResult cut = CutTextFileFSO(textFile, m_host.jobSettings().speech.rate, *this);
        pieceCount = cut.pieces;
        cutProblem = cut.reason;
    });
    m_host.stageFinished(RunStage::Chunking);
    if (cancelled()) {
        outcome.mp3.clear();
        outcome.reason = QStringLiteral("the run was stopped");
        return outcome;
    }
    if (pieceCount <= 0) {
        outcome.mp3.clear();
        outcome.reason = QStringLiteral("the text could not be cut into pieces") +
                         (cutProblem.isEmpty() ? QString() : QStringLiteral(": ") + cutProblem) + kNoMp3;
        return outcome;
    }
    return encodePieces(outcome, pieceCount, trap, extracted.metadata);
}

BookOutcome ConversionRun::encodePieces(BookOutcome outcome, int pieceCount, ErrorTrap &trap,
                                        const BookMetadata &metadata)
{
    const QString destination = QDir::cleanPath(FolderOfPath(outcome.mp3));
    auto failed = [&](const QString &reason) {
        outcome.mp3.clear();
        outcome.reason = reason;
        return outcome;
    };
    if (!FolderExists(destination))
        return failed(QStringLiteral("the folder %1 does not exist").arg(destination));
    removePartialsOfEndedRuns(destination);
    QString partialError;
    int partialLock = -1;
    const QString partial = makePartialFile(destination, &partialError, &partialLock);
    const auto unlock = qScopeGuard([&] {
        if (partialLock >= 0)
            ::close(partialLock);
    });
    if (partial.isEmpty())
        return failed(
            QStringLiteral("no file can be written in the folder %1 (%2)").arg(destination, partialError));
    m_partials.insert(partial);

    QList<int> missing;
    QString firstProblem; // what went wrong with the first piece that failed
    // Speech and encoding overlap: each piece's speech is cut into segments at
    // pauses, and the pool encodes them, one lame per core, while speech goes on,
    // appending them to the partial file in order. At most workers + 2 WAV
    // segments (about 20 s of audio each) are on disk at any time.
    const int workers = m_host.jobSettings().encoders > 0 ? m_host.jobSettings().encoders
                                                          : std::max(1, QThread::idealThreadCount());
    SegmentQueue queue(workers + 2);
    EncoderPool pool(
        queue, workers, partial, [this] { return GetBitrate(m_host.jobSettings().bitRateText, *this); },
        *this);
    m_pool = &pool;
    const auto noPool = qScopeGuard([this] { m_pool = nullptr; });
    int nextSegment = 0;
    QList<BookChapter> chapters; // found in the speech itself, piece after piece
    double bookSeconds = 0;
    m_estimate = {};
    for (int j = 1; j <= pieceCount; ++j)
        m_estimate.textBytes +=
            QFileInfo(PieceFileName(m_folder + QStringLiteral("/output"), j, QStringLiteral(".txt"))).size();
    m_estimate.clock.start();
    m_estimate.sinceReport.start();
    for (int j = 1; j <= pieceCount && !cancelled() && pool.problem().isEmpty(); ++j) {
        const QString w = PieceFileName(m_folder + QStringLiteral("/output"), j, QString());
        const QString wav = w + QStringLiteral(".wav");
        trap.step(150, [&] {
            m_host.pieceStarted(j, pieceCount);
            advance();
        });
        trap.step(152, [&] { DeleteFileRobust(wav); });
        m_host.stageStarted(RunStage::Speech);
        QString speechProblem;
        SegmentWriter segments(w, nextSegment, queue);
        trap.step(154, [&] {
            const Result<SpokenPiece> spoken =
                SaveToWAV(w + QStringLiteral(".txt"), wav, m_host.jobSettings().speech, *this, {}, &segments);
            if (spoken.kind() == FailureKind::VoiceUnusable)
                m_host.inform(VoiceUnusableMessage(spoken.reason()));
            speechProblem = spoken.reason();
            const SpokenPiece piece = spoken ? spoken.value() : SpokenPiece();
            for (const auto &chapter : piece.chapters)
                chapters.append({chapter.first, bookSeconds + chapter.second});
            bookSeconds += piece.seconds;
            m_estimate.spokenSeconds += piece.seconds;
            m_estimate.spokenBytes += QFileInfo(w + QStringLiteral(".txt")).size();
            m_estimate.pieceBytes = 0;
            m_estimate.pieceSeconds = 0;
        });
        nextSegment = segments.nextIndex();
        m_host.stageFinished(RunStage::Speech);
        if (!speechProblem.isEmpty()) {
            missing << j;
            if (firstProblem.isEmpty())
                firstProblem = QStringLiteral("the speech could not be made: ") + speechProblem;
            continue;
        }
        trap.step(158, [&] { advance(); });
        trap.step(160, [&] { pool.service(); });
    }
    trap.step(164, [&] { advance(); });
    m_host.stageStarted(RunStage::Encoding);
    trap.step(166, [&] {
        const bool finished = pool.finish();
        // What the encoders say goes first: a stopped speech is its consequence.
        if (!pool.problem().isEmpty() && !cancelled())
            firstProblem = pool.problem();
        else if (!finished && firstProblem.isEmpty() && !cancelled())
            firstProblem = QStringLiteral("the encoders did not finish");
        if (!cancelled() && (!FolderExists(destination) || !FileExistsStrict(partial)))
            firstProblem = QStringLiteral("the folder %1 disappeared or was moved during the conversion")
                               .arg(destination);
    });
    m_host.stageFinished(RunStage::Encoding);

    std::sort(missing.begin(), missing.end());
    if (firstProblem.isEmpty() && !missing.isEmpty())
        firstProblem = QStringLiteral("the speech could not be made");
    const bool stopped = cancelled(); // asked once: the answer may change at any pump
    bool complete = !stopped && missing.isEmpty() && firstProblem.isEmpty() && FileExistsStrict(partial);
    // Tags are written once, into the whole file, before it takes its name. A file
    // whose tags could not be written is still the whole book: it is kept, and said.
    // TagLib moves the audio behind the new tag without checking its writes, so the
    // size says whether the audio is still all there.
    if (complete) {
        const qint64 audioBytes = QFileInfo(partial).size();
        const QString tagProblem = WriteBookTags(
            partial, metadata, StripExtension(FileNameOfPath(outcome.book)), chapters, bookSeconds);
        if (!tagProblem.isEmpty())
            outcome.reason = QStringLiteral("saved without its title, author and cover: ") + tagProblem;
        if (QFileInfo(partial).size() != audioBytes + Id3TagSize(partial)) {
            complete = false;
            firstProblem = QStringLiteral("the MP3 file could not be written whole in %1").arg(destination);
        }
    }
    // On disk before it takes the good file's name: after a crash the name holds
    // either the old file or the whole new one. Synced through the descriptor held
    // since before the first write, which sees every write-back error since.
    const bool synced = complete && partialLock >= 0 && ::fsync(partialLock) == 0;
    if (synced && std::rename(QFile::encodeName(partial).constData(),
                              QFile::encodeName(outcome.mp3).constData()) == 0) {
        syncFile(destination);
        m_partials.remove(partial);
        m_written.insert(outcome.mp3);
        return outcome;
    }
    const QString renameError = complete ? QString::fromLocal8Bit(std::strerror(errno)) : QString();
    QFile::remove(partial);
    m_partials.remove(partial);
    if (stopped)
        return failed(QStringLiteral("the run was stopped"));
    if (complete)
        return failed(
            QStringLiteral("the MP3 file could not be written as %1 (%2)").arg(outcome.mp3, renameError));
    if (firstProblem.isEmpty())
        firstProblem = QStringLiteral("the MP3 file could not be written whole in %1").arg(destination);
    if (missing.size() == pieceCount || missing.isEmpty())
        return failed(firstProblem);
    return failed(missingPiecesText(missing) + QStringLiteral(" (") + firstProblem + QLatin1Char(')'));
}

RunSummary ConversionRun::run()
{
    RunSummary summary;
    ErrorTrap trap(*this, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton1_Click")),
                   ReportForm::Short);
    const QString converter = m_appFolder + QStringLiteral("/mobi2html");

    if (trap.condition(102, [&] { return m_host.listCount() == 0; })) {
        trap.step(102, [&] { m_host.inform(QStringLiteral("No files added.")); });
        return summary;
    }
    if (trap.condition(104, [&] {
            const JobSettings settings = m_host.jobSettings();
            return !FolderExists(settings.outputFolder) && !settings.saveBesideBook;
        })) {
        trap.step(104, [&] {
            m_host.inform(QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return summary;
    }
    QString missingTool;
    trap.step(106, [&] {
        if (LameProgram().isEmpty())
            missingTool = QStringLiteral(
                "The MP3 encoder LAME (the program \"lame\") is not installed, so no book can be "
                "converted.\r\n\r\nPlease install the Debian package \"lame\" and try again.");
        else if (!FileExistsStrict(converter))
            missingTool = QStringLiteral("The book converter \"mobi2html\" is missing from ") + m_appFolder +
                          QStringLiteral(", so no book can be converted.\r\n\r\nPlease reinstall Narravox.");
        else if (!makeFolder())
            missingTool = QStringLiteral("Software cannot make its working folder inside ") + m_workFolder +
                          QStringLiteral(", so no book can be converted.");
        if (!missingTool.isEmpty())
            m_host.inform(missingTool);
    });
    if (!missingTool.isEmpty() || m_folder.isEmpty())
        return summary;

    summary.started = true;
    trap.step(108, [&] { m_host.setBusy(true); });
    trap.step(112, [&] { CopyFiles(converter, m_folder + QLatin1Char('/') + kConverterName); });
    int count = 0;
    trap.step(114, [&] { count = m_host.listCount(); });
    QStringList listed;
    trap.step(114, [&] {
        for (int i = 1; i <= count; ++i)
            listed << m_host.listEntry(i);
    });
    for (int i = 1; i <= count && !cancelled(); ++i) {
        BookOutcome outcome = convertBook(i, trap);
        if (outcome.book.isEmpty())
            continue;
        if (outcome.mp3.isEmpty())
            outcome.reason += kNoMp3;
        listed.removeOne(outcome.book);
        summary.books << outcome;
    }
    // A book of the list that was never reached still gets its line.
    for (const QString &book : std::as_const(listed)) {
        summary.books << BookOutcome{
            book, QString(),
            (cancelled() ? QStringLiteral("not converted: the run was stopped")
                         : QStringLiteral("not converted: it left the list during the run")) +
                kNoMp3};
    }
    trap.step(116, [&] { removeFolder(); });
    trap.step(118, [&] {
        m_host.setBusy(false);
        m_host.setProgressValue(0);
        m_host.setProgressCaption(QStringLiteral("Progress Bar"));
    });
    trap.step(120, [&] { m_host.runFinished(summary); });
    return summary;
}
