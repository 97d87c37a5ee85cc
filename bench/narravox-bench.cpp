// Converts one long book with the real conversion run, through a host that times
// each stage from the run's own events, then times the raw tools (espeak-ng to
// one WAV, then lame -b 128 -h) on the same text for comparison.
//
//   narravox-bench [--words N] [BOOK]
//
// Without BOOK it writes a book of about N words (default 100,000) from the
// sample texts with the project's MOBI writer.
#include "core/base/workfolder.h"
#include "core/convert/conversionrun.h"
#include "core/convert/speechengine.h"
#include "core/convert/wavtomp3.h"
#include "mobiwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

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

// Drives the run like narravox-convert does and times every stage from the run's
// own events. Keeps a copy of the extracted text for the raw tools, and the length
// of every WAV piece before the encoder removes it.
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
    void pumpEvents() override {}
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
            QFile::copy(folder + QStringLiteral("/output.txt"), m_textCopy);
        if (stage == RunStage::Speech) {
            for (const QFileInfo &wav : QDir(folder).entryInfoList({QStringLiteral("output*.wav")}))
                audioSeconds += (wav.size() - 44) / double(kSpeechSampleRate * 2);
        }
    }
    int listCount() override { return 1; }
    QString listEntry(int) override { return m_book; }
    JobSettings jobSettings() override
    {
        JobSettings settings;
        settings.speech = {-1, 100, 0};
        settings.bitRateText = QStringLiteral("128 kbps");
        settings.outputFolder = QFileInfo(m_textCopy).absolutePath();
        return settings;
    }

    Stage stages[5] = {{"extraction"}, {"chunking"}, {"speech"}, {"encoding"}, {"joining"}};
    int pieces = 0;
    double audioSeconds = 0;

private:
    QString m_book;
    QString m_textCopy;
    const ConversionRun *m_run = nullptr;
    QElapsedTimer m_clock;
    double m_cpuAtStart = 0;
    Stage *m_current = nullptr;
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

double runTool(const QString &program, const QStringList &arguments, Stage &stage)
{
    timed(stage, [&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        process.waitForFinished(-1);
    });
    return stage.wall;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int words = 100000;
    if (args.size() >= 2 && args.first() == QStringLiteral("--words")) {
        words = args.at(1).toInt();
        args = args.mid(2);
    }
    QTemporaryDir scratch;
    qputenv("TEMP", scratch.filePath(QStringLiteral("work")).toUtf8());
    QDir().mkpath(scratch.filePath(QStringLiteral("work")));
    const QString bookPath = args.isEmpty() ? writeLongBook(scratch.path(), words) : args.first();
    const QString baselineText = scratch.filePath(QStringLiteral("baseline.txt"));
    TimingHost host(bookPath, baselineText);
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
    const double audioSeconds = host.audioSeconds;
    const int pieces = host.pieces;

    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const long narravoxPeakKb = self.ru_maxrss;

    Stage rawSpeech{"espeak-ng"}, rawEncoding{"lame"};
    const QString rawWav = scratch.filePath(QStringLiteral("baseline.wav"));
    runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-f"), baselineText, QStringLiteral("-w"), rawWav},
            rawSpeech);
    const double rawAudio = wavSeconds(rawWav);
    runTool(LameProgram(),
            {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-h"),
             rawWav, scratch.filePath(QStringLiteral("baseline.mp3"))},
            rawEncoding);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);

    std::printf("pieces: %d, audio: %.0f s (%.2f h), MP3: %.1f MB\n\n", pieces, audioSeconds,
                audioSeconds / 3600, QFileInfo(output).size() / 1e6);
    std::printf("%-12s %10s %10s\n", "stage", "wall s", "CPU s");
    for (const Stage &s : host.stages)
        std::printf("%-12s %10.3f %10.3f\n", s.name, s.wall, s.cpu);
    std::printf("%-12s %10.2f %10.2f\n", "Narravox", narravoxWall, narravoxCpu);
    std::printf("real-time factor: %.1f audio seconds per wall second\n", audioSeconds / narravoxWall);
    std::printf("peak memory: Narravox process %.1f MB, largest child process %.1f MB\n\n",
                narravoxPeakKb / 1024.0, children.ru_maxrss / 1024.0);
    const double baseline = rawSpeech.wall + rawEncoding.wall;
    const double baselineCpu = rawSpeech.cpu + rawEncoding.cpu;
    std::printf("raw tools on the same text: espeak-ng %.2f s + lame %.2f s = %.2f s wall, %.2f s CPU (audio "
                "%.0f s)\n",
                rawSpeech.wall, rawEncoding.wall, baseline, baselineCpu, rawAudio);
    std::printf("Narravox / raw tools: %.3f wall, %.3f CPU\n", narravoxWall / baseline,
                narravoxCpu / baselineCpu);
    return 0;
}
