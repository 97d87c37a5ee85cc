// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/speechworkers.h"

#include "core/base/pathutils.h"
#include "core/base/workfolder.h"
#include "core/convert/audio/loudness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace {

// A voice loads in well under a second; one still loading after this never will.
constexpr int kLoadMilliseconds = 30000;
// Speech that makes no sound for this long while it has room to write is hung.
constexpr int kStuckMilliseconds = 60000;

} // namespace

struct SpeechWorkers::Speaker
{
    int id = 0;
    std::unique_ptr<QProcess> process;
    QByteArray replies;      // what it said, up to a line not yet whole
    QByteArray lastError;    // the last line it wrote to standard error
    bool ready = false;      // the voice is loaded
    bool used = false;       // it was given its stretch
    bool finished = false;   // ... and spoke it
    int stretch = -1;        // the stretch it speaks now
    int onDisk = 0;          // its segments not yet released
    double heard = -1;       // the seconds of speech it reported last
    QElapsedTimer sinceNews; // since it was started, loaded, or made more speech
};

SpeechWorkers::SpeechWorkers(const QString &program, const SpeechChoice &choice, int bitRate, int speakers,
                             SegmentQueue &queue, StageContext &context,
                             std::function<void(qint64, double)> spoken)
    : m_program(program)
    , m_choice(choice)
    , m_bitRate(bitRate)
    , m_queue(queue)
    , m_context(context)
    , m_spoken(std::move(spoken))
    , m_slots(std::max(1, speakers))
{
    m_queue.onRelease([this](const Segment &segment) { released(segment); });
}

SpeechWorkers::~SpeechWorkers()
{
    stop();
    m_queue.onRelease({});
}

void SpeechWorkers::add(Stretch stretch)
{
    m_stretches.append(std::move(stretch));
    m_results.append(Spoken());
    ++m_unhanded;
}

double SpeechWorkers::resumeFrom(KeptSpeech &kept)
{
    m_kept = &kept;
    qint64 taken = 0, all = 0;
    for (qsizetype i = 0; i < m_stretches.size(); ++i) {
        const Stretch &stretch = m_stretches[i];
        all += stretch.bytes;
        m_hashes << StretchHash(stretch.text);
        // A long book's kept speech takes a while to check: the window stays
        // alive, and a stop is a stop.
        m_context.pump();
        if (m_context.cancelled())
            continue;
        std::optional<KeptStretch> earlier = kept.stretch(int(i), m_hashes.last());
        if (!earlier)
            continue;
        // Under the names its speech process would give them, so the run takes
        // and removes them as it does those; the kept files stay.
        QStringList linked;
        for (const QString &segment : earlier->segments) {
            const QString name = StripExtension(stretch.text) +
                                 QStringLiteral("-%1.").arg(linked.size(), 4, 10, QLatin1Char('0')) +
                                 QFileInfo(segment).suffix();
            if (::link(QFile::encodeName(segment).constData(), QFile::encodeName(name).constData()) != 0 &&
                !QFile::copy(segment, name))
                break;
            linked << name;
        }
        if (linked.size() != earlier->segments.size()) {
            for (const QString &name : std::as_const(linked))
                QFile::remove(name);
            continue;
        }
        Spoken &result = m_results[i];
        result.done = true;
        result.seconds = earlier->seconds;
        result.chapters = earlier->chapters;
        result.lines = earlier->lines;
        result.unvoiced = earlier->unvoiced;
        result.held = linked;
        result.heldSamples = earlier->samples;
        result.heldBy = QList<int>(linked.size(), -1);
        --m_unhanded;
        taken += stretch.bytes;
        if (m_spoken)
            m_spoken(stretch.bytes, result.seconds);
    }
    return all > 0 ? double(taken) / double(all) : 0;
}

QString SpeechWorkers::voiceText() const
{
    return m_choice.voiceName.isEmpty() ? QStringLiteral("the default voice")
                                        : QStringLiteral("the voice \"%1\"").arg(m_choice.voiceName);
}

// A process loads the voice before its stretch is due: one waits ready for
// every slot, as long as stretches are left to hand out.
void SpeechWorkers::startSpares()
{
    qsizetype spares = 0;
    for (const auto &speaker : m_speakers)
        spares += speaker->process && speaker->stretch < 0 && !speaker->used ? 1 : 0;
    for (; spares < std::min<qsizetype>(m_slots, m_unhanded); ++spares) {
        auto speaker = std::make_unique<Speaker>();
        speaker->id = m_nextId++;
        speaker->process = std::make_unique<QProcess>();
        speaker->process->start(m_program, {QString::fromUtf8(m_choice.voice), m_choice.voiceName,
                                            QString::number(m_choice.rate), QString::number(m_choice.volume),
                                            QString::number(kRoomPerSpeaker), QString::number(m_bitRate),
                                            LoudnessText(m_choice.loudness)});
        m_context.childStarted(*speaker->process);
        speaker->sinceNews.start();
        m_speakers.push_back(std::move(speaker));
    }
}

