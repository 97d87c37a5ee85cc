/*
 * Converts each book in the host's list into an MP3 by extracting its text into the work folder,
 * cutting it into pieces, speaking each piece to WAV, encoding with LAME and joining the pieces.
 * RunConversion checks the list, output folder and tools, then drives one BookRun per entry and
 * collects the BookOutcome of each into a RunSummary. Every step runs inside ErrorTrap::step with
 * a numeric tag. The MP3 is built under a partial name that is recorded in a shared static set, so
 * AbandonRunningConversion can kill the child processes and delete any half-made output.
 */
#include "conversionrun.h"

#include "../app/errorreport.h"
#include "../app/eventpump.h"
#include "../app/pathutils.h"
#include "../app/workfolder.h"
#include "cuttextfile.h"
#include "mp3join.h"
#include "returndocumentstring.h"
#include "shellandwait.h"
#include "wavtomp3.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace {

// Partial MP3 names currently being written. encodePieces adds a name before its first piece and
// removes it on success or failure, and AbandonRunningConversion deletes whatever is still listed.
QSet<QString> &partialOutputs()
{
    static QSet<QString> files;
    return files;
}

// Builds the failure text for skipped pieces, e.g. {2, 5, 7} gives "pieces 2, 5 and 7 are missing"
// and {3} gives "piece 3 is missing". encodePieces calls it only with a non-empty list.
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

// A name in the destination folder for the MP3 while it is being made, so an
// existing good file is replaced only by a complete one.
QString partialNameFor(const QString &mp3)
{
    return FolderOfPath(mp3) + QLatin1Char('.') + FileNameOfPath(mp3) + QStringLiteral(".narravox-partial");
}

// Converts one list entry. It holds references to the host, progress and trap owned by
// RunConversion, so it must not outlive that call. The work folder is read once at construction.
class BookRun
{
public:
    BookRun(RunHost &host, RunProgress &progress, ErrorTrap &trap)
        : m_host(host)
        , m_progress(progress)
        , m_trap(trap)
        , m_work(WorkFolder())
    {
    }

    BookOutcome run(int i);

private:
    BookOutcome encodePieces(BookOutcome outcome, int pieceCount);

    RunHost &m_host;
    RunProgress &m_progress;
    ErrorTrap &m_trap;
    QString m_work;
};

// Takes a 1-based list index. The outcome's book stays empty when the entry is gone, and mp3 stays
// empty on every failure, which is how RunSummary tells failed books apart.
BookOutcome BookRun::run(int i)
{
    BookOutcome outcome;
    m_trap.step(130, [&] {
        m_progress.ProgressTick = 0;
        m_progress.CurrentFileIndex = i;
        DeleteFileRobust(m_work + QStringLiteral("/output.wav"));
        m_host.setBusy(true);
    });
    if (i > m_host.listCount())
        return outcome; // the entry was removed from the list during the run
    m_trap.step(132,
                [&] { m_host.setProgressValue(int(std::lround(double(i) / m_host.listCount() * 100))); });
    m_trap.step(134, [&] {
        outcome.book = m_host.listEntry(i);
        m_host.setProgressCaption(QStringLiteral("Processing: ") + FileNameOfPath(outcome.book));
        PumpEvents();
    });
    m_trap.step(136, [&] { m_progress.advance(); });

    ExtractedText extracted;
    m_trap.step(138, [&] { extracted = ReturnDocumentString(outcome.book, m_host.prompt(), &m_progress); });
    const QString textFile = m_work + QStringLiteral("/output.txt");
    // Extraction is judged by output.txt in the work folder. A missing file with no reason still
    // fails, with a generic reason, and any leftover file is deleted so the next book cannot pick
    // it up.
    if (!FileExistsSafe(textFile) || !extracted.reason.isEmpty()) {
        DeleteFileRobust(textFile);
        outcome.reason =
            extracted.reason.isEmpty() ? QStringLiteral("no text found in the book") : extracted.reason;
        return outcome;
    }
    m_trap.step(142, [&] {
        // The target path is fixed before cutting, because encodePieces derives the partial name
        // from it.
        outcome.mp3 =
            OutputMp3Path(outcome.book, m_host.option1(), m_host.option2(), m_host.outputFolderText());
    });
    m_trap.step(144, [&] { m_progress.advance(); });
    int pieceCount = 0;
    m_trap.step(146,
                [&] { pieceCount = CutTextFileFSO(textFile, m_host.speechChoice().rate, m_host.prompt()); });
    if (pieceCount <= 0) {
        // Clearing mp3 marks this book as failed for RunSummary::failures.
        outcome.mp3.clear();
        outcome.reason = QStringLiteral("the text could not be cut into pieces");
        return outcome;
    }
    return encodePieces(outcome, pieceCount);
}

