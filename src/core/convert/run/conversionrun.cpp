// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/conversionrun.h"

#include "core/base/pathutils.h"
#include "core/convert/audio/bitrate.h"
#include "core/convert/audio/loudness.h"
#include "core/convert/audio/mp3encoder.h"
#include "core/convert/audio/outputformats.h"
#include "core/convert/audio/piecejoiner.h"
#include "core/convert/run/bookvoice.h"
#include "core/convert/run/chapterfolder.h"
#include "core/convert/run/outputname.h"
#include "core/convert/speech/savetowav.h"
#include "core/convert/speech/speechengines.h"
#include "core/convert/speech/speechworkers.h"
#include "core/convert/text/cuttextfile.h"
#include "core/convert/text/pronunciations.h"
#include "core/convert/text/readingrules.h"
#include "core/convert/text/returndocumentstring.h"
#include "core/convert/text/stretches.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

QString MissingToolMessage(const QString &appFolder)
{
    for (const InputFormat &format : InputFormats()) {
        if (!FileExistsStrict(appFolder + QLatin1Char('/') + format.converter))
            return QStringLiteral("The book converter \"%1\" is missing from ").arg(format.converter) +
                   appFolder +
                   QStringLiteral(", so no book can be converted.\r\n\r\nPlease reinstall Narravox.");
    }
    if (!FileExistsStrict(appFolder + QStringLiteral("/narravox-speak")))
        return QStringLiteral("The speech program \"narravox-speak\" is missing from ") + appFolder +
               QStringLiteral(", so no book can be converted.\r\n\r\nPlease reinstall Narravox.");
    return QString();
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
    if (!m_joiner)
        return;
    // A book whose joining failed cannot be whole: its speech stops too (stopping
    // the joiner also frees a speaking thread that waits for room for its segment).
    if (cancelled() || !m_joiner->status())
        m_joiner->stop();
    else
        m_joiner->service();
    if (const auto progress = m_timeLeft.due(m_joiner->joinedSeconds()))
        m_host.bookProgress(progress->done, progress->secondsLeft);
}