void SpeechWorkers::fail(const Problem &problem)
{
    if (m_problem)
        return;
    m_problem = problem;
}

Result<void> SpeechWorkers::status() const
{
    return m_problem ? Result<void>(*m_problem) : Result<void>();
}

bool SpeechWorkers::finished() const
{
    return m_problem || m_nextToPass >= m_results.size();
}

void SpeechWorkers::service()
{
    if (m_stopped || finished())
        return;
    for (const auto &speaker : m_speakers) {
        if (speaker->process)
            read(*speaker);
    }
    // Processes whose stretch is spoken leave, once their segments are released.
    std::erase_if(m_speakers, [](const auto &speaker) { return !speaker->process && speaker->onDisk <= 0; });
    handOut();
    startSpares();
    passOn();
    reportProgress();
}

void SpeechWorkers::wait(int milliseconds)
{
    for (const auto &speaker : m_speakers) {
        if (speaker->process && speaker->stretch >= 0) {
            speaker->process->waitForReadyRead(milliseconds);
            return;
        }
    }
    // Nothing speaks (voices loading, or speech waiting for the encoders).
    QThread::msleep(milliseconds);
}

void SpeechWorkers::read(Speaker &speaker)
{
    QProcess &process = *speaker.process;
    if (process.state() != QProcess::NotRunning)
        process.waitForReadyRead(0); // takes in what waits in its pipes
    speaker.replies += process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError().trimmed();
    if (!errors.isEmpty())
        speaker.lastError = errors.mid(errors.lastIndexOf('\n') + 1);
    while (const std::optional<QByteArrayList> fields = TakeSpeechLine(speaker.replies))
        handle(speaker, *fields);
    if (process.state() == QProcess::NotRunning && speaker.finished) {
        m_context.childFinished(process);
        speaker.process.reset();
    } else if (process.state() == QProcess::NotRunning)
        ended(speaker);
    else if (!speaker.ready && speaker.sinceNews.elapsed() > kLoadMilliseconds)
        ended(speaker);
    else if (speaker.stretch >= 0 && speaker.onDisk < kRoomPerSpeaker &&
             speaker.sinceNews.elapsed() > kStuckMilliseconds)
        ended(speaker);
}

void SpeechWorkers::handle(Speaker &speaker, const QByteArrayList &reply)
{
    const QByteArray &what = reply.value(0);
    const int stretch = speaker.stretch;
    if (what == "ready") {
        speaker.ready = true;
        speaker.sinceNews.restart();
    } else if (what == "failed") {
        const FailureKind kind =
            reply.value(1) == "voice" ? FailureKind::VoiceUnusable : FailureKind::General;
        fail(Failed(QString::fromUtf8(reply.value(2)), kind));
        speaker.stretch = -1;
    } else if (stretch < 0) {
        return; // nothing else comes without a stretch
    } else if (what == "segment") {
        ++speaker.onDisk;
        speaker.sinceNews.restart();
        const QString file = QFile::decodeName(reply.value(1));
        const qint64 samples = std::max<qint64>(0, reply.value(2).toLongLong());
        m_results[stretch].held.append(file);
        m_results[stretch].heldSamples.append(samples);
        m_results[stretch].heldBy.append(speaker.id);
        // Kept before the run joins (and removes) it.
        if (m_kept)
            m_kept->keepSegment(stretch, file, samples);
    } else if (what == "at") {
        const double seconds = reply.value(2).toDouble();
        if (seconds > speaker.heard)
            speaker.sinceNews.restart();
        speaker.heard = seconds;
        m_results[stretch].position = reply.value(1).toLongLong();
        m_results[stretch].secondsSoFar = seconds;
    } else if (what == "line" && reply.size() == 4) {
        m_results[stretch].lines.append(
            {reply.value(1).toDouble(), reply.value(2).toDouble(), QString::fromUtf8(reply.value(3))});
    } else if (what == "unvoiced") {
        m_results[stretch].unvoiced = std::max(0, reply.value(1).toInt());
    } else if (what == "chapter") {
        m_results[stretch].chapters.append({QString::fromUtf8(reply.value(2)), reply.value(1).toDouble()});
    } else if (what == "done") {
        Spoken &result = m_results[stretch];
        result.done = true;
        result.seconds = reply.value(1).toDouble();
        if (m_kept)
            m_kept->keepStretch(stretch, m_hashes.value(stretch),
                                {{}, {}, result.seconds, result.chapters, result.lines, result.unvoiced});
        if (m_spoken)
            m_spoken(m_stretches[stretch].bytes, result.seconds);
        speaker.stretch = -1;
        speaker.finished = true;
        // Its work is done: the end of its input ends it.
        speaker.process->closeWriteChannel();
    }
}

