// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/base/stagecontext.h"
#include "core/convert/audio/speechsegments.h"

#include <QFile>
#include <QMap>
#include <QString>
#include <memory>
#include <vector>

class QProcess;

// Encodes the WAV segments of one book as they come, each by an encoder of its
// own (the output format's), at most `workers` at once, and appends their audio
// to the book's file in the order of the speech. Lives on the run's thread and works only when
// service() is called, which the run does at every pump.
class EncoderPool
{
public:
    // bitRate is the bit rate number ("128"), one for the whole book. The MP3 is
    // written through its open descriptor output (the pool writes through a copy),
    // never by a name another user could swap; folder names it in messages.
    EncoderPool(const OutputFormat &format, SegmentQueue &queue, int workers, int output, QString folder,
                QString bitRate, StageContext &context);
    ~EncoderPool();

    // Starts encoders for waiting segments, collects finished ones, appends in order.
    void service();
    // Services until every segment pushed so far is in the output, advancing the
    // caller's progress every 100 ms; then closes the output. Fails on any failure.
    Result<void> finish();
    // Kills every encoder and removes their files.
    void stop();

    // What failed first, in plain words; a success while nothing did.
    Result<void> status() const;
    // Seconds of audio in the output so far.
    double encodedSeconds() const { return m_encodedSeconds; }

private:
    struct Job
    {
        Segment segment;
        QString piece; // the segment encoded
        std::unique_ptr<QProcess> process;
    };

    void startJobs();
    void collectJobs();
    void appendInOrder();
    void fail(const QString &problem);

    const OutputFormat &m_format;
    SegmentQueue &m_queue;
    int m_workers;
    QString m_bitRate;
    StageContext &m_context;
    QFile m_output;
    QString m_folder;
    std::vector<Job> m_running;
    QMap<int, QString> m_encoded; // index -> encoded piece, waiting for its turn
    double m_encodedSeconds = 0;
    int m_nextToAppend = 0;
    QString m_problem;
};
