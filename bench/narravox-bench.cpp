// SPDX-License-Identifier: GPL-3.0-or-later
// Converts one long book with the real conversion run, through a host that times
// each stage from the run's own events, then times the raw tools (espeak-ng to
// one WAV, then lame -b 128 -h) on the same text for comparison.
//
//   narravox-bench [--words N] [--voice NAME] [BOOK]
//
// Without BOOK it writes a book of about N words (default 100,000) from the
// sample texts with the project's MOBI writer.
#include "core/base/workfolder.h"
#include "core/convert/audio/bitrate.h"
#include "core/convert/audio/loudness.h"
#include "core/convert/run/conversionrun.h"
#include "core/convert/speech/speechengines.h"
#include "core/convert/text/bookscript.h"
#include "mobiwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

struct Stage
{
    const char *name;
    double wall = 0;
    double cpu = 0;
};

// Adds the wall and CPU time of one piece of work to a stage.
template <class Work> void timed(Stage &stage, Work &&work)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = cpuSeconds();
    work();
    stage.wall += clock.nsecsElapsed() / 1e9;
    stage.cpu += cpuSeconds() - cpu;
}

// The resident memory of a process, from /proc.
qint64 residentKb(const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// This process's resident memory and its children's (speech processes, lame).
qint64 residentKbWithChildren()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    qint64 total = residentKb(self);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!pid.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...: the name may hold blanks, so count after it.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) == self.toLatin1())
            total += residentKb(pid);
    }
    return total;
}

// Drives the run like narravox-convert does and times every stage from the run's
// own events. Keeps a copy of the extracted text for the raw tools, and the length
// of every WAV piece before the encoder removes it.

// The raw tools get the words alone: a pause line would be read out as a number.
void copyWithoutPauses(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QString &line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
        if (PauseOfLine(line) < 0)
            out.write(line.toUtf8() + '\n');
    }
}

// The text preparation stage alone: the spoken script read from the converter's
// HTML, in seconds; negative when the book cannot be converted.
double preparationSeconds(const QString &book, const QString &folder)
{
    QProcess converter;
    converter.start(QStringLiteral(NARRAVOX_APP_DIR "/mobi2html"), {book, folder});
    converter.waitForFinished(-1);
    const QString html =
        folder + QLatin1Char('/') + QFileInfo(book).completeBaseName() + QStringLiteral(".html");
    QElapsedTimer clock;
    clock.start();
    const Result<BookScript> script = ReadBookScript(html, {});
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (script)
        (void)script->speechText();
    return script ? seconds : -1;
}

class TimingHost : public RunHost
{
public:
    TimingHost(QString book, QString textCopy)
        : m_book(std::move(book))
        , m_textCopy(std::move(textCopy))
    {
    }

    void setRun(const ConversionRun *run) { m_run = run; }

    void reportError(const ErrorReport &report) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(report.text()));
    }
    void inform(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    // Samples the run folder's size a few times a second: the disk the run uses.
    void pumpEvents() override
    {
        if (m_diskClock.isValid() && m_diskClock.elapsed() < 200)
            return;
        m_diskClock.start();
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(m_run ? m_run->folder() : QString()).entryInfoList(QDir::Files))
            bytes += file.size();
        peakDiskBytes = std::max(peakDiskBytes, bytes);
        if (++m_samples % 4 == 0) // reading every process's status costs more
            peakTotalKb = std::max(peakTotalKb, residentKbWithChildren());
    }
    void setProgressCaption(const QString &) override {}
    void setProgressValue(int) override {}
    void setBusy(bool) override {}
    void pieceStarted(int, int pieceCount) override { pieces = pieceCount; }
    void stageStarted(RunStage stage) override
    {
        m_clock.start();
        m_cpuAtStart = cpuSeconds();
        m_current = &stages[int(stage)];
    }
    void stageFinished(RunStage stage) override
    {
        m_current->wall += m_clock.nsecsElapsed() / 1e9;
        m_current->cpu += cpuSeconds() - m_cpuAtStart;
        const QString folder = m_run ? m_run->folder() : QString();
        if (stage == RunStage::Extraction)
            copyWithoutPauses(folder + QStringLiteral("/output.txt"), m_textCopy);
    }
    int listCount() override { return 1; }
    QString listEntry(int) override { return m_book; }
    JobSettings jobSettings() override
    {
        JobSettings settings;
        settings.speech = voice;
        settings.bitRateText = QStringLiteral("128 kbps");
        settings.outputFolder = QFileInfo(m_textCopy).absolutePath();
        settings.timedText = timedText;
        return settings;
    }

    SpeechChoice voice; // the default voice, at full volume and normal rate
    TimedTextFormat timedText = TimedTextFormat::None;
    Stage stages[5] = {{"extraction"}, {"chunking"}, {"speech"}, {"encoding"}, {"joining"}};
    int pieces = 0;
    qint64 peakDiskBytes = 0;
    qint64 peakTotalKb = 0; // this process and its children together, sampled