// A process that ended or stopped answering: the voice it was loading or
// speaking is what failed, in words that say which.
void SpeechWorkers::ended(Speaker &speaker)
{
    QProcess &process = *speaker.process;
    const bool running = process.state() != QProcess::NotRunning;
    if (running) {
        process.kill();
        process.waitForFinished(5000);
    }
    m_context.childFinished(process);
    QString how;
    if (running)
        how = QStringLiteral("did not answer for %1 s")
                  .arg((speaker.ready ? kStuckMilliseconds : kLoadMilliseconds) / 1000);
    else if (process.error() == QProcess::FailedToStart)
        how = QStringLiteral("could not be started (%1: %2)").arg(m_program, process.errorString());
    else if (process.exitStatus() == QProcess::CrashExit)
        how = process.exitCode() == SIGKILL || process.exitCode() == SIGTERM || process.exitCode() == SIGINT
                  ? QStringLiteral("was killed")
                  : QStringLiteral("crashed (signal %1)").arg(process.exitCode());
    else
        how = QStringLiteral("ended with exit code %1").arg(process.exitCode());
    if (!speaker.lastError.isEmpty() && process.error() != QProcess::FailedToStart)
        how += QStringLiteral(": ") + QString::fromLocal8Bit(speaker.lastError);
    // How Flite fell over a user's voice file (a crash, a message from deep
    // inside it) tells the user nothing they can act on; that the file is
    // damaged does, in the words the engine uses when it refuses one.
    // A process that could not start, or was killed from outside, says
    // nothing of the file.
    const bool killed =
        process.exitStatus() == QProcess::CrashExit &&
        (process.exitCode() == SIGKILL || process.exitCode() == SIGTERM || process.exitCode() == SIGINT);
    const bool fellOver = running || (process.error() != QProcess::FailedToStart && !killed);
    if (!speaker.ready && fellOver && m_choice.voice.endsWith(".flitevox"))
        fail(Failed(
            QStringLiteral("The voice \"%1\" cannot be used: its file is damaged.").arg(m_choice.voiceName),
            FailureKind::VoiceUnusable));
    else if (!speaker.ready)
        fail(Failed(voiceText() + QStringLiteral(" could not be loaded: its speech process ") + how));
    else if (!m_context.cancelled())
        fail(Failed(voiceText() + QStringLiteral(" stopped speaking: its speech process ") + how));
    speaker.process.reset();
    speaker.stretch = -1;
}

void SpeechWorkers::handOut()
{
    int speaking = 0;
    for (const auto &speaker : m_speakers)
        speaking += speaker->stretch >= 0 ? 1 : 0;
    for (const auto &speaker : m_speakers) {
        // Stretches an earlier run kept are not spoken again.
        while (m_nextToHand < m_stretches.size() && m_results[m_nextToHand].done)
            ++m_nextToHand;
        if (m_problem || m_nextToHand >= m_stretches.size() || speaking >= m_slots ||
            m_nextToHand > m_nextToPass + m_slots)
            return;
        if (!speaker->process || !speaker->ready || speaker->stretch >= 0 || speaker->used)
            continue;
        const QString text = m_stretches[m_nextToHand].text;
        speaker->process->write(
            SpeechLine({"stretch", QFile::encodeName(text), QFile::encodeName(StripExtension(text))}));
        speaker->process->waitForBytesWritten(1000);
        speaker->stretch = m_nextToHand++;
        --m_unhanded;
        speaker->used = true;
        speaker->sinceNews.restart();
        ++speaking;
    }
}

// Segments go to the queue in the order of the text: a stretch's, once every
// stretch before it is wholly there; and only as the queue has room, so speech
// that outpaces the encoders waits, held, in its processes' room.
void SpeechWorkers::passOn()
{
    while (!m_problem && m_nextToPass < m_results.size()) {
        Spoken &result = m_results[m_nextToPass];
        while (!result.held.isEmpty() && m_queue.hasRoom()) {
            const Segment segment{m_nextSegment++, result.held.takeFirst(), result.heldSamples.takeFirst(),
                                  result.heldBy.takeFirst()};
            if (!m_queue.push(segment, false)) {
                QFile::remove(segment.file);
                released(segment);
            }
        }
        if (!result.held.isEmpty() || !result.done)
            return;
        ++m_nextToPass;
    }
}

void SpeechWorkers::released(const Segment &segment)
{
    for (const auto &speaker : m_speakers) {
        if (speaker->id == segment.speaker) {
            --speaker->onDisk;
            if (speaker->process && !speaker->finished) {
                speaker->process->write(SpeechLine({"room"}));
                speaker->process->waitForBytesWritten(1000);
            }
        }
    }
}

