// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/speechsegments.h"

#include <QFile>
#include <algorithm>

namespace {

constexpr int kSilenceLevel = 64;                         // of 32767: eSpeak NG's pauses are near zero
constexpr std::size_t kPauseKept = 4 * kSpeechSampleRate; // longer silence is encoded as it comes

bool silent(short sample)
{
    return sample >= -kSilenceLevel && sample <= kSilenceLevel;
}

} // namespace

bool SegmentQueue::push(Segment segment, bool wait)
{
    std::unique_lock lock(m_mutex);
    if (wait)
        m_room.wait(lock, [&] { return m_stopped || m_onDisk < m_limit; });
    if (m_stopped)
        return false;
    ++m_onDisk;
    ++m_pushed;
    m_ready.push_back(std::move(segment));
    return true;
}

std::optional<Segment> SegmentQueue::take()
{
    std::lock_guard lock(m_mutex);
    if (m_ready.empty())
        return std::nullopt;
    Segment segment = std::move(m_ready.front());
    m_ready.pop_front();
    return segment;
}

void SegmentQueue::release(const Segment &segment)
{
    {
        std::lock_guard lock(m_mutex);
        --m_onDisk;
    }
    m_room.notify_all();
    if (m_released)
        m_released(segment);
}

void SegmentQueue::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_room.notify_all();
}

bool SegmentQueue::hasRoom() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped || m_onDisk < m_limit;
}

int SegmentQueue::pushed() const
{
    std::lock_guard lock(m_mutex);
    return m_pushed;
}

SegmentWriter::SegmentWriter(QString stem, int firstIndex, SegmentQueue &queue, SegmentEncoding encoding,
                             bool joinedOn)
    : m_stem(std::move(stem))
    , m_index(firstIndex)
    , m_queue(queue)
    , m_encoding(std::move(encoding))
    , m_frame(quint64(std::max(1, m_encoding.joints.frameSamples)))
    , m_joint(std::size_t(std::max(0, m_encoding.joints.jointSamples)))
    , m_joinedOn(joinedOn)
{
}

SegmentWriter::~SegmentWriter()
{
    // A segment never finished is no segment.
    if (m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

bool SegmentWriter::writeEncoded()
{
    if (m_encoded.isEmpty())
        return true;
    if (!m_file.isOpen()) {
        m_file.setFileName(m_stem + QStringLiteral("-%1").arg(m_index, 4, 10, QLatin1Char('0')) +
                           m_encoding.extension);
        // Unbuffered: a write that stops short is seen where it happens, and tried on.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            m_failure = QStringLiteral("the sound file %1 could not be written (%2)")
                            .arg(m_file.fileName(), m_file.errorString());
            return false;
        }
    }
    // A write that stops short (a file-size limit, a full disk) is tried on, so
    // the one that fails says why.
    for (qint64 done = 0; done < m_encoded.size();) {
        const qint64 written = m_file.write(m_encoded.constData() + done, m_encoded.size() - done);
        if (written <= 0) {
            m_failure = QStringLiteral("the sound file %1 could not be written (%2)")
                            .arg(m_file.fileName(), m_file.errorString());
            return false;
        }
        done += written;
    }
    m_encoded.clear();
    return true;
}

bool SegmentWriter::closeSegment(bool wait)
{
    if (!m_file.isOpen())
        return true; // nothing encoded since the last one
    if (!m_file.flush()) {
        m_failure = QStringLiteral("the sound file %1 could not be written (%2)")
                        .arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    m_file.close();
    const Segment segment{m_index, m_file.fileName(), qint64(m_segmentSamples)};
    m_segmentSamples = 0;
    if (!m_queue.push(segment, wait)) {
        QFile::remove(segment.file);
        m_failure = QStringLiteral("the speech was stopped");
        return false;
    }
    ++m_index;
    return true;
}

bool SegmentWriter::writeSpeech(const short *samples, int count)
{
    if (count == 0)
        return true;
    if (!m_encoder) {
        Result<std::unique_ptr<AudioEncoder>> encoder = m_encoding.encoder();
        if (!encoder) {
            m_failure = encoder.reason();
            return false;
        }
        m_encoder = std::move(encoder.value());
    }
    if (const Result<void> encoded = m_encoder->encode(samples, count, m_encoded); !encoded) {
        m_failure = encoded.reason();
        return false;
    }
    m_segmentSamples += quint64(count);
    m_streamSamples += quint64(count);
    if (!writeEncoded())
        return false;
    // The encoder hands over whole frames: a segment may end after any of them.
    return m_segmentSamples < quint64(kMinSegmentSeconds * kSpeechSampleRate) || closeSegment();
}

bool SegmentWriter::write(const short *samples, int count)
{
    if (m_failed)
        return false;
    // Silence is held back while it lasts: the closing pause of a stretch is
    // shortened at its joint by finish().
    int spoken = count;
    while (spoken > 0 && silent(samples[spoken - 1]))
        --spoken;
    if (spoken > 0) {
        if (!writeSpeech(m_pause.data(), int(m_pause.size())) || !writeSpeech(samples, spoken))
            return !(m_failed = true);
        m_pause.clear();
    }
    m_pause.insert(m_pause.end(), samples + spoken, samples + count);
    // A long silence (volume 0, a long gap) is encoded on, in bounded memory.
    if (m_pause.size() > 2 * kPauseKept) {
        if (!writeSpeech(m_pause.data(), int(m_pause.size() - kPauseKept)))
            return !(m_failed = true);
        m_pause.erase(m_pause.begin(), m_pause.end() - std::ptrdiff_t(kPauseKept));
    }
    return true;
}

Result<void> SegmentWriter::finish()
{
    // The closing pause of speech that more is joined to: the stream ends on a
    // whole frame, the nearest to the joint's samples less than the speech, so
    // the encoder's delay and padding at the joint are a known length. A pause
    // too short to give up the joint (a stretch ending in a heading, or on its
    // last word) is lengthened to the next frame instead: either way the run is
    // told how long the stretch is in the book.
    // (No speech at all makes no stream, and so no joint.)
    if (const qint64 spoken = qint64(m_streamSamples + m_pause.size());
        m_joinedOn && !m_failed && spoken > 0) {
        const qint64 wanted = spoken - qint64(m_joint);
        qint64 onFrame = wanted <= 0 ? 0 : wanted - wanted % qint64(m_frame);
        // At least a frame: a stretch of silence alone still makes a stream, and
        // so the joint its length counts.
        while (onFrame < std::max<qint64>(qint64(m_streamSamples), 1))
            onFrame += qint64(m_frame);
        const auto kept = std::size_t(onFrame - qint64(m_streamSamples));
        m_pause.resize(std::max(m_pause.size(), kept), 0);
        m_failed = !writeSpeech(m_pause.data(), int(kept));
        m_shortenedBy = int(spoken - onFrame - qint64(m_joint));
        m_pause.clear();
    }
    if (!m_failed && !m_pause.empty())
        m_failed = !writeSpeech(m_pause.data(), int(m_pause.size()));
    m_pause.clear();
    if (!m_failed && m_encoder) {
        const Result<void> flushed = m_encoder->finish(m_encoded);
        m_failed = !flushed;
        if (!flushed)
            m_failure = flushed.reason();
        m_failed = m_failed || !writeEncoded() || !closeSegment(false);
    }
    if (m_failed)
        return Failed(m_failure);
    return {};
}
