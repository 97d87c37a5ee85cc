// SPDX-License-Identifier: GPL-3.0-or-later
// narravox-speak: one speech process of a conversion. It loads the book's voice
// and speaks the stretch of text the run hands it into segments, encoded here
// as they are spoken (MP3 by the LAME library), so no WAV is written. The run
// starts a process for every stretch, one speaking per core: an engine's
// speech carries something of what it spoke before (eSpeak NG's timing does),
// so a stretch sounds the same whichever process speaks it, and the book is
// the same with any number of them. A voice file that crashes, hangs or eats
// memory while it loads or speaks takes down this process only: the run reports
// it and goes on with the next book.
//
//   narravox-speak VOICE NAME RATE VOLUME ROOM BITRATE LOUDNESS
//
// VOICE is the voice's identifier, NAME its name for messages, RATE -10..10,
// VOLUME 0..100, ROOM how many segments it may leave on disk before it waits,
// BITRATE the book's in kbps (0: the segments hold the raw samples, for speech
// that is played), LOUDNESS the speech's in LUFS or "off" for the engine's own.
// Lines on standard input, fields percent-encoded and separated by blanks:
//   stretch TEXT STEM   speak the text file into STEM-NNNN.mp3 (or .raw) segments
//   room                one segment was taken: one more may be made
// Replies on standard output, in the same form:
//   ready | failed KIND REASON        once, when the voice is loaded or not
//   segment FILE SAMPLES              a finished segment of the current stretch
//   at POSITION SECONDS               how far the current stretch has come
//   chapter SECONDS TITLE             a chapter start within it,
//   line START END TEXT               a sentence and when it is heard,
//   unvoiced COUNT                    sounds of it the voice had none for, before:
//   done SECONDS | failed KIND REASON the stretch's end (KIND: voice, other)
// Anything the engines print goes to standard error. End of input ends it.
#include "core/convert/audio/loudness.h"
#include "core/convert/audio/outputformats.h"
#include "core/convert/audio/speechsegments.h"
#include "core/convert/speech/piperengine.h"
#include "core/convert/speech/savetowav.h"
#include "core/convert/speech/speechengines.h"
#include "core/convert/speech/speechworkers.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Far above any voice a user installs (the largest Flite voices take tens of
// megabytes); a damaged file that asks for more fails to load instead of
// taking the machine's memory.
constexpr rlim_t kMemoryLimit = rlim_t(1) << 30;
// A Piper voice's model (up to kLargestPiperModel) is read whole, and ONNX
// Runtime takes several times its size while it runs, with its library and
// thread stacks beside: a real high-quality voice peaks at a few hundred MB.
constexpr rlim_t kPiperMemoryLimit = rlim_t(3) << 30;

int g_replies = -1;

void reply(const QByteArrayList &fields)
{
    const QByteArray line = SpeechLine(fields);
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t n = ::write(g_replies, line.constData() + written, std::size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(3); // the run is gone
        written += n;
    }
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 6);
}

// Lines from the run. While speech goes on only "room" is acted on; the next
// stretch waits its turn.
class Commands
{
public:
    // The next line, waiting up to `milliseconds` (-1: for ever); nullopt when
    // none came, and at the end of input, after which ended() is true.
    std::optional<QByteArrayList> next(int milliseconds)
    {
        if (!m_kept.empty()) {
            QByteArrayList fields = m_kept.front();
            m_kept.pop_front();
            return fields;
        }
        return read(milliseconds);
    }
    // The "room" lines that came, without waiting; the rest are kept for next().
    int rooms()
    {
        int count = 0;
        while (std::optional<QByteArrayList> fields = read(0)) {
            if (fields->value(0) == "room")
                ++count;
            else
                m_kept.push_back(*fields);
        }
        return count;
    }
    bool ended() const { return m_ended; }

private:
    std::optional<QByteArrayList> read(int milliseconds)
    {
        for (;;) {
            if (std::optional<QByteArrayList> fields = TakeSpeechLine(m_buffer))
                return fields;
            if (m_ended)
                return std::nullopt;
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&input, 1, milliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ended = true;
                continue;
            }
            m_buffer.append(chunk, n);
        }
    }

    QByteArray m_buffer;
    std::deque<QByteArrayList> m_kept;
    bool m_ended = false;
};

