// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/encoderpool.h"

#include "core/base/shellandwait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <unistd.h>

EncoderPool::EncoderPool(const OutputFormat &format, SegmentQueue &queue, int workers, int output,
                         QString folder, QString bitRate, StageContext &context)
    : m_format(format)
    , m_queue(queue)
    , m_workers(std::max(1, workers))
    , m_bitRate(std::move(bitRate))
    , m_context(context)
    , m_folder(std::move(folder))
{
    // The copy is close-on-exec, so encoder processes do not inherit it. The QFile owns and closes
    // the copy, while the caller's descriptor stays open.
    const int copy = output >= 0 ? ::fcntl(output, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0 ||
        !m_output.open(copy, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        // A copy that the QFile failed to open is still this object's to close. The failure is
        // only recorded; finish() and status() report it.
        if (copy >= 0)
            ::close(copy);
        fail(QStringLiteral("the MP3 file could not be written in %1").arg(m_folder));
    }
}

EncoderPool::~EncoderPool()
{
    stop();
}

void EncoderPool::fail(const QString &problem)
{
    // Only the first problem is kept, since later ones usually follow from it.
    if (m_problem.isEmpty())
        m_problem = problem;
}

void EncoderPool::startJobs()
{
    // Fills free slots up to m_workers, and stops early once the queue has nothing waiting.
    while (int(m_running.size()) < m_workers) {
        std::optional<Segment> segment = m_queue.take();
        if (!segment)
            return;
        Job job;
        job.segment = *segment;
        job.piece = QFileInfo(segment->wav).path() + QLatin1Char('/') +
                    QFileInfo(segment->wav).completeBaseName() + m_format.extension();
        job.process = std::make_unique<QProcess>();
        // Standard output is discarded, while standard error is kept for the failure message.
        job.process->setStandardOutputFile(QProcess::nullDevice());
        const EncoderCommand encoder = m_format.encoder(m_bitRate, job.segment.wav, job.piece);
        job.process->start(encoder.program, encoder.arguments, QIODevice::ReadOnly);
        m_context.childStarted(*job.process);
        m_running.push_back(std::move(job));
    }
}

void EncoderPool::collectJobs()
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        QProcess &process = *it->process;
        const bool startFailed =
            process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart;
        // waitForFinished(0) only polls; a job still running stays in the list.
        if (!startFailed && !process.waitForFinished(0) && process.state() != QProcess::NotRunning) {
            ++it;
            continue;
        }
        m_context.childFinished(process);
        const bool ok = !startFailed && process.exitStatus() == QProcess::NormalExit &&
                        process.exitCode() == 0 && QFileInfo(it->piece).size() > 0;
        if (ok) {
            m_encoded.insert(it->segment.index, it->piece);
            // Mono 16-bit samples after a 44-byte header: a WAV of 44 + 2 × rate bytes adds one
            // second.
            m_encodedSeconds += (QFileInfo(it->segment.wav).size() - 44) / double(kSpeechSampleRate * 2);
        } else {
            const QString line =
                startFailed ? process.errorString() : LastErrorLine(process.readAllStandardError());
            if (!startFailed && process.exitStatus() == QProcess::CrashExit)
                fail(QStringLiteral("the encoder was killed before it finished"));
            else
                fail(QStringLiteral("the encoder failed") +
                     (line.isEmpty() ? QStringLiteral(" with exit code %1").arg(process.exitCode())
                                     : QStringLiteral(": ") + line));
            QFile::remove(it->piece);
        }
        // Success or not, the WAV is removed and its segment released to the queue.
        QFile::remove(it->segment.wav);
        m_queue.release(it->segment);
        it = m_running.erase(it);
    }
}

void EncoderPool::appendInOrder()
{
    // Only consecutive indices from m_nextToAppend are appended. When pieces 3 and 4 are ready
    // while 2 still runs, they wait in m_encoded.
    for (auto it = m_encoded.find(m_nextToAppend); it != m_encoded.end();
         it = m_encoded.find(m_nextToAppend)) {
        QFile piece(it.value());
        const bool ok =
            m_problem.isEmpty() && piece.open(QIODevice::ReadOnly) && m_format.appendPiece(piece, m_output);
        if (!ok)
            fail(QStringLiteral("the MP3 file could not be written in %1 (%2)")
                     .arg(m_folder, m_output.errorString()));
        piece.close();
        QFile::remove(it.value());
        m_encoded.erase(it);
        ++m_nextToAppend;
    }
}

void EncoderPool::service()
{
    // Collecting first lets a just-finished piece be appended in the same call; starting last
    // refills the slots it freed.
    collectJobs();
    appendInOrder();
    startJobs();
}

Result<void> EncoderPool::status() const
{
    return m_problem.isEmpty() ? Result<void>() : Failed(m_problem);
}

Result<void> EncoderPool::finish()
{
    QElapsedTimer sinceAdvance;
    sinceAdvance.start();
    // Ends when every segment pushed so far is appended, on cancellation, or on the first problem.
    while (m_nextToAppend < m_queue.pushed() && !m_context.cancelled()) {
        service();
        if (!m_running.empty())
            m_running.front().process->waitForFinished(20);
        m_context.pump();
        if (sinceAdvance.elapsed() >= 100) {
            m_context.advance();
            sinceAdvance.restart();
        }
        if (!m_problem.isEmpty())
            break; // a segment failed: the rest cannot make the book whole
    }
    // Kills the rest only when the book cannot be finished; on success nothing is left running.
    if (m_context.cancelled() || !m_problem.isEmpty())
        stop();
    if (m_output.isOpen() && !m_output.flush())
        fail(QStringLiteral("the MP3 file could not be written in %1 (%2)")
                 .arg(m_folder, m_output.errorString()));
    m_output.close();
    // On a network file system a full disk or quota may show only now.
    if (m_output.error() != QFileDevice::NoError)
        fail(QStringLiteral("the MP3 file could not be written in %1 (%2)")
                 .arg(m_folder, m_output.errorString()));
    if (!m_problem.isEmpty())
        return Failed(m_problem);
    // Reached without a problem only when cancelled, so the book is incomplete.
    if (m_context.cancelled() || m_nextToAppend != m_queue.pushed())
        return Failed(QStringLiteral("the encoders did not finish"));
    return {};
}

void EncoderPool::stop()
{
    // The queue is stopped first, so the drain below ends.
    m_queue.stop();
    for (Job &job : m_running) {
        job.process->kill();
        // Waits up to 5 s for each killed encoder before its files are removed.
        job.process->waitForFinished(5000);
        m_context.childFinished(*job.process);
        QFile::remove(job.piece);
        QFile::remove(job.segment.wav);
    }
    m_running.clear();
    for (const QString &mp3 : std::as_const(m_encoded))
        QFile::remove(mp3);
    m_encoded.clear();
    // Segments still waiting were never encoded, and only their WAVs are removed. The destructor
    // calls stop() too, which finds the lists already empty after an earlier stop.
    while (std::optional<Segment> segment = m_queue.take())
        QFile::remove(segment->wav);
}
