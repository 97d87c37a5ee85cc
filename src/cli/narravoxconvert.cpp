// SPDX-License-Identifier: GPL-3.0-or-later
// narravox-convert: the same conversion as the window's Start button, without a
// window, for many books, scripts and servers. It reads the choices the window
// stored; options override them for one call and are never stored.
#include "core/base/apptitle.h"
#include "core/base/pathutils.h"
#include "core/base/stopsignal.h"
#include "core/base/workfolder.h"
#include "core/convert/audio/booktags.h"
#include "core/convert/audio/loudness.h"
#include "core/convert/contract/book.h"
#include "core/convert/run/bookvoice.h"
#include "core/convert/run/conversionrun.h"
#include "core/convert/run/outputname.h"
#include "core/convert/speech/piperengine.h"
#include "core/convert/speech/speechengines.h"
#include "core/convert/text/pronunciations.h"
#include "core/convert/text/returndocumentstring.h"
#include "core/filelist/folderscan.h"
#include "core/jobsettings/jobsettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// A stop signal overrides these in convertBooks, which returns 128 plus the signal number instead.
constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitBadArguments = 2;

// The bit-rate numbers the drop-down offers: "320", "256", ...
QStringList bitRateNumbers()
{
    // section(' ', 0, 0) keeps what comes before the first blank, so "128 kbps" gives "128"; an
    // item with no blank is kept whole.
    QStringList numbers;
    for (const QString &item : BitRateItems())
        numbers << item.section(QLatin1Char(' '), 0, 0);
    return numbers;
}