void SpeechWorkers::reportProgress()
{
    qint64 position = 0;
    double seconds = 0;
    for (const auto &speaker : m_speakers) {
        if (speaker->stretch >= 0) {
            position += m_results[speaker->stretch].position;
            seconds += m_results[speaker->stretch].secondsSoFar;
        }
    }
    m_context.speechProgress(position, seconds);
}

double SpeechWorkers::seconds() const
{
    double total = 0;
    for (const Spoken &result : m_results)
        total += result.seconds;
    return total;
}

QList<QPair<QString, double>> SpeechWorkers::chapters() const
{
    QList<QPair<QString, double>> all;
    double before = 0;
    for (const Spoken &result : m_results) {
        for (const auto &chapter : result.chapters)
            all.append({chapter.first, before + chapter.second});
        before += result.seconds;
    }
    return all;
}

QList<TimedLine> SpeechWorkers::lines() const
{
    QList<TimedLine> all;
    double before = 0;
    for (const Spoken &result : m_results) {
        for (const TimedLine &line : result.lines)
            all.append({before + line.start, before + line.end, line.text});
        before += result.seconds;
    }
    return all;
}

QList<double> SpeechWorkers::joins() const
{
    QList<double> all;
    double before = 0;
    for (qsizetype i = 0; i + 1 < m_results.size(); ++i) {
        before += m_results[i].seconds;
        all << before;
    }
    return all;
}

int SpeechWorkers::unvoiced() const
{
    int all = 0;
    for (const Spoken &result : m_results)
        all += result.unvoiced;
    return all;
}

void SpeechWorkers::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    for (const auto &speaker : m_speakers) {
        if (!speaker->process)
            continue;
        speaker->process->kill();
        speaker->process->waitForFinished(5000);
        m_context.childFinished(*speaker->process);
        speaker->process.reset();
    }
    // What a killed process left: the segments of every stretch not yet in the
    // queue (those in it are the encoders' to remove).
    // Each folder is listed once, however many stretches are left: a large book
    // has thousands.
    QHash<QString, QSet<QString>> left; // folder -> the stretches' base names
    for (qsizetype i = m_nextToPass; i < m_stretches.size(); ++i) {
        const QFileInfo text(m_stretches[i].text);
        left[text.absolutePath()].insert(text.completeBaseName());
    }
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        const QDir folder(it.key());
        for (const QString &piece :
             folder.entryList({QStringLiteral("*-[0-9][0-9][0-9][0-9].*")}, QDir::Files)) {
            if (it.value().contains(piece.section(QLatin1Char('-'), 0, -2)))
                QFile::remove(folder.filePath(piece));
        }
    }
}

QByteArray SpeechLine(const QByteArrayList &fields)
{
    QByteArray text;
    for (const QByteArray &field : fields)
        text += (text.isEmpty() ? QByteArray() : QByteArray(" ")) + field.toPercentEncoding();
    return text + '\n';
}

std::optional<QByteArrayList> TakeSpeechLine(QByteArray &received)
{
    const qsizetype end = received.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArrayList fields;
    for (const QByteArray &field : received.left(end).split(' '))
        fields << QByteArray::fromPercentEncoding(field);
    received.remove(0, end + 1);
    return fields;
}

Result<QByteArray> SpeakApart(const QString &program, const SpeechChoice &choice, const QString &text,
                              StageContext &context)
{
    // In the user's private work folder, as a run's files are.
    QTemporaryDir folder(WorkFolder() + QStringLiteral("/say-XXXXXX"));
    const QString textFile = folder.filePath(QStringLiteral("say.txt"));
    QFile file(textFile);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(text.toUtf8()) != text.toUtf8().size())
        return Failed(QStringLiteral("no file can be written in %1").arg(WorkFolder()));
    file.close();
    SegmentQueue queue(SpeechWorkers::kRoomPerSpeaker);
    SpeechWorkers speech(program, choice, 0, 1, queue, context, {});
    speech.add({textFile, 1, file.size()});
    QByteArray samples;
    const auto takeSegments = [&] {
        while (std::optional<Segment> segment = queue.take()) {
            QFile raw(segment->file);
            if (raw.open(QIODevice::ReadOnly))
                samples += raw.readAll();
            raw.remove();
            queue.release(*segment);
        }
    };
    while (!speech.finished() && !context.cancelled()) {
        speech.service();
        takeSegments(); // a long text goes on only as its segments are taken
        context.pump();
        speech.wait(20);
    }
    if (const Result<void> spoken = speech.status(); !spoken)
        return spoken.problem();
    takeSegments();
    return samples;
}