private:
    QString m_book;
    QString m_textCopy;
    const ConversionRun *m_run = nullptr;
    QElapsedTimer m_clock;
    QElapsedTimer m_diskClock;
    double m_cpuAtStart = 0;
    Stage *m_current = nullptr;
    int m_samples = 0;
};

double wavSeconds(const QString &wav)
{
    return (QFileInfo(wav).size() - 44) / double(kSpeechSampleRate * 2);
}

QString writeLongBook(const QString &folder, int words)
{
    QString text;
    int count = 0;
    const QString samples = QStringLiteral(NARRAVOX_SOURCE_DIR "/tools/mobiwriter/samples/");
    QStringList parts;
    for (const char *name : {"the-lighthouse-cat.txt", "the-winter-market.txt"}) {
        QFile file(samples + QLatin1String(name));
        file.open(QIODevice::ReadOnly);
        parts << QString::fromUtf8(file.readAll()).section(QLatin1Char('\n'), 2);
    }
    int chapter = 0;
    while (count < words) {
        for (const QString &part : std::as_const(parts)) {
            text += QStringLiteral("\n# Part %1\n\n").arg(++chapter) + part;
            count += int(part.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
        }
    }
    MobiWriter::Book book =
        MobiWriter::fromSampleText(QStringLiteral("A Long Book\nNarravox Benchmark\n") + text);
    const QString path = folder + QStringLiteral("/a-long-book.mobi");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(MobiWriter::build(book));
    std::printf("book: %s, about %d words (generated from the sample texts)\n", qPrintable(path), count);
    return path;
}

// What a user's shell script would run on one part of the text for the voice:
// eSpeak NG to a WAV; or Flite to a WAV, resampled by sox to the rate Narravox
// encodes; then lame.
QString rawChain(const QByteArray &voice)
{
    if (voice.startsWith("flite/cmu_us_"))
        return QStringLiteral(
                   "flite -voice %1 -f \"$1\" -o \"$2.flite.wav\" && sox \"$2.flite.wav\" -r 22050 "
                   "\"$2\" && rm \"$2.flite.wav\" && exec lame --quiet -b 128 -h \"$2\" \"$3\"")
            .arg(QString::fromLatin1(voice.mid(13)));
    return QStringLiteral("espeak-ng -f \"$1\" -w \"$2\" && exec lame --quiet -b 128 -h \"$2\" \"$3\"");
}

// The raw tools on parts of the text, all parts at once, as a user's shell
// script would run them.
void runRawTools(const QStringList &parts, const QString &folder, const QString &chainCommand, Stage &stage)
{
    timed(stage, [&] {
        std::vector<std::unique_ptr<QProcess>> chains;
        for (int i = 0; i < parts.size(); ++i) {
            auto chain = std::make_unique<QProcess>();
            chain->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            chain->setStandardOutputFile(QProcess::nullDevice());
            const QString wav = folder + QStringLiteral("/raw%1.wav").arg(i);
            chain->start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), chainCommand, QStringLiteral("sh"), parts[i], wav,
                          folder + QStringLiteral("/raw%1.mp3").arg(i)});
            chains.push_back(std::move(chain));
        }
        for (auto &chain : chains)
            chain->waitForFinished(-1);
    });
}