BookOutcome BookRun::encodePieces(BookOutcome outcome, int pieceCount)
{
    const QString partial = partialNameFor(outcome.mp3);
    partialOutputs().insert(partial);
    QList<int> missing;
    QString encoderProblem;
    QString speechProblem;
    QStringList pieceMp3s;
    for (int j = 1; j <= pieceCount; ++j) {
        const QString w = PieceFileName(m_work + QStringLiteral("/output"), j, QString());
        const QString wav = w + QStringLiteral(".wav");
        const QString mp3 = pieceCount == 1 ? partial : w + QStringLiteral(".mp3");
        pieceMp3s << mp3;
        m_trap.step(150, [&] {
            m_host.pieceStarted(j, pieceCount);
            m_progress.advance();
        });
        m_trap.step(152, [&] { DeleteFileRobust(wav); });
        m_trap.step(154, [&] {
            const QString problem = SaveToWAV(w + QStringLiteral(".txt"), wav, m_host.speechChoice(),
                                              m_host.prompt(), m_host.title());
            if (!problem.isEmpty())
                speechProblem = problem;
        });
        // Without a WAV the piece is counted as missing and encoding is skipped, but its name
        // stays in pieceMp3s.
        if (!FileExistsStrict(wav)) {
            missing << j;
            continue;
        }
        m_trap.step(158, [&] { m_progress.advance(); });
        ProcessOutcome encoded;
        m_trap.step(
            160, [&] { encoded = WAVToMP3(wav, mp3, m_host.bitRateText(), m_host.prompt(), &m_progress); });
        // A non-zero exit or an absent MP3 both count as a missing piece. The last error line is
        // kept and any partial piece file is removed.
        if (encoded.exitCode != 0 || !FileExistsStrict(mp3)) {
            encoderProblem = encoded.lastErrorLine;
            missing << j;
            QFile::remove(mp3);
        }
        m_trap.step(162, [&] { DeleteFileRobust(wav); });
    }
    m_trap.step(164, [&] { m_progress.advance(); });
    if (pieceCount > 1) {
        m_trap.step(166, [&] {
            const JoinResult joined = JoinMp3Pieces(pieceMp3s, partial, &m_progress);
            if (!joined.written)
                encoderProblem = QStringLiteral("the joined MP3 file could not be written");
        });
    }

    const bool complete = missing.isEmpty() && encoderProblem.isEmpty() && FileExistsStrict(partial);
    // On POSIX, rename replaces an existing MP3 in one step. If it fails, the code falls through
    // to the "could not be written" reason.
    if (complete && std::rename(QFile::encodeName(partial).constData(),
                                QFile::encodeName(outcome.mp3).constData()) == 0) {
        partialOutputs().remove(partial);
        return outcome;
    }
    const QString encoderNote =
        encoderProblem.isEmpty() ? QString() : QStringLiteral("the encoder failed: ") + encoderProblem;
    // Reason selection, traced: with 3 pieces, piece 2 has no WAV and piece 3 exits 1 with line X,
    // so missing = {2, 3} and the reason is "pieces 2 and 3 are missing (the encoder failed: X)".
    // A bare encoderProblem with nothing missing can only come from a failed join.
    if (missing.size() == pieceCount && !encoderNote.isEmpty())
        outcome.reason = encoderNote;
    else if (missing.size() == pieceCount)
        outcome.reason = QStringLiteral("the speech could not be made") +
                         (speechProblem.isEmpty() ? QString() : QStringLiteral(": ") + speechProblem);
    else if (!missing.isEmpty())
        outcome.reason =
            missingPiecesText(missing) +
            (encoderNote.isEmpty() ? QString() : QStringLiteral(" (") + encoderNote + QLatin1Char(')'));
    else if (!encoderProblem.isEmpty())
        outcome.reason = encoderProblem;
    else
        outcome.reason = QStringLiteral("the MP3 file could not be written in ") + FolderOfPath(outcome.mp3);
    QFile::remove(partial);
    partialOutputs().remove(partial);
    outcome.mp3.clear();
    return outcome;
}

} // namespace