// How a stretch's speech reaches the run: its segments as they are finished,
// its progress a few times a second; the run's "room" frees a segment's place.
class WorkerContext : public StageContext
{
public:
    WorkerContext(Commands &commands, SegmentQueue &queue)
        : m_commands(commands)
        , m_queue(queue)
    {
        m_sinceProgress.start();
    }
    void reportError(const ErrorReport &report) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(report.text()));
    }
    void pump() override
    {
        while (std::optional<Segment> segment = m_queue.take())
            reply({"segment", QFile::encodeName(segment->file), QByteArray::number(segment->samples)});
        for (int room = m_commands.rooms(); room > 0; --room)
            m_queue.release();
        if (m_commands.ended())
            m_queue.stop(); // the run is gone or stopped: speech ends
    }
    bool cancelled() override { return m_commands.ended(); }
    void speechProgress(qint64 textPosition, double seconds) override
    {
        if (m_sinceProgress.elapsed() < 200)
            return;
        m_sinceProgress.restart();
        reply({"at", QByteArray::number(textPosition), number(seconds)});
    }

private:
    Commands &m_commands;
    SegmentQueue &m_queue;
    QElapsedTimer m_sinceProgress;
};

QByteArray kindOf(const Problem &problem)
{
    return problem.kind == FailureKind::VoiceUnusable ? "voice" : "other";
}

} // namespace

int main(int argc, char *argv[])
{
    std::signal(SIGXFSZ, SIG_IGN); // a file-size limit is a reason, not the end
    std::signal(SIGPIPE, SIG_IGN);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // no speech outlives its run
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer reserves terabytes of address space for itself, so the
    // checked build is bounded by its own RSS limit instead.)
    // The voice is the first argument; a Piper voice gets the larger bound.
    const bool piper = argc > 1 && IsPiperVoice(QByteArray(argv[1]));
    const rlimit memory{piper ? kPiperMemoryLimit : kMemoryLimit, piper ? kPiperMemoryLimit : kMemoryLimit};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    // The replies get a descriptor of their own; what the engines print goes
    // where standard error goes.
    g_replies = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::optional<std::optional<double>> loudness = ParseLoudness(args.value(7));
    if (args.size() != 8 || g_replies < 0 || !loudness) {
        std::fprintf(stderr, "usage: narravox-speak VOICE NAME RATE VOLUME ROOM BITRATE LOUDNESS\n");
        return 2;
    }
    SpeechChoice choice;
    choice.voice = args[1].toUtf8();
    choice.voiceName = args[2];
    choice.rate = std::clamp(args[3].toInt(), -10, 10);
    choice.volume = std::clamp(args[4].toInt(), 0, 100);
    choice.loudness = *loudness;
    const int room = std::max(1, args[5].toInt());
    // The speech is encoded here, as it is made: the run only joins the pieces.
    const SegmentEncoding encoding = BookSegmentEncoding(std::max(0, args[6].toInt()));

    // The voice is loaded before the first stretch, so a voice that cannot be
    // loaded is told apart from one that fails while it speaks.
    Result<SpeechVoice> voice = SpeechVoice::create();
    if (!voice) {
        reply({"failed", kindOf(voice.problem()), voice.reason().toUtf8()});
        return 1;
    }
    voice->selectVoice(choice.voice, choice.voiceName);
    if (const Result<void> loaded = voice->load(); !loaded) {
        reply({"failed", kindOf(loaded.problem()), loaded.reason().toUtf8()});
        return 1;
    }
    reply({"ready"});

    Commands commands;
    // One count of the segments on disk for the process's life: those of the
    // last stretch may still wait for their encoder when the next one starts.
    SegmentQueue queue(room);
    WorkerContext context(commands, queue);
    while (std::optional<QByteArrayList> command = commands.next(-1)) {
        if (command->value(0) == "room")
            queue.release();
        if (command->value(0) != "stretch" || command->size() != 3)
            continue;
        const QString text = QFile::decodeName(command->at(1));
        const QString stem = QFile::decodeName(command->at(2));
        Result<SpokenPiece> spoken = SpokenPiece();
        {
            SegmentWriter segments(stem, 0, queue, encoding, true);
            spoken = SaveToWAV(text, choice, context, segments);
        }
        context.pump(); // the last segment
        if (!spoken) {
            reply({"failed", kindOf(spoken.problem()), spoken.reason().toUtf8()});
            continue;
        }
        for (const auto &chapter : spoken->chapters)
            reply({"chapter", number(chapter.second), chapter.first.toUtf8()});
        for (const TimedLine &line : spoken->lines)
            reply({"line", number(line.start), number(line.end), line.text.toUtf8()});
        if (spoken->unvoiced > 0)
            reply({"unvoiced", QByteArray::number(spoken->unvoiced)});
        reply({"done", number(spoken->seconds)});
    }
    return 0;
}
