// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/outputformat.h"
#include "core/convert/contract/samples.h"

#include <QFile>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Speech cut into segments that end in a pause between sentences, each encoded
// as it is spoken by an encoder of its own, so the run can join them in order
// while speech goes on, without a click or a cut word.

struct Segment
{
    int index = 0;      // 0-based, in the order of the speech
    QString file;       // the segment encoded
    qint64 samples = 0; // of speech in it
    int speaker = -1;   // the speech process that made it, told when it is released
};

// The segments between the speaking thread, which pushes them as they are
// finished, and whoever takes them (the run, which joins them). A bounded
// number of segments is on disk at any time: push() waits while the limit is
// reached, until one is released or the queue is stopped.
class SegmentQueue
{
public:
    explicit SegmentQueue(int limit)
        : m_limit(limit)
    {
    }

    // Speaking thread, waiting for room; or, with wait false, the run's thread,
    // which must never wait for itself. False when the queue was stopped (the
    // segment is not taken).
    bool push(Segment segment, bool wait = true);
    // Run's thread: the next finished segment, if any.
    std::optional<Segment> take();
    // Run's thread: a segment's file is gone from the disk.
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

// How speech is encoded: the format's joints, the files' extension and the
// encoder.
struct SegmentEncoding
{
    SegmentJoints joints;
    QString extension; // ".mp3"
    std::function<Result<std::unique_ptr<AudioEncoder>>()> encoder;
    double peakRise = 0; // dB the encoder may lift a peak by
    int bandwidth = 0;   // Hz it keeps; 0: all
};

// Receives the speech of one stretch on the speaking thread, encodes it as it
// comes with one encoder, and hands the encoded stream on in segment files
// "<stem>-NNNN<extension>" of at least kMinSegmentSeconds each, cut between
// frames: joined in order they are the one stream, so there is no joint inside
// a stretch. Where another stretch's speech is joined after this one (joinedOn),
// its closing pause is shortened by the silence the encoder adds at a joint
// (its delay before the stream and its padding after it, SegmentJoints) and
// ends on a whole frame, so the joined pause is as long as the spoken one.
class SegmentWriter : public SampleSink
{
public:
    static constexpr double kMinSegmentSeconds = 20;

    SegmentWriter(QString stem, int firstIndex, SegmentQueue &queue, SegmentEncoding encoding,
                  bool joinedOn = false);
    ~SegmentWriter() override;

    bool write(const short *samples, int count) override;
    // Where chapters start is told to the run by whoever speaks into this.
    void reached(int, qint64) override {}
    // Ends the stream and its last segment; fails when a segment could not be
    // written. Called once speech has ended: it never waits for room, so one
    // segment more than the queue's limit may be on disk for a moment.
    Result<void> finish();
    const SegmentEncoding &encoding() const { return m_encoding; }
    // The index the next piece's first segment takes.
    int nextIndex() const { return m_index; }
    // Samples of the closing pause that the joined audio lacks: a joint can only
    // fall on a whole frame (fewer than one frame's samples); negative when a
    // pause too short to give up the joint was lengthened instead.
    int shortenedBy() const { return m_shortenedBy; }

private:
    bool writeSpeech(const short *samples, int count);
    bool writeEncoded();
    bool closeSegment(bool wait = true);

    QString m_stem;
    int m_index;
    SegmentQueue &m_queue;
    SegmentEncoding m_encoding;
    std::unique_ptr<AudioEncoder> m_encoder; // the stream's, from its first sample
    QFile m_file;                            // the open segment's
    QByteArray m_encoded;                    // made, not yet written
    quint64 m_segmentSamples = 0;            // fed into the open segment
    quint64 m_streamSamples = 0;             // fed into the stream
    std::vector<short> m_pause;              // the silence seen last, not yet encoded
    bool m_failed = false;
    QString m_failure;
    quint64 m_frame;     // samples
    std::size_t m_joint; // samples
    bool m_joinedOn = false;
    int m_shortenedBy = 0;
};
