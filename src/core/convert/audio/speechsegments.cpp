// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/speechsegments.h"

#include <QFile>
#include <algorithm>

namespace {

constexpr int kSilenceLevel = 64;                         // of 32767: eSpeak NG's pauses are near zero
constexpr int kPauseSamples = kSpeechSampleRate / 4;      // a pause between sentences is longer
constexpr std::size_t kPauseKept = 4 * kSpeechSampleRate; // longer silence is written as it comes
// Text without sentence pauses: after a minute a short pause will do, and after
// two minutes the segment ends wherever it is, so disk use stays bounded.
constexpr quint64 kLongSegment = 60 * kSpeechSampleRate;
constexpr quint64 kLongestSegment = 120 * kSpeechSampleRate;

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

SegmentWriter::SegmentWriter(QString stem, int firstIndex, SegmentQueue &queue, SegmentJoints joints,
                             bool joinedOn)
    : m_stem(std::move(stem))
    , m_index(firstIndex)
    , m_queue(queue)
    , m_frame(quint64(std::max(1, joints.frameSamples)))
    , m_joint(std::size_t(std::max(0, joints.jointSamples)))
    , m_joinedOn(joinedOn)
{
}

SegmentWriter::~SegmentWriter()
{
    // A segment never finished is no segment.
    if (m_wav) {
        m_wav.reset();
        QFile::remove(m_wavPath);
    }
}

bool SegmentWriter::openSegment()
{
    m_wavPath = m_stem + QStringLiteral("-%1.wav").arg(m_index, 4, 10, QLatin1Char('0'));
    Result<std::unique_ptr<WavWriter>> created = WavWriter::create(m_wavPath);
    if (!created) {
        m_failure = created.reason();
        return false;
    }
    m_wav = std::move(created.value());
    m_segmentSamples = 0;
    return true;
}

bool SegmentWriter::closeSegment(bool wait)
{
    if (const Result<void> closed = m_wav->close(); !closed) {
        m_failure = closed.reason();
        return false;
    }
    m_wav.reset();
    m_segmentSamples = 0;
    if (!m_queue.push({m_index, m_wavPath}, wait)) {
        QFile::remove(m_wavPath);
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
    if (!m_wav && !openSegment())
        return false;
    if (!m_wav->write(samples, count)) {
        m_failure =
            QStringLiteral("the sound file %1 could not be written (%2)").arg(m_wavPath, m_wav->error());
        return false;
    }
    m_segmentSamples += quint64(count);
    return true;
}

// Inside a pause: the segment takes silence up to a whole number of frames and
// ends; one joint's worth of the pause is dropped; the rest waits for the next.
bool SegmentWriter::cut()
{
    const std::size_t fill = (m_frame - m_segmentSamples % m_frame) % m_frame;
    if (!writeSpeech(m_pause.data(), int(fill)) || !closeSegment())
        return false;
    m_pause.erase(m_pause.begin(), m_pause.begin() + std::ptrdiff_t(fill + m_joint));
    return true;
}

bool SegmentWriter::write(const short *samples, int count)
{
    if (m_failed)
        return false;
    int speechStart = 0; // the run of spoken samples not yet written
    for (int i = 0; i < count; ++i) {
        const short sample = samples[i];
        const bool silent = sample >= -kSilenceLevel && sample <= kSilenceLevel;
        if (!silent) {
            // No pause for two minutes: the segment ends at the next whole frame.
            const quint64 length = m_segmentSamples + quint64(i - speechStart);
            if (m_pause.empty() && length >= kLongestSegment && length % m_frame == 0) {
                if (!writeSpeech(samples + speechStart, i - speechStart) || !closeSegment())
                    return !(m_failed = true);
                speechStart = i;
            }
            if (!m_pause.empty()) {
                if (!writeSpeech(m_pause.data(), int(m_pause.size())))
                    return !(m_failed = true);
                m_pause.clear();
            }
            continue;
        }
        if (!writeSpeech(samples + speechStart, i - speechStart))
            return !(m_failed = true);
        speechStart = i + 1;
        m_pause.push_back(sample);
        const bool longEnough = m_segmentSamples >= quint64(kMinSegmentSeconds * kSpeechSampleRate);
        const bool pauseEnough = m_pause.size() == std::size_t(kPauseSamples) ||
                                 (m_segmentSamples >= kLongSegment && m_pause.size() == m_joint + m_frame);
        if (pauseEnough && longEnough && m_wav) {
            if (!cut())
                return !(m_failed = true);
        } else if (m_pause.size() > kPauseKept) {
            // A long silence (volume 0, a long gap) is written on, in bounded memory.
            if (!writeSpeech(m_pause.data(), int(m_pause.size() - kPauseSamples)))
                return !(m_failed = true);
            m_pause.erase(m_pause.begin(), m_pause.end() - kPauseSamples);
        }
    }
    if (!writeSpeech(samples + speechStart, count - speechStart))
        return !(m_failed = true);
    return true;
}

Result<void> SegmentWriter::finish()
{
    // The closing pause of speech that more is joined to: the segment ends on a
    // whole frame and the joint's samples are left out, as at a cut.
    if (m_joinedOn && !m_failed && m_pause.size() >= m_joint) {
        const quint64 joined = m_segmentSamples + m_pause.size() - m_joint;
        const quint64 onFrame = joined - joined % m_frame;
        if (onFrame >= m_segmentSamples) {
            const auto kept = std::size_t(onFrame - m_segmentSamples);
            m_failed = !writeSpeech(m_pause.data(), int(kept));
            m_shortenedBy = int(joined - onFrame);
            m_pause.clear();
        }
    }
    if (!m_failed && !m_pause.empty())
        m_failed = !writeSpeech(m_pause.data(), int(m_pause.size()));
    m_pause.clear();
    if (!m_failed && m_wav)
        m_failed = !closeSegment(false);
    if (m_failed)
        return Failed(m_failure);
    return {};
}