// Only the file name of start is used, so the result is the book's base name plus ".mp3", placed
// in folderText when option1 is set and beside the book otherwise. E.g. "/home/u/Books/Tale.mobi"
// without option1 gives "/home/u/Books/Tale.mp3".
QString OutputMp3Path(const QString &bookPath, bool option1, bool option2, const QString &folderText)
{
    const QString bookBaseName = StripExtension(FileNameOfPath(bookPath));
    const QString start =
        ShortPathOf(FolderOfPath(bookPath)) + QLatin1Char('/') + bookBaseName + QStringLiteral(".mp3");
    QString result;
    if (option1)
        result = folderText + QLatin1Char('/') + FileNameOfPath(start);
    else
        result = FolderOfPath(bookPath) + QLatin1Char('/') + FileNameOfPath(start);
    Q_UNUSED(option2); // with neither option chosen the MP3 also goes beside the book
    // A doubled leading separator means nothing here; keep the path plain.
    return QDir::cleanPath(NormalizeBackslashes(result));
}

// Counts books whose mp3 is empty. Entries removed during the run never enter books, so they are
// not counted.
int RunSummary::failures() const
{
    int count = 0;
    for (const BookOutcome &book : books)
        count += book.mp3.isEmpty() ? 1 : 0;
    return count;
}

// Appends one CRLF-separated "name: reason" line per failed book after "Done.".
QString RunSummary::message() const
{
    QString text = QStringLiteral("Done.");
    for (const BookOutcome &book : books) {
        if (book.mp3.isEmpty())
            text += QStringLiteral("\r\n") + FileNameOfPath(book.book) + QStringLiteral(": ") + book.reason;
    }
    return text;
}

// Returns an empty summary with started false when a precondition fails. Each of those cases has
// already shown a message through the host's prompt.
RunSummary RunConversion(RunHost &host, bool showSummary)
{
    RunSummary summary;
    ErrorTrap trap(host.prompt(),
                   ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton1_Click")),
                   ReportForm::Short);
    RunProgress progress{host};
    const QString work = WorkFolder();
    const QString converter = host.appFolder() + QStringLiteral("/mobi2html");

    if (trap.condition(102, [&] { return host.listCount() == 0; })) {
        trap.step(102, [&] { host.prompt().inform(host.title(), QStringLiteral("No files added.")); });
        return summary;
    }
    // With option2 set, a missing output folder does not stop the run.
    if (trap.condition(104, [&] { return !FolderExists(host.outputFolderText()) && !host.option2(); })) {
        trap.step(104, [&] {
            host.prompt().inform(host.title(),
                                 QStringLiteral("Folder does not exist. Please select another folder."));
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
            missingTool = QStringLiteral("The book converter \"mobi2html\" is missing from ") +
                          host.appFolder() +
                          QStringLiteral(", so no book can be converted.\r\n\r\nPlease reinstall Narravox.");
        if (!missingTool.isEmpty())
            host.prompt().inform(host.title(), missingTool);
    });
    if (!missingTool.isEmpty())
        return summary;

    summary.started = true;
    trap.step(108, [&] { host.setBusy(true); });
    // The converter is copied into the work folder under kConverterName for the whole run and
    // deleted after the loop.
    trap.step(112, [&] { CopyFiles(converter, work + QLatin1Char('/') + kConverterName); });
    int count = 0;
    // The count is read once. BookRun::run returns an empty book for indexes past a list that
    // shrank, and those are skipped below.
    trap.step(114, [&] { count = host.listCount(); });
    BookRun book(host, progress, trap);
    for (int i = 1; i <= count; ++i) {
        const BookOutcome outcome = book.run(i);
        if (!outcome.book.isEmpty())
            summary.books << outcome;
    }
    trap.step(116, [&] { DeleteFileRobust(work + QLatin1Char('/') + kConverterName); });
    trap.step(118, [&] {
        host.setBusy(false);
        host.setProgressValue(0);
        host.setProgressCaption(QStringLiteral("Progress Bar"));
    });
    if (showSummary)
        trap.step(120, [&] { host.prompt().inform(host.title(), summary.message()); });
    return summary;
}

// Child processes are killed first so nothing is still writing a partial file when it is deleted.
// The set is then cleared so later runs start empty.
void AbandonRunningConversion()
{
    KillRunningProcesses();
    for (const QString &file : std::as_const(partialOutputs()))
        QFile::remove(file);
    partialOutputs().clear();
}