// The text cut into n parts of about equal size at line ends.
QStringList splitText(const QString &text, int n, const QString &folder)
{
    QFile file(text);
    file.open(QIODevice::ReadOnly);
    const QByteArray all = file.readAll();
    QStringList parts;
    qsizetype start = 0;
    for (int i = 0; i < n; ++i) {
        qsizetype end = i == n - 1 ? all.size() : all.indexOf('\n', (i + 1) * all.size() / n);
        if (end < 0)
            end = all.size();
        const QString part = folder + QStringLiteral("/part%1.txt").arg(i);
        QFile out(part);
        out.open(QIODevice::WriteOnly);
        out.write(all.mid(start, end - start));
        parts << part;
        start = end;
    }
    return parts;
}

double audioSecondsOf(const QString &folder, const QString &pattern)
{
    double seconds = 0;
    for (const QFileInfo &wav : QDir(folder).entryInfoList({pattern}, QDir::Files))
        seconds += wavSeconds(wav.filePath());
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int words = 100000;
    QString voice;
    std::optional<double> loudness = kDefaultLoudness;
    TimedTextFormat timedText = TimedTextFormat::None;
    while (args.size() >= 2 && args.first().startsWith(QStringLiteral("--"))) {
        if (args.first() == QStringLiteral("--words"))
            words = args.at(1).toInt();
        else if (args.first() == QStringLiteral("--voice"))
            voice = args.at(1);
        else if (args.first() == QStringLiteral("--loudness"))
            loudness = ParseLoudness(args.at(1)).value_or(kDefaultLoudness);
        else if (args.first() == QStringLiteral("--subtitles"))
            timedText = ParseTimedTextFormat(args.at(1)).value_or(TimedTextFormat::None);
        args = args.mid(2);
    }
    QTemporaryDir scratch;
    qputenv("TEMP", scratch.filePath(QStringLiteral("work")).toUtf8());
    QDir().mkpath(scratch.filePath(QStringLiteral("work")));
    const QString bookPath = args.isEmpty() ? writeLongBook(scratch.path(), words) : args.first();
    const QString baselineText = scratch.filePath(QStringLiteral("baseline.txt"));
    TimingHost host(bookPath, baselineText);
    if (const QFileInfo model(voice); model.suffix() == QLatin1String("onnx") && model.isFile()) {
        // A Piper voice's model by its path, as narravox-convert takes one.
        host.voice = {QFile::encodeName(model.absoluteFilePath()),
                      QStringLiteral("Piper ") + model.completeBaseName(), 100, 0};
        std::printf("voice: %s\n", qPrintable(host.voice.voiceName));
    } else if (!voice.isEmpty()) {
        const QList<VoiceInfo> voices = InstalledVoices().value();
        const int chosen = FindVoice(voices, voice, false);
        if (chosen < 0) {
            std::fprintf(stderr, "no voice \"%s\"\n", qPrintable(voice));
            return 2;
        }
        host.voice = {voices[chosen].identifier, voices[chosen].name, 100, 0};
        std::printf("voice: %s\n", qPrintable(voices[chosen].name));
    }
    // What levelling the loudness costs is the difference from a run with
    // "--loudness off".
    host.voice.loudness = loudness;
    std::printf("loudness: %s\n", qPrintable(LoudnessText(loudness)));
    // And what the timed text costs, the difference from a run without it.
    host.timedText = timedText;
    std::printf("timed text: %s\n", qPrintable(TimedTextName(timedText)));
    ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
    host.setRun(&run);

    QElapsedTimer total;
    total.start();
    const double cpuAtStart = cpuSeconds();
    const RunSummary summary = run.run();
    const double narravoxWall = total.nsecsElapsed() / 1e9;
    const double narravoxCpu = cpuSeconds() - cpuAtStart;
    if (summary.books.isEmpty() || summary.failures() > 0) {
        std::fprintf(stderr, "the conversion failed: %s\n", qPrintable(summary.message()));
        return 1;
    }
    const QString output = summary.books.first().mp3;
    const double audioSeconds = QFileInfo(output).size() * 8.0 / 128000; // constant bit rate
    const int pieces = host.pieces;

    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const long narravoxPeakKb = self.ru_maxrss;

    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const int cores = std::max(1, QThread::idealThreadCount());
    const QString rawFolder = scratch.filePath(QStringLiteral("raw"));
    const QString splitFolder = scratch.filePath(QStringLiteral("split"));
    QDir().mkpath(rawFolder);
    QDir().mkpath(splitFolder);
    Stage rawOne{"raw tools, one after the other"}, rawSplit{"raw tools, text split"};
    const QString chain = rawChain(host.voice.voice);
    runRawTools({baselineText}, rawFolder, chain, rawOne);
    const double rawAudio = audioSecondsOf(rawFolder, QStringLiteral("*.wav"));
    runRawTools(splitText(baselineText, cores, splitFolder), splitFolder, chain, rawSplit);

    std::printf("pieces: %d, audio: %.0f s (%.2f h), MP3: %.1f MB\n\n", pieces, audioSeconds,
                audioSeconds / 3600, QFileInfo(output).size() / 1e6);
    std::printf("%-12s %10s %10s\n", "stage", "wall s", "CPU s");
    for (const Stage &s : host.stages)
        std::printf("%-12s %10.3f %10.3f\n", s.name, s.wall, s.cpu);
    std::printf("%-12s %10.2f %10.2f\n", "Narravox", narravoxWall, narravoxCpu);
    std::printf("real-time factor: %.1f audio seconds per wall second\n", audioSeconds / narravoxWall);
    // A neural voice is measured by what one process makes of its core.
    std::printf("per speech process: %.1f audio seconds per CPU second\n",
                narravoxCpu > 0 ? audioSeconds / narravoxCpu : 0.0);
    std::printf("peak memory: Narravox process %.1f MB, largest child process %.1f MB, all together "
                "(sampled) %.1f MB\n\n",
                narravoxPeakKb / 1024.0, children.ru_maxrss / 1024.0, host.peakTotalKb / 1024.0);
    std::printf("peak disk use of the run's work folder: %.1f MB\n", host.peakDiskBytes / 1e6);
    const double preparation = preparationSeconds(bookPath, scratch.filePath(QStringLiteral("prepared")));
    std::printf("text preparation (the spoken script from the converter's HTML): %.3f s, %.2f%% of the "
                "conversion's wall time\n\n",
                preparation, 100 * preparation / narravoxWall);
    std::printf("raw tools on the same text, %.0f s of audio:\n  %s\n", rawAudio, qPrintable(chain));
    std::printf("%-34s %10.2f s wall %10.2f s CPU\n", rawOne.name, rawOne.wall, rawOne.cpu);
    std::printf("%-34s %10.2f s wall %10.2f s CPU (%d parts at once)\n", rawSplit.name, rawSplit.wall,
                rawSplit.cpu, cores);
    std::printf("Narravox / raw tools one after the other: %.3f wall, %.3f CPU\n", narravoxWall / rawOne.wall,
                narravoxCpu / rawOne.cpu);
    std::printf("Narravox / raw tools split across %d cores: %.3f wall, %.3f CPU\n", cores,
                narravoxWall / rawSplit.wall, narravoxCpu / rawSplit.cpu);
    // Narravox's audio also holds the pauses between paragraphs and before
    // chapters, which the raw tools do not make: per second of audio made.
    std::printf("per second of audio: Narravox %.1f ms CPU, raw tools split %.1f ms CPU (ratio %.3f); "
                "Narravox makes %.1f%% more audio\n",
                1000 * narravoxCpu / audioSeconds, 1000 * rawSplit.cpu / rawAudio,
                (narravoxCpu / audioSeconds) / (rawSplit.cpu / rawAudio),
                100 * (audioSeconds / rawAudio - 1));
    return 0;
}
