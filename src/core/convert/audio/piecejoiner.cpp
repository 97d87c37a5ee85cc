// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/piecejoiner.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <unistd.h>

PieceJoiner::PieceJoiner(const OutputFormat &format, SegmentQueue &queue, int output, QString folder,
                         StageContext &context)
    : m_format(format)
    , m_queue(queue)
    , m_context(context)
    , m_folder(std::move(folder))
{
    // A close-on-exec copy leaves the caller's descriptor to the caller and keeps it out of
    // processes started later; QFile then owns and closes the copy, and Unbuffered makes each
    // write reach the descriptor at once, so a full disk shows at the write that fails.
    const int copy = output >= 0 ? ::fcntl(output, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0 ||
        !m_output.open(copy, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (copy >= 0)
            ::close(copy);
        fail(QStringLiteral("the MP3 file could not be written in %1").arg(m_folder));
    }
}

PieceJoiner::~PieceJoiner()
{
    stop();
}

void PieceJoiner::fail(const QString &problem)
{
    // Only the first problem is kept, so status and finish report what failed first.
    if (m_problem.isEmpty())
        m_problem = problem;
}

void PieceJoiner::service()
{
    while (std::optional<Segment> segment = m_queue.take()) {
        QFile piece(segment->file);
        if (m_problem.isEmpty()) {
            // The speech processes hand segments over in order; one out of
            // place would put speech where it was not spoken.
            if (segment->index != m_nextToAppend)
                fail(QStringLiteral("the speech came out of order"));
            else if (!piece.open(QIODevice::ReadOnly) || !m_format.appendPiece(piece, m_output))
                fail(QStringLiteral("the MP3 file could not be written in %1 (%2)")
                         .arg(m_folder, m_output.errorString()));
        }
        // After a failure segments are still taken, removed, counted and released, so the queue
        // keeps draining and no piece files are left behind.
        piece.close();
        QFile::remove(segment->file);
        m_joinedSeconds += double(segment->samples) / kSpeechSampleRate;
        ++m_nextToAppend;
        m_queue.release(*segment);
    }
}

Result<void> PieceJoiner::status() const
{
    return m_problem.isEmpty() ? Result<void>() : Failed(m_problem);
}

Result<void> PieceJoiner::finish()
{
    service();
    // On cancel or failure, stop removes the segments still queued.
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
    // Every segment pushed must have been appended in order; fewer means speech is missing from
    // the file.
    if (m_context.cancelled() || m_nextToAppend != m_queue.pushed())
        return Failed(QStringLiteral("the speech was not joined whole"));
    return {};
}

void PieceJoiner::stop()
{
    m_queue.stop();
    while (std::optional<Segment> segment = m_queue.take())
        QFile::remove(segment->file);
}