void ConversionRun::speechProgress(qint64 textPosition, double seconds)
{
    m_timeLeft.pieceProgress(textPosition, seconds);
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

void ConversionRun::abandon()
{
    m_abandoned = true;
    if (m_joiner)
        m_joiner->stop();
    for (QProcess *process : std::as_const(m_children))
        process->kill();
    if (m_partial)
        m_partial->discard();
    m_folder.remove();
}

BookOutcome ConversionRun::convertBook(int i, ErrorTrap &trap)
{
    BookOutcome outcome;
    trap.step(130, [&] {
        m_ProgressTick = 0;
        m_CurrentFileIndex = i;
        m_host.setBusy(true);
    });
    if (i > m_host.listCount())
        return outcome; // the entry was removed from the list during the run
    trap.step(132, [&] { m_host.setProgressValue(int(std::lround(double(i) / m_host.listCount() * 100))); });
    trap.step(134, [&] {
        outcome.book = m_host.listEntry(i);
        m_host.setProgressCaption(QStringLiteral("Processing: ") + FileNameOfPath(outcome.book));
        m_host.bookStarted(i, outcome.book);
        m_host.pumpEvents();
    });
    trap.step(136, [&] { advance(); });

    Result<ExtractedText> extracted = ExtractedText();
    m_host.stageStarted(RunStage::Extraction);
    trap.step(138, [&] {
        ScriptOptions script = m_host.jobSettings().script;
        script.language = VoiceLanguage(m_host.jobSettings().speech.voice); // for a book that declares none
        script.pronunciations = m_pronunciations;
        extracted = ReturnDocumentString(outcome.book, m_folder.path(), *this, script);
    });
    m_host.stageFinished(RunStage::Extraction);
    // After abandon() the folder is gone: nothing more may be made from its name.
    if (cancelled()) {
        outcome.reason = QStringLiteral("the run was stopped");
        return outcome;
    }
    const QString textFile = m_folder.path() + QStringLiteral("/output.txt");
    // Text of dots, dashes and signs alone is no text: nothing of it would be spoken.
    const bool speakable = extracted && CountWords(extracted->printed) > 0;
    if (!FileExistsSafe(textFile) || !speakable) {
        DeleteFileRobust(textFile);
        outcome.reason = extracted ? QStringLiteral("no text found in the book") : extracted.reason();
        return outcome;
    }
    trap.step(142, [&] {
        const JobSettings settings = m_host.jobSettings();
        outcome.mp3 = OutputMp3Path(outcome.book, settings.saveToFolder, settings.outputFolder);
        // Two books of one name going to one folder: the second must not replace
        // the first one's MP3.
        const QString planned = outcome.mp3;
        outcome.mp3 = UnusedMp3Name(planned, m_written);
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
        const Result<int> cut = CutTextFileFSO(textFile, m_host.jobSettings().speech.rate, *this);
        pieceCount = cut ? cut.value() : 0;
        cutProblem = cut.reason();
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
                         (cutProblem.isEmpty() ? QString() : QStringLiteral(": ") + cutProblem);
        return outcome;
    }
    outcome.leftOut = extracted->leftOut.summary();
    m_bookVoice =
        BookVoice(m_host.jobSettings(), NormalizedLanguage(extracted->metadata.language), &outcome.voiceNote);
    outcome = encodePieces(outcome, pieceCount, trap, extracted->metadata, extracted->leftOut);
    // A finished book needs its kept speech no more; a failed or stopped one
    // keeps it for the next try.
    if (m_kept && (!outcome.mp3.isEmpty() || m_kept->isEmpty()))
        m_kept->remove();
    m_kept.reset();
    return outcome;
}

BookOutcome ConversionRun::encodePieces(BookOutcome outcome, int pieceCount, ErrorTrap &trap,
                                        const BookMetadata &metadata, LeftOut leftOut)
{
    const QString destination = QDir::cleanPath(FolderOfPath(outcome.mp3));
    auto failed = [&](const QString &reason) {
        outcome.mp3.clear();
        outcome.reason = reason;
        return outcome;
    };
    if (!FolderExists(destination))
        return failed(QStringLiteral("the folder %1 does not exist").arg(destination));
    Result<std::unique_ptr<PartialMp3>> partial = PartialMp3::create(destination);
    if (!partial)
        return failed(QStringLiteral("no file can be written in the folder %1 (%2)")
                          .arg(destination, partial.reason()));
    m_partial = partial->get();
    const auto forget = qScopeGuard([this] { m_partial = nullptr; });

    BookAudio audio = speakAndEncode(outcome.book, pieceCount, destination, trap);
    if (audio.resumed > 0)
        outcome.resumed = QStringLiteral("resumed at %1%").arg(ResumedPercent(audio.resumed));
    if (audio.unvoiced > 0) {
        // A phoneme a Piper voice's map lacks is skipped, never guessed at.
        leftOut.unvoicedPhonemes = audio.unvoiced;
        outcome.leftOut = leftOut.summary();
    }
    if (!cancelled() &&
        (!FolderExists(destination) || !m_partial->isIn(destination) || !FileExistsStrict(m_partial->path())))
        audio.problem =
            QStringLiteral("the folder %1 disappeared or was moved during the conversion").arg(destination);
    else if (!cancelled() && audio.problem.isEmpty() && !m_partial->holdsName())
        audio.problem = QStringLiteral("another file took the name of the MP3 file being made in %1; the "
                                       "folder may be one that other users can change")
                            .arg(destination);
    const bool stopped = cancelled(); // asked once: the answer may change at any pump
    bool complete = !stopped && audio.problem.isEmpty() && FileExistsStrict(m_partial->path());
    // A book without chapters to cut at is one file, as it is without the
    // choice; so is one whose folder could not be made, rather than lost.
    if (complete && m_host.jobSettings().splitByChapter && audio.chapters.size() >= 2) {
        const Result<BookOutcome> split = writeChapterFolder(outcome, metadata, audio, destination);
        if (split)
            return split.value();
        outcome.reason = QStringLiteral("saved as one MP3, not a folder of chapters: ") + split.reason();
    } else if (const int cap = m_host.jobSettings().maxMinutes;
               complete && cap > 0 && audio.seconds > cap * 60.0) {
        const Result<BookOutcome> parts = writePartFiles(outcome, metadata, audio, destination, cap);
        if (parts)
            return parts.value();
        outcome.reason = QStringLiteral("saved as one MP3, not in parts: ") + parts.reason();
    }
    if (complete && !tagMp3(outcome, metadata, audio)) {
        complete = false;
        audio.problem = QStringLiteral("the MP3 file could not be written whole in %1").arg(destination);
    }
    if (complete) {
        const Result<void> committed = m_partial->commit(outcome.mp3);
        if (committed) {
            m_written.insert(outcome.mp3);
            // Beside the MP3 once it is in place, so it never stands beside an earlier one.
            if (const TimedTextFormat timed = m_host.jobSettings().timedText;
                timed != TimedTextFormat::None) {
                const BookMetadata described = narrated(metadata);
                const QString timedPath = StripExtension(outcome.mp3) + TimedTextExtension(timed);
                const Result<void> written = WriteTimedText(
                    timedPath, timed,
                    {described.title.trimmed().isEmpty() ? StripExtension(FileNameOfPath(outcome.book))
                                                         : described.title,
                     described.author, audio.seconds, audio.lines});
                // An earlier run's timed text would not fit the new MP3.
                if (!written && QFileInfo(timedPath).isFile() && !QFileInfo(timedPath).isSymLink())
                    QFile::remove(timedPath);
                if (!written)
                    outcome.reason += (outcome.reason.isEmpty() ? QString() : QStringLiteral("; ")) +
                                      QStringLiteral("saved without its timed text: ") + written.reason();
            }
            return outcome;
        }
        return failed(QStringLiteral("the MP3 file could not be written as %1 (%2)")
                          .arg(outcome.mp3, committed.reason()));
    }
    m_partial->discard();
    if (stopped)
        return failed(QStringLiteral("the run was stopped"));
    if (audio.problem.isEmpty())
        audio.problem = QStringLiteral("the MP3 file could not be written whole in %1").arg(destination);
    return failed(audio.problem);
}

QByteArray ConversionRun::keptSpeechFingerprint(const QString &book, int pieceCount, int bitRate) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A voice's files are the user's: one that is a pipe must not hold the run.
    const auto addFile = [&hash](const QString &path) {
        QFile file;
        if (!OpenRegularFile(file, path))
            return false;
        hash.addData(QByteArray::number(file.size()) + '\0');
        return hash.addData(&file);
    };
    const auto addText = [&hash](const QString &text) { hash.addData(text.toUtf8() + '\0'); };
    // A new release may speak or encode otherwise, as may the libraries below.
    addText(QStringLiteral("narravox kept speech 1 " NARRAVOX_VERSION));
    if (!addFile(book))
        return QByteArray();
    // The text as it is spoken holds every choice of what is read and how.
    const QString stem = m_folder.path() + QStringLiteral("/output");
    for (int j = 1; j <= pieceCount; ++j) {
        if (!addFile(PieceFileName(stem, j, QStringLiteral(".txt"))))
            return QByteArray();
        addFile(PieceFileName(stem, j, QStringLiteral(".chapters")));
    }
    const SpeechChoice &voice = m_bookVoice;
    addText(QString::fromUtf8(voice.voice));
    // An engine or encoder updated since speaks or encodes otherwise.
    addText(VoiceEngineVersion(voice.voice) + QStringLiteral(", LAME ") + Mp3EncoderVersion());
    for (const QString &file : VoiceFiles(voice.voice)) {
        if (!addFile(file))
            return QByteArray();
    }
    addText(QStringLiteral("rate %1 volume %2 loudness %3 bitrate %4")
                .arg(voice.rate)
                .arg(voice.volume)
                .arg(LoudnessText(voice.loudness))
                .arg(bitRate));
    return hash.result().toHex();
}

// The text is cut into stretches that speech processes, one per core, speak at
// once, each encoding its speech as it is made into segments cut at pauses; the
// joiner appends them to the MP3 in the order of the text. Each speech process
// leaves at most SpeechWorkers::kRoomPerSpeaker segments (about 20 s of audio
// each) on disk.
ConversionRun::BookAudio ConversionRun::speakAndEncode(const QString &book, int pieceCount,
                                                       const QString &destination, ErrorTrap &trap)
{
    BookAudio audio;
    const int workers = m_host.jobSettings().encoders > 0 ? m_host.jobSettings().encoders
                                                          : std::max(1, QThread::idealThreadCount());
    SegmentQueue queue(workers + 2);
    PieceJoiner joiner(BookOutputFormat(), queue, m_partial->descriptor(), destination, *this);
    // Read once: a rate chosen during the book applies from the next one, or the
    // MP3 would hold frames of two rates.
    const int bitRate = GetBitrate(m_host.jobSettings().bitRateText, *this).toInt();
    m_joiner = &joiner;
    const auto noJoiner = qScopeGuard([this] { m_joiner = nullptr; });
    const SpeechChoice &voice = m_bookVoice;
    SpeechWorkers speech(m_appFolder + QStringLiteral("/narravox-speak"), voice, std::max(1, bitRate),
                         workers, queue, *this,
                         [this](qint64 bytes, double seconds) { m_timeLeft.pieceSpoken(bytes, seconds); });
    const QString stem = m_folder.path() + QStringLiteral("/output");
    qint64 textBytes = 0;
    for (int j = 1; j <= pieceCount && audio.problem.isEmpty(); ++j) {
        trap.step(150, [&] { m_host.pieceStarted(j, pieceCount); });
        const QString piece = PieceFileName(stem, j, QStringLiteral(".txt"));
        textBytes += QFileInfo(piece).size();
        const Result<QStringList> stretches = CutIntoStretches(piece, StretchCharacters(voice.rate));
        if (!stretches)
            audio.problem = QStringLiteral("the speech could not be made: ") + stretches.reason();
        for (const QString &text : stretches ? stretches.value() : QStringList())
            speech.add({text, j, QFileInfo(text).size()});
    }
    m_timeLeft.start(textBytes);
    // What an earlier run of the same book with the same choices kept is not
    // spoken again; what this run speaks whole is kept until the book is done.
    if (m_host.jobSettings().resume && audio.problem.isEmpty()) {
        trap.step(152, [&] {
            m_kept = KeptSpeech::open(m_workFolder + QStringLiteral("/kept"),
                                      keptSpeechFingerprint(book, pieceCount, bitRate));
            if (!m_kept)
                return;
            audio.resumed = speech.resumeFrom(*m_kept);
            if (audio.resumed > 0) {
                m_timeLeft.resumed(speech.seconds());
                m_host.bookResumed(audio.resumed);
            }
        });
    }
    m_host.stageStarted(RunStage::Speech);
    QElapsedTimer sinceAdvance;
    sinceAdvance.start();
    while (audio.problem.isEmpty() && !speech.finished() && !cancelled() && joiner.status()) {
        trap.step(154, [&] { speech.service(); });
        pump();
        speech.wait(5); // the joiner is looked after between the waits
        // The caption's counter moves while speech goes on: the run is alive.
        if (sinceAdvance.elapsed() >= 100) {
            trap.step(158, [&] { advance(); });
            sinceAdvance.restart();
        }
    }
    m_host.stageFinished(RunStage::Speech);
    speech.stop(); // before any box: nothing speaks on while it is open
    if (const Result<void> spoken = speech.status(); !spoken) {
        audio.problem = QStringLiteral("the speech could not be made: ") + spoken.reason();
        if (spoken.kind() == FailureKind::VoiceUnusable)
            m_host.inform(VoiceUnusableMessage(spoken.reason()));
    }
    for (const auto &chapter : speech.chapters())
        audio.chapters.append({chapter.first, chapter.second});
    audio.seconds = speech.seconds();
    audio.joins = speech.joins();
    audio.lines = speech.lines();
    audio.unvoiced = speech.unvoiced();
    if (!audio.problem.isEmpty()) {
        joiner.stop();
        return audio;
    }
    trap.step(164, [&] { advance(); });
    m_host.stageStarted(RunStage::Encoding);
    trap.step(166, [&] {
        const Result<void> finished = joiner.finish();
        if (cancelled())
            return;
        // What the joiner says goes first: a stopped speech is its consequence.
        if (!joiner.status())
            audio.problem = joiner.status().reason();
        else if (!finished && audio.problem.isEmpty())
            audio.problem = finished.reason();
    });
    m_host.stageFinished(RunStage::Encoding);
    return audio;
}

// Tags are written once, into the whole file, before it takes its name. A file
// whose tags could not be written is still the whole book: it is kept, and said.
// TagLib moves the audio behind the new tag without checking its writes, so the
// size says whether the audio is still all there; false when it is not.
bool ConversionRun::tagMp3(BookOutcome &outcome, const BookMetadata &metadata, const BookAudio &audio)
{
    // Through the descriptor the run made the file with: its name may have been
    // swapped for a link to another file since.
    const int mp3 = m_partial->descriptor();
    const auto size = [mp3] {
        struct stat status = {};
        return ::fstat(mp3, &status) == 0 ? qint64(status.st_size) : qint64(-1);
    };
    const qint64 audioBytes = size();
    const OutputFormat &format = BookOutputFormat();
    const Result<void> tagged =
        format.writeTags(mp3, m_partial->path(), narrated(metadata),
                         StripExtension(FileNameOfPath(outcome.book)), audio.chapters, audio.seconds);
    if (!tagged)
        outcome.reason = QStringLiteral("saved without its title, author and cover: ") + tagged.reason();
    return audioBytes >= 0 && size() == audioBytes + format.tagSize(mp3);
}

BookMetadata ConversionRun::narrated(const BookMetadata &metadata) const
{
    BookMetadata described = metadata;
    // Audiobook players show the narrator, and one GTK player takes the author
    // from the same frame when it is empty.
    const QString narrator = m_host.jobSettings().narrator.trimmed();
    described.narrator = !narrator.isEmpty() ? narrator
                         : m_bookVoice.voiceName.isEmpty()
                             ? QStringLiteral("Narravox")
                             : QStringLiteral("Narravox, ") + m_bookVoice.voiceName;
    return described;
}

QList<double> ConversionRun::pausesToCutAt(const BookAudio &audio) const
{
    // A file ends in a pause after a paragraph, with half of it (at most a
    // quarter of a second) opening the next: where stretches of speech join,
    // and wherever the timed sentences leave a pause between them.
    QList<double> pauses;
    for (const double join : audio.joins)
        pauses << join - std::min(0.25, m_host.jobSettings().script.paragraphPause / 2);
    for (qsizetype i = 0; i + 1 < audio.lines.size(); ++i) {
        const double gap = audio.lines[i + 1].start - audio.lines[i].end;
        if (gap >= 0.1)
            pauses << audio.lines[i + 1].start - std::min(0.25, gap / 2);
    }
    return pauses;
}

Result<BookOutcome> ConversionRun::writeChapterFolder(BookOutcome outcome, const BookMetadata &metadata,
                                                      const BookAudio &audio, const QString &destination)
{
    ChapterFolderRequest request;
    request.audio = m_partial->descriptor();
    request.destination = destination;
    request.metadata = narrated(metadata);
    request.fallbackTitle = StripExtension(FileNameOfPath(outcome.book));
    request.chapters = audio.chapters;
    request.timedText = m_host.jobSettings().timedText;
    request.lines = audio.lines;
    request.maxSeconds = m_host.jobSettings().maxMinutes * 60.0;
    request.workStem = m_partial->workStem();
    request.pauses = pausesToCutAt(audio);
    // Half the pause before a chapter opens its file; the rest closes the one before.
    request.lead = std::min(1.0, m_host.jobSettings().script.chapterPause / 2);
    // Two books of one run with one title and author each get a folder, also on
    // a drive that does not tell capitals from small letters.
    const QString name = ChapterFolderName(request.metadata, request.fallbackTitle);
    request.folderName = name;
    const auto taken = [&](const QString &folderName) {
        const QString path = QDir(destination).filePath(folderName);
        return std::any_of(m_written.begin(), m_written.end(), [&](const QString &written) {
            return written.compare(path, Qt::CaseInsensitive) == 0;
        });
    };
    for (int n = 2; taken(request.folderName); ++n)
        request.folderName = name + QStringLiteral(" (%1)").arg(n);
    const Result<QString> folder = WriteChapterFolder(BookOutputFormat(), request);
    if (!folder)
        return Failed(folder.reason());
    m_partial->discard();
    outcome.mp3 = folder.value();
    outcome.reason.clear(); // no MP3 took another name
    m_written.insert(outcome.mp3);
    return outcome;
}

Result<BookOutcome> ConversionRun::writePartFiles(BookOutcome outcome, const BookMetadata &metadata,
                                                  const BookAudio &audio, const QString &destination,
                                                  int maxMinutes)
{
    const ScriptOptions &script = m_host.jobSettings().script;
    // Parts open in the pause before a chapter, as chapter files do, or end in
    // the pause after a paragraph, where stretches of speech join.
    QList<double> chapterStarts;
    for (const BookChapter &chapter : audio.chapters)
        chapterStarts << chapter.seconds - std::min(1.0, script.chapterPause / 2);
    PartFilesRequest request;
    request.audio = m_partial->descriptor();
    request.destination = destination;
    request.stem = StripExtension(FileNameOfPath(outcome.mp3));
    request.metadata = narrated(metadata);
    request.fallbackTitle = StripExtension(FileNameOfPath(outcome.book));
    request.chapters = audio.chapters;
    request.workStem = m_partial->workStem();
    request.cuts = CapCuts(audio.seconds, maxMinutes * 60.0, chapterStarts, pausesToCutAt(audio));
    request.timedText = m_host.jobSettings().timedText;
    request.lines = audio.lines;
    if (request.cuts.isEmpty())
        return Failed(QStringLiteral("no pause to cut it at"));
    const Result<QStringList> parts = WritePartFiles(BookOutputFormat(), request);
    if (!parts)
        return parts.problem();
    m_partial->discard();
    for (const QString &part : parts.value())
        m_written.insert(part);
    outcome.mp3 = parts.value().first();
    outcome.reason = QStringLiteral("in %1 parts, each under %2 minutes where a chapter or pause allows: ")
                         .arg(parts.value().size())
                         .arg(maxMinutes) +
                     QStringList(parts.value())
                         .replaceInStrings(QRegularExpression(QStringLiteral("^.*/")), QString())
                         .join(QStringLiteral(", "));
    return outcome;
}

RunSummary ConversionRun::run()
{
    RunSummary summary;
    ErrorTrap trap(*this, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton1_Click")),
                   ReportForm::Short);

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
        missingTool = MissingToolMessage(m_appFolder);
        if (missingTool.isEmpty() && !m_folder.make(m_workFolder))
            missingTool = QStringLiteral("Software cannot make its working folder inside ") + m_workFolder +
                          QStringLiteral(", so no book can be converted.");
        if (!missingTool.isEmpty())
            m_host.inform(missingTool);
    });
    if (!missingTool.isEmpty() || m_folder.path().isEmpty())
        return summary;

    summary.started = true;
    trap.step(108, [&] { m_host.setBusy(true); });
    // The user's own words, read once for the run; lines that cannot be used are
    // said once, with their numbers.
    trap.step(110, [&] {
        QString unused;
        m_pronunciations = Pronunciations::readForRun(m_host.jobSettings().pronunciations, &unused);
        if (!unused.isEmpty())
            m_host.inform(unused);
    });
    trap.step(112, [&] { CopyConverters(m_appFolder, m_folder.path()); });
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
        if (outcome.mp3.isEmpty()) {
            if (outcome.reason.endsWith(QLatin1Char('.'))) // a sentence from the engine
                outcome.reason.chop(1);
            outcome.reason += kNoMp3;
        }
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
    trap.step(116, [&] { m_folder.remove(); });
    trap.step(118, [&] {
        m_host.setBusy(false);
        m_host.setProgressValue(0);
        m_host.setProgressCaption(QStringLiteral("Progress Bar"));
    });
    trap.step(120, [&] { m_host.runFinished(summary); });
    return summary;
}