void printErr(const QString &text)
{
    // Written in the local 8-bit encoding and flushed at each call, so a progress line that ends
    // in "\r" shows at once.
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString plain(QString text)
{
    // "\r\n" is replaced first so it becomes a single "\n"; only then does a lone "\r" become
    // "\n". Example: "a\r\nb\rc" gives "a\nb\nc".
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Messages and error reports go to standard error; progress too, with a moving
// percentage only when standard error is a terminal.
class CliRunHost : public RunHost
{
public:
    // isatty is read once, here; for the whole run m_terminal decides whether bookProgress draws
    // the moving line.
    CliRunHost(const QStringList &books, const JobSettings &settings)
        : m_books(books)
        , m_settings(settings)
        , m_terminal(isatty(STDERR_FILENO))
    {
    }

    // The reason alone: the window's report form (its step and the address to
    // write to) means nothing on a terminal.
    void reportError(const ErrorReport &report) override
    {
        printErr(plain(report.description) + QLatin1Char('\n'));
    }
    void inform(const QString &text) override { printErr(plain(text) + QLatin1Char('\n')); }
    void pumpEvents() override { QCoreApplication::processEvents(); }
    void setProgressCaption(const QString &caption) override
    {
        (void)caption; // the window's counter; a terminal shows one line a book
    }
    void bookStarted(int position, const QString &book) override
    {
        // Closes any progress line still open from the previous book before the next heading.
        endLine();
        // Positions count from 1: the third of five books prints "[3/5] " and the book's file
        // name.
        printErr(QStringLiteral("[%1/%2] %3\n").arg(position).arg(m_books.size()).arg(FileNameOfPath(book)));
    }
    void bookResumed(double done) override
    {
        printErr(QStringLiteral("  resumed at %1%\n").arg(ResumedPercent(done)));
    }
    void setProgressValue(int) override {}
    void setBusy(bool) override {}
    // Polled by the run; any nonzero StopSignal asks it to stop.
    bool cancelRequested() override { return StopSignal() != 0; }
    // On a terminal: how far the book is and, once the speech has a pace, the
    // time left.
    void bookProgress(double done, double secondsLeft) override
    {
        if (!m_terminal)
            return;
        // Rounded to whole seconds. From 60 up it is shown as minutes and zero-padded seconds, so
        // 125.4 gives "2 min 05 s" and 42.6 gives "43 s".
        const int left = int(std::lround(secondsLeft));
        // The leading "\r" and the trailing blanks let each update overwrite the last one in
        // place; int(100 * done) is right-aligned in three columns, so 0.075 shows as "  7%".
        printErr(
            QStringLiteral("\r  %1%  about %2 left   ")
                .arg(int(100 * done), 3)
                .arg(
                    left >= 60
                        ? QStringLiteral("%1 min %2 s").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'))
                        : QStringLiteral("%1 s").arg(left)));
        // The cursor now sits on an unfinished line, which endLine must close before anything else
        // is printed.
        m_midLine = true;
    }
    int listCount() override { return int(m_books.size()); }
    // The run asks by 1-based position; value() gives an empty path for a position outside the
    // list.
    QString listEntry(int position) override { return m_books.value(position - 1); }
    JobSettings jobSettings() override { return m_settings; }

    void endLine()
    {
        // Overwrites the last percentage with 100% and ends the line; it does nothing when no
        // progress line was drawn, as when standard error is not a terminal.
        if (m_midLine)
            printErr(QStringLiteral("\r  100%                         \n"));
        m_midLine = false;
    }

private:
    QStringList m_books;
    JobSettings m_settings;
    bool m_terminal;
    bool m_midLine = false;
};

// Errors of a stage run for --chapters go to standard error.
class PrintingContext : public StageContext
{
public:
    void reportError(const ErrorReport &report) override
    {
        printErr(plain(report.description) + QLatin1Char('\n'));
    }
};

QString clock(double seconds)
{
    // Truncates to whole seconds and has no day field: 3725.9 gives "1:02:05" and 90000 gives
    // "25:00:00".
    const int s = int(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// One book read by the same converter and text stage as the conversion, in a
// private folder of its own that goes when it is read.
Result<ExtractedText> readBook(const QString &book, const JobSettings &settings)
{
    // The template makes a uniquely named folder inside the private work folder. QTemporaryDir
    // removes it and its contents when this function returns, after the result has been built.
    QTemporaryDir folder(WorkFolder() + QStringLiteral("/read-XXXXXX"));
    CopyConverters(QCoreApplication::applicationDirPath(), folder.path());
    PrintingContext context;
    return ReturnDocumentString(book, folder.path(), context, settings.script);
}

// Each book's spoken script, as the conversion would speak it, on standard output;
// what it leaves out, with word counts, on standard error.
int printScripts(const QStringList &books, const JobSettings &settings)
{
    bool allRead = true;
    QTextStream out(stdout);
    for (const QString &book : books) {
        const Result<ExtractedText> read = readBook(book, settings);
        // A book's path heads its block only when there are several books, and it goes to standard
        // error, so standard output holds scripts alone.
        if (books.size() > 1)
            printErr(book + QLatin1Char('\n'));
        if (!read) {
            // A book that cannot be read is reported and skipped; the rest are still printed, but
            // the exit code becomes 1.
            printErr(QStringLiteral("  ") + read.reason() + QLatin1Char('\n'));
            allRead = false;
            continue;
        }
        out << read->printed;
        out.flush();
        printErr(read->leftOut.isEmpty() ? QStringLiteral("nothing left out\n") : read->leftOut.details());
    }
    return allRead ? kExitAllConverted : kExitSomeFailed;
}

// The chapters the conversion would mark, found by the same converter and text
// layer; with their times when the book's MP3 is already where it would go.
int printChapters(const QStringList &books, const JobSettings &settings)
{
    bool allRead = true;
    QTextStream out(stdout);
    for (const QString &book : books) {
        const Result<ExtractedText> read = readBook(book, settings);
        // Unlike printScripts, the path always heads the block here, and a reading failure goes to
        // standard output, indented beneath it.
        out << book << '\n';
        if (!read) {
            out << "  " << read.reason() << '\n';
            allRead = false;
            continue;
        }
        const ExtractedText &extracted = read.value();
        // The MP3 path is worked out from the same save choices a conversion would use, so the
        // times belong to the file a conversion with these settings would write.
        const QList<BookChapter> timed =
            ReadBookChapters(OutputMp3Path(book, settings.saveToFolder, settings.outputFolder));
        if (extracted.chapters.isEmpty())
            out << "  no chapters found\n";
        for (int i = 0; i < extracted.chapters.size(); ++i) {
            out << "  " << i + 1 << '\t';
            // Times are shown only when the MP3's marked chapters match the text's count; any
            // other count leaves the time column out for every chapter.
            if (timed.size() == extracted.chapters.size())
                out << clock(timed[i].seconds) << '\t';
            out << extracted.chapters[i].title << '\n';
        }
    }
    return allRead ? kExitAllConverted : kExitSomeFailed;
}

// A folder of a scan that cannot be listed is said and the scan goes on.
class FolderScanErrors : public ErrorSink
{
public:
    void reportError(const ErrorReport &report) override
    {
        printErr(QStringLiteral("narravox-convert: ") + plain(report.description) + QLatin1Char('\n'));
    }
};

int badArguments(const QString &message)
{
    // Example: badArguments("no books given") prints that message with the program's prefix, then
    // the help hint, and returns 2.
    printErr(QStringLiteral("narravox-convert: ") + message +
             QStringLiteral("\nTry 'narravox-convert --help' for more information.\n"));
    return kExitBadArguments;
}

// The options of the command line.
struct Options
{
    // The options with a third text take a value under that name; those with two texts are flags.
    // Help texts are filled in at construction, so --jobs shows this machine's core count.
    const QCommandLineOption voice{
        QStringLiteral("voice"),
        QStringLiteral("Voice by position or name (see --list-voices), or a Piper voice's model file "
                       "(NAME.onnx, its NAME.onnx.json beside it)."),
        QStringLiteral("N|NAME")};
    const QCommandLineOption rate{QStringLiteral("rate"),
                                  QStringLiteral("Speech rate, -10 (slow) to 10 (fast)."),
                                  QStringLiteral("-10..10")};
    const QCommandLineOption volume{QStringLiteral("volume"), QStringLiteral("Volume, 0 to 100."),
                                    QStringLiteral("0..100")};
    const QCommandLineOption loudness{
        QStringLiteral("loudness"),
        QStringLiteral("Bring the speech to this loudness in LUFS, %1 to %2 (default %3), with peaks at "
                       "or under %4 dBTP; \"off\" keeps each engine's own level.")
            .arg(kLoudnessLowest)
            .arg(kLoudnessHighest)
            .arg(kDefaultLoudness)
            .arg(kTruePeakCeiling),
        QStringLiteral("LUFS|off")};
    const QCommandLineOption split{
        QStringLiteral("split"),
        QStringLiteral(
            "\"chapters\": make each book a folder \"Author - Title\" with one MP3 per chapter and a "
            "playlist; \"none\": one MP3 (the default)."),
        QStringLiteral("chapters|none")};
    const QCommandLineOption maxMinutes{
        QStringLiteral("max-minutes"),
        QStringLiteral("Make a book longer than this as parts \"Title (Part 1 of 3).mp3\", cut at chapter "
                       "starts where possible, else in a pause between paragraphs (default: never)."),
        QStringLiteral("MINUTES")};
    const QCommandLineOption subtitles{
        QStringLiteral("subtitles"),
        QStringLiteral("Write each sentence with the time it is spoken beside each MP3, as LRC (lyrics "
                       "players), SRT or VTT (subtitle players); \"none\": no such file (the default)."),
        QStringLiteral("lrc|srt|vtt|none")};
    const QCommandLineOption bitrate{
        QStringLiteral("bitrate"),
        QStringLiteral("MP3 bit rate: one of %1.").arg(bitRateNumbers().join(QStringLiteral(", "))),
        QStringLiteral("KBPS")};
    const QCommandLineOption output{QStringLiteral("output"),
                                    QStringLiteral("Write the MP3 files into this folder."),
                                    QStringLiteral("DIR")};
    const QCommandLineOption beside{QStringLiteral("beside"),
                                    QStringLiteral("Write each MP3 file beside its book.")};
    const QCommandLineOption jobs{
        QStringLiteral("jobs"),
        QStringLiteral(
            "Speech processes at once, each encoding its own speech (default: one per core, here %1).")
            .arg(std::max(1, QThread::idealThreadCount())),
        QStringLiteral("N")};
    const QCommandLineOption noResume{
        QStringLiteral("no-resume"),
        QStringLiteral("Speak each book whole: neither go on from the speech an earlier, unfinished run of "
                       "it kept, nor keep this run's.")};
    const QCommandLineOption nulls{
        QStringLiteral("null"),
        QStringLiteral("End each MP3 path on standard output with a NUL byte, for scripts.")};
    // The long name "chapters" lists chapters; it is unrelated to the value "chapters" of --split.
    const QCommandLineOption listChapters{
        QStringLiteral("chapters"),
        QStringLiteral("List each book's chapters, with their times when its MP3 is "
                       "already made, without converting.")};
    const QCommandLineOption listVoices{QStringLiteral("list-voices"),
                                        QStringLiteral("List the voices with their positions and exit.")};
    const QCommandLineOption verbose{
        QStringLiteral("verbose"), QStringLiteral("With --list-voices: also each downloaded voice's licence, "
                                                  "as its model card says it, and why a Piper model in "
                                                  "the voice folder is not offered.")};
    const QCommandLineOption printText{
        QStringLiteral("text"),
        QStringLiteral(
            "Print each book's spoken script without speaking it (a blank line between "
            "blocks, chapter starts begin with \"## \"); what is left out goes to standard error.")};
    const QCommandLineOption keepLicence{QStringLiteral("keep-licence"),
                                         QStringLiteral("Speak the distributor's licence and notices.")};
    const QCommandLineOption keepContents{QStringLiteral("keep-contents"),
                                          QStringLiteral("Speak the book's contents page and index.")};
    const QCommandLineOption keepPageNumbers{QStringLiteral("keep-page-numbers"),
                                             QStringLiteral("Speak page numbers such as \"[Pg 12]\".")};
    const QCommandLineOption keepNoteMarkers{
        QStringLiteral("keep-note-markers"),
        QStringLiteral("Speak note markers (\"[1]\", superscript numbers) in the running text.")};
    const QCommandLineOption keepCaptions{
        QStringLiteral("keep-captions"),
        QStringLiteral("Speak captions that say only \"Illustration\" or a file name.")};
    const QCommandLineOption paragraphPause{QStringLiteral("paragraph-pause"),
                                            QStringLiteral("Silence after a paragraph (default 0.5)."),
                                            QStringLiteral("SECONDS")};
    const QCommandLineOption chapterPause{QStringLiteral("chapter-pause"),
                                          QStringLiteral("Silence before a chapter (default 2)."),
                                          QStringLiteral("SECONDS")};
    const QCommandLineOption keepVoice{
        QStringLiteral("keep-voice"),
        QStringLiteral("Speak every book with the chosen voice, also a book in another language.")};
    const QCommandLineOption pronunciations{
        QStringLiteral("pronunciations"),
        QStringLiteral("The word list to use (\"written = spoken\" lines) instead of %1.")
            .arg(DefaultPronunciationsFile()),
        QStringLiteral("FILE")};

    void addTo(QCommandLineParser &parser) const
    {
        // Every option member must be listed here, or parsing refuses it as unknown and isSet on
        // it is never true.
        parser.addOptions({voice,           rate,          volume,         loudness,
                           split,           maxMinutes,    subtitles,      bitrate,
                           output,          beside,        jobs,           noResume,
                           nulls,           listChapters,  listVoices,     verbose,
                           printText,       keepLicence,   keepContents,   keepPageNumbers,
                           keepNoteMarkers, keepCaptions,  paragraphPause, chapterPause,
                           keepVoice,       pronunciations});
    }
};

// The voice asked for, else the one the window would select from the same stored
// choice (a stored choice the window would refuse gives the voice it selects on
// a first start); why not, when the voice asked for is none.
QString chooseVoice(const QCommandLineParser &parser, const Options &options, const QList<VoiceInfo> &voices,
                    JobSettings &choices)
{
    // Stays -1 when no voice is found; then choices keep the stored voice as it is.
    int chosen = -1;
    // A Piper voice's model named by its path speaks this call, from wherever it is.
    if (const QFileInfo model(parser.value(options.voice));
        parser.isSet(options.voice) && model.suffix() == QLatin1String("onnx") && model.isFile()) {
        choices.speech.voice = QFile::encodeName(model.absoluteFilePath());
        choices.speech.voiceName = QStringLiteral("Piper ") + model.completeBaseName();
        return QString();
    }
    if (parser.isSet(options.voice)) {
        chosen = FindVoice(voices, parser.value(options.voice));
        // An ambiguous name is told apart from "not found". The candidates are the voices whose
        // name matches case-insensitively, listed by identifier so the user can name one exactly.
        if (chosen == kAmbiguousVoice) {
            QStringList candidates;
            for (const VoiceInfo &voice : voices) {
                if (voice.name.compare(parser.value(options.voice), Qt::CaseInsensitive) == 0)
                    candidates << QString::fromUtf8(voice.identifier);
            }
            return QStringLiteral("more than one voice is called \"%1\"; name one by its identifier: %2")
                .arg(parser.value(options.voice), candidates.join(QStringLiteral(", ")));
        }
        // Any other negative answer means no voice matched.
        if (chosen < 0)
            return QStringLiteral("no voice \"%1\" (see --list-voices)").arg(parser.value(options.voice));
    } else if (const Result<int> stored = StoredChoices::StoredVoicePositionIn(voices)) {
        chosen = stored.value();
    } else {
        // Otherwise the last voice whose legacyPosition is 0 is taken; if none has it, chosen
        // stays -1.
        for (int i = 0; i < voices.size(); ++i)
            chosen = voices[i].legacyPosition == 0 ? i : chosen;
    }
    if (chosen >= 0) {
        choices.speech.voice = voices[chosen].identifier;
        choices.speech.voiceName = voices[chosen].name;
    }
    return QString();
}

// The options that change the stored choices for this call; why not, when one
// is bad.
QString applyOptions(const QCommandLineParser &parser, const Options &options, JobSettings &choices)
{
    // Writes the target only when the text is a whole number within low..high inclusive, so on
    // failure the stored value stays. Example: --rate 11 fails, --rate -10 sets -10.
    auto wholeNumber = [&](const QCommandLineOption &option, int low, int high, int *target) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high)
            return false;
        *target = value;
        return true;
    };
    // The options are checked in this order and the first bad one is returned at once; main then
    // stops with exit code 2.
    if (parser.isSet(options.rate) && !wholeNumber(options.rate, -10, 10, &choices.speech.rate))
        return QStringLiteral("--rate takes a whole number from -10 to 10");
    if (parser.isSet(options.split)) {
        const QString asked = parser.value(options.split);
        if (asked != QLatin1String("chapters") && asked != QLatin1String("none"))
            return QStringLiteral("--split takes \"chapters\" or \"none\"");
        choices.splitByChapter = asked == QLatin1String("chapters");
    }
    if (parser.isSet(options.subtitles)) {
        const std::optional<TimedTextFormat> asked = ParseTimedTextFormat(parser.value(options.subtitles));
        if (!asked)
            return QStringLiteral("--subtitles takes \"lrc\", \"srt\", \"vtt\" or \"none\"");
        choices.timedText = *asked;
    }
    if (parser.isSet(options.maxMinutes) &&
        !wholeNumber(options.maxMinutes, 1, StoredChoices::kLongestPartMinutes, &choices.maxMinutes))
        return QStringLiteral("--max-minutes takes minutes from 1 to %1")
            .arg(StoredChoices::kLongestPartMinutes);
    if (parser.isSet(options.loudness)) {
        // The outer optional says whether the text parsed at all; the inner value, which may
        // itself be empty, is stored as given.
        const std::optional<std::optional<double>> asked = ParseLoudness(parser.value(options.loudness));
        if (!asked)
            return QStringLiteral("--loudness takes LUFS from %1 to %2, or \"off\"")
                .arg(kLoudnessLowest)
                .arg(kLoudnessHighest);
        choices.speech.loudness = *asked;
    }
    if (parser.isSet(options.volume) && !wholeNumber(options.volume, 0, 100, &choices.speech.volume))
        return QStringLiteral("--volume takes a whole number from 0 to 100");
    // --no-resume can only turn resuming off for this call; without it the stored choice stands.
    choices.resume = choices.resume && !parser.isSet(options.noResume);
    if (parser.isSet(options.jobs) && !wholeNumber(options.jobs, 1, 256, &choices.encoders))
        return QStringLiteral("--jobs takes a whole number from 1 to 256");
    if (parser.isSet(options.bitrate)) {
        // BitRateItemFor turns the number into its drop-down item; an empty answer means no item
        // matched.
        choices.bitRateText = BitRateItemFor(parser.value(options.bitrate));
        if (choices.bitRateText.isEmpty())
            return QStringLiteral("--bitrate takes one of %1")
                .arg(bitRateNumbers().join(QStringLiteral(", ")));
    }
    ScriptOptions &script = choices.script;
    // The keep options only add: each can switch a kept part on for this call, but none can switch
    // off one the stored choices already keep.
    script.keepLicence = script.keepLicence || parser.isSet(options.keepLicence);
    script.keepContents = script.keepContents || parser.isSet(options.keepContents);
    script.keepPageNumbers = script.keepPageNumbers || parser.isSet(options.keepPageNumbers);
    script.keepNoteMarkers = script.keepNoteMarkers || parser.isSet(options.keepNoteMarkers);
    script.keepCaptions = script.keepCaptions || parser.isSet(options.keepCaptions);
    auto seconds = [&](const QCommandLineOption &option, double *target) {
        bool ok = false;
        const double value = parser.value(option).toDouble(&ok);
        // Inclusive range 0 to kLongestPause; a value such as 0.75 is accepted, and a text that is
        // no number fails through ok.
        if (!ok || !(value >= 0 && value <= StoredChoices::kLongestPause)) // NaN fails both
            return false;
        *target = value;
        return true;
    };
    if (parser.isSet(options.paragraphPause) && !seconds(options.paragraphPause, &script.paragraphPause))
        return QStringLiteral("--paragraph-pause takes seconds from 0 to 10");
    if (parser.isSet(options.chapterPause) && !seconds(options.chapterPause, &script.chapterPause))
        return QStringLiteral("--chapter-pause takes seconds from 0 to 10");
    choices.keepVoice = choices.keepVoice || parser.isSet(options.keepVoice);
    if (parser.isSet(options.pronunciations)) {
        choices.pronunciations = parser.value(options.pronunciations);
        // Only that the path is a file is checked here; its lines are read later.
        if (!QFileInfo(choices.pronunciations).isFile())
            return QStringLiteral("the word list \"%1\" is no file").arg(choices.pronunciations);
    }
    // Refused before either option is applied, though each alone is valid.
    if (parser.isSet(options.output) && parser.isSet(options.beside))
        return QStringLiteral("--output and --beside exclude each other");
    if (parser.isSet(options.output)) {
        choices.saveToFolder = true;
        choices.saveBesideBook = false;
        choices.outputFolder = parser.value(options.output);
        // The folder's state is read before outputFolder is made absolute, and a relative name
        // becomes absolute only when it is a folder, so the errors below show the text as typed.
        const QFileInfo folder(choices.outputFolder);
        // "." and other relative folders are the caller's, wherever the run works.
        if (folder.isDir())
            choices.outputFolder = folder.absoluteFilePath();
        // An existing file and a missing path get different messages; only an existing folder
        // passes both checks.
        if (folder.exists() && !folder.isDir())
            return QStringLiteral("the output folder \"%1\" is not a folder").arg(choices.outputFolder);
        if (!folder.isDir())
            return QStringLiteral("the output folder \"%1\" does not exist").arg(choices.outputFolder);
    }
    if (parser.isSet(options.beside)) {
        // --beside switches off a stored output folder for this call.
        choices.saveToFolder = false;
        choices.saveBesideBook = true;
    }
    return QString();
}

// The scripts as the run reads them: a book that declares no language is read
// in the chosen voice's; the word list's unusable lines are said first.
int printScriptsAsRead(const QStringList &books, JobSettings choices)
{
    choices.script.language = VoiceLanguage(choices.speech.voice);
    QStringList problems;
    QString unusable;
    // An empty choice means the default word list.
    const QString list =
        choices.pronunciations.isEmpty() ? DefaultPronunciationsFile() : choices.pronunciations;
    // Two kinds of complaint come back: unusable is printed as it is, and each entry of problems
    // is printed with the list's path before it.
    choices.script.pronunciations = Pronunciations::read(list, &problems, &unusable);
    if (!unusable.isEmpty())
        printErr(QStringLiteral("narravox-convert: %1\n").arg(unusable));
    for (const QString &problem : std::as_const(problems))
        printErr(QStringLiteral("narravox-convert: %1: %2\n").arg(list, problem));
    return printScripts(books, choices);
}

// The books converted as the window's Start button converts them; the MP3
// paths on standard output, the summary on standard error.
int convertBooks(const QStringList &books, const JobSettings &choices, bool nul)
{
    // The stop-signal handling is set up only for a conversion; listing chapters or printing text
    // runs without it.
    CatchStopSignals();
    CliRunHost host(books, choices);
    ConversionRun run(host, QCoreApplication::applicationDirPath(), WorkFolder());
    const RunSummary summary = run.run();
    host.endLine();
    for (const BookOutcome &book : summary.books) {
        // Books that made no MP3 are left out, so there can be fewer paths than books.
        if (!book.mp3.isEmpty()) {
            const QByteArray path = QFile::encodeName(book.mp3);
            std::fwrite(path.constData(), 1, size_t(path.size()), stdout);
            // With --null each path ends in a NUL byte, so paths that hold newlines can still be
            // told apart.
            std::fputc(nul ? '\0' : '\n', stdout);
        }
    }
    std::fflush(stdout);
    // The summary is printed only when the run started; a run that never began prints nothing here
    // and, unless stopped, exits with 1.
    if (summary.started)
        printErr(plain(summary.message()) + QLatin1Char('\n'));
    // A stop signal wins over the outcome: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    if (StopSignal() != 0)
        return 128 + StopSignal();
    // 0 needs all three: a run that started, no failures, and one outcome for every book given.
    return summary.started && summary.failures() == 0 && summary.books.size() == books.size()
               ? kExitAllConverted
               : kExitSomeFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything else loads: a file-size limit must make a write fail with a
    // reason, not end the program (sound libraries make large files as they start).
    std::signal(SIGXFSZ, SIG_IGN);
    KeepLibrariesOutOfUnsafeTemp();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("narravox-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NARRAVOX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts MOBI, EPUB and FB2 books into MP3 audio books, one MP3 per book, as the Narravox window "
        "does.\n"
        "Uses the voice, rate, volume, bit rate and output folder stored by the window unless told "
        "otherwise.\n"
        "Writes the MP3 paths on standard output, one a line (--null: each ended by a NUL byte).\n"
        "Exit codes: 0 every book converted; 1 a book failed, or nothing could be converted (a tool\n"
        "or the work folder missing; the summary on standard error says which and why); 2 bad\n"
        "arguments; 130 or 143 stopped by SIGINT or SIGTERM (children stopped, no partial files)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const Options options;
    options.addTo(parser);
    parser.addPositionalArgument(
        QStringLiteral("BOOK"),
        QStringLiteral(
            "Books to convert: MOBI (.mobi .azw3 .azw .prc), EPUB or FB2 (.fb2 .fb2.zip); a folder\n"
            "stands for the books in its whole tree; names that start with \".\" or \"~\" are left out."),
        QStringLiteral("BOOK..."));
    // parse rather than process, so a bad option comes back here and ends with code 2 through
    // badArguments, instead of the parser ending the program.
    if (!parser.parse(app.arguments()))
        return badArguments(parser.errorText());
    // Handled by hand because parse, unlike process, does not act on --help or --version.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return kExitAllConverted;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::fputs(VersionText(QStringLiteral("narravox-convert")).toLocal8Bit().constData(), stdout);
        return kExitAllConverted;
    }

    QStringList unlisted;
    // Voices are listed before anything else needs them. Failing to list them ends with 1, not 2,
    // since the arguments are not at fault; each reason in unlisted is only reported, and the
    // voices that were listed are still used.
    const Result<QList<VoiceInfo>> listed = InstalledVoices(&unlisted);
    if (!listed) {
        printErr(QStringLiteral("narravox-convert: ") + listed.reason() + QLatin1Char('\n'));
        return kExitSomeFailed;
    }
    for (const QString &reason : std::as_const(unlisted))
        printErr(QStringLiteral("narravox-convert: %1 (its voices are not listed)\n").arg(reason));
    const QList<VoiceInfo> &voices = listed.value();
    if (parser.isSet(options.listVoices)) {
        QTextStream out(stdout);
        for (int i = 0; i < voices.size(); ++i) {
            // The printed position is the index into this list, the number the --voice help refers
            // the user to.
            out << i << '\t' << voices[i].name << '\t' << QString::fromUtf8(voices[i].identifier);
            if (parser.isSet(options.verbose) && !voices[i].licence.isEmpty())
                out << "\tLicence: " << voices[i].licence;
            out << '\n';
        }
        if (parser.isSet(options.verbose)) {
            for (const QString &why : PiperVoicesNotOffered())
                printErr(QStringLiteral("narravox-convert: not offered: %1\n").arg(why));
        }
        return kExitAllConverted;
    }

    // chooseVoice runs before applyOptions; each returns an empty text when all is well, and the
    // first message it returns ends the program with 2.
    JobSettings choices = StoredChoices::readAll();
    if (const QString bad = chooseVoice(parser, options, voices, choices); !bad.isEmpty())
        return badArguments(bad);
    if (const QString bad = applyOptions(parser, options, choices); !bad.isEmpty())
        return badArguments(bad);
    QStringList books;
    for (const QString &book : parser.positionalArguments()) {
        // A folder stands for the books in its tree, found as the window's Add All finds them.
        if (const QString path = QFileInfo(book).absoluteFilePath(); FolderExists(path)) {
            FolderScanErrors errors;
            ErrorTrap trap(errors, QString());
            // Compared after the scan, so a folder with no books is reported but does not end the
            // program; only an empty book list overall does.
            const qsizetype before = books.size();
            AddFilesFromFolderTree(
                path, ReadableBookPatterns(), [&](const QString &found) { books << found; }, trap);
            if (books.size() == before)
                printErr(QStringLiteral("narravox-convert: %1: a folder with no books in it\n").arg(book));
        } else {
            // A path that is not a folder is kept as given, whether or not it exists; it is not
            // checked here.
            books << path;
        }
    }
    if (books.isEmpty())
        return badArguments(QStringLiteral("no books given"));

    // --chapters comes before --text, and both before converting; only one of the three runs.
    if (parser.isSet(options.listChapters))
        return printChapters(books, choices);
    if (parser.isSet(options.printText))
        return printScriptsAsRead(books, choices);
    return convertBooks(books, choices, parser.isSet(options.nulls));
}
