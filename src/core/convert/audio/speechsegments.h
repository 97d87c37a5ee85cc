// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/audio/wavwriter.h"
#include "core/convert/contract/outputformat.h"
#include "core/convert/contract/samples.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Speech cut into WAV segments that end in a pause between sentences, so each can
// be encoded by an encoder of its own while speech goes on, and the encoded
// segments joined in order without a click or a cut word.

struct Segment
{
    int index = 0; // 0-based, in the order of the speech
    QString wav;
    int speaker = -1; // the speech process that made it, told when it is released
};

// The segments between the speaking thread, which pushes them as they are
// finished, and the encoders on the run's thread, which take them. A bounded
// number of WAV segments is on disk at any time: push() waits while the limit is
// reached, until an encoder releases one or the queue is stopped.
class SegmentQueue
{
public:
    explicit SegmentQueue(int wavLimit)
        : m_limit(wavLimit)
    {
    }

    // Speaking thread, waiting for room; or, with wait false, the run's thread,
    // which must never wait for itself. False when the queue was stopped (the
    // segment is not taken).
    bool push(Segment segment, bool wait = true);
    // Run's thread: the next finished segment, if any.
    std::optional<Segment> take();
    // Run's thread: a segment's WAV is gone from the disk.
    void release(const Segment &segment = {});
    // Called by release(), for a speaker that may make one more segment.
    void onRelease(std::function<void(const Segment &)> released) { m_released = std::move(released); }
    // Wakes a waiting push() for good: the run is ending.
    void stop();
    // A push() now would not wait.
    bool hasRoom() const;
    int pushed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<Segment> m_ready;
    int m_limit;
    int m_onDisk = 0;
    int m_pushed = 0;
    bool m_stopped = false;
    std::function<void(const Segment &)> m_released;
};

// Receives the speech of one piece on the speaking thread and writes it as WAV
// segments "<stem>-NNNN.wav" of at least kMinSegmentSeconds, each cut inside a
// pause. Every segment but the last has a whole number of the output format's
// frames, and the pause at its cut is shortened by the silence its encoder adds
// at each joint (SegmentJoints), so the joined pause is as long as the spoken one.
class SegmentWriter : public SampleSink
{
public:
    static constexpr double kMinSegmentSeconds = 20;

    // joinedOn: more speech is joined after this writer's last segment, so the
    // pause it ends in is cut as the pauses inside it are.
    SegmentWriter(QString stem, int firstIndex, SegmentQueue &queue, SegmentJoints joints,
                  bool joinedOn = false);
    ~SegmentWriter() override;

    bool write(const short *samples, int count) override;
    // Where chapters start is told to the run by whoever speaks into this.
    void reached(int, qint64) override {}
    // Ends the last segment; fails when a segment could not be written.
    // Called on the run's thread once speech has ended: it never waits for room,
    // so one segment more than the queue's limit may be on disk for a moment.
    Result<void> finish();
    // The index the next piece's first segment takes.
    int nextIndex() const { return m_index; }
    // Samples of the closing pause that the joined audio lacks: a joint can only
    // fall on a whole frame (fewer than one frame's samples).
    int shortenedBy() const { return m_shortenedBy; }

private:
    bool writeSpeech(const short *samples, int count);
    bool cut();
    bool openSegment();
    bool closeSegment(bool wait = true);

    QString m_stem;
    int m_index;
    SegmentQueue &m_queue;
    std::unique_ptr<WavWriter> m_wav;
    QString m_wavPath;
    quint64 m_segmentSamples = 0;
    std::vector<short> m_pause; // the silence seen last, not yet written
    bool m_failed = false;
    QString m_failure;
    quint64 m_frame;     // samples
    std::size_t m_joint; // samples
    bool m_joinedOn = false;
    int m_shortenedBy = 0;
};
