// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/base/stagecontext.h"
#include "core/convert/audio/speechsegments.h"
#include "core/convert/speech/keptspeech.h"
#include "core/convert/speech/speechengine.h"

#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

// A book's speech made by speech processes (narravox-speak), as many speaking at
// once as the run has cores, each its own stretch of the text. Every stretch is
// spoken by a new process, started while the one before still speaks, so its
// speech never depends on what was spoken before it. Each encodes its own
// segments; they go to the queue in the order of the text, as one speaker would
// make them, so the MP3 sees no difference. Disk stays bounded: a process may
// leave kRoomPerSpeaker segments on disk before it waits for the queue to
// release one, and no stretch starts more than `speakers` stretches ahead of
// the one whose segments go to the queue. A process that fails to load the
// voice, crashes, hangs or is killed fails the book with a reason naming the
// voice; the run's own process goes on. Lives on the run's thread and works
// when service() is called.
class SpeechWorkers
{
public:
    // More than a stretch's segments (about twelve): a process never waits
    // for the stretches before its own.
    static constexpr int kRoomPerSpeaker = 16;

    struct Stretch
    {
        QString text; // its text file, with its chapter starts beside it
        int piece = 0;
        qint64 bytes = 0;
    };

    // spoken is told of each stretch spoken: its bytes of text and seconds of
    // speech. The segments are encoded at bitRate (kbps; 0: raw samples).
    SpeechWorkers(const QString &program, const SpeechChoice &choice, int bitRate, int speakers,
                  SegmentQueue &queue, StageContext &context, std::function<void(qint64, double)> spoken);
    ~SpeechWorkers();
    SpeechWorkers(const SpeechWorkers &) = delete;
    SpeechWorkers &operator=(const SpeechWorkers &) = delete;

    // Every stretch, in the order of the text, before the first service().
    void add(Stretch stretch);
    // After the last add(): the stretches kept whole by an earlier run are
    // taken from kept instead of spoken, and every stretch spoken whole from
    // now on is kept there. Gives the part of the text's bytes taken, 0..1.
    double resumeFrom(KeptSpeech &kept);
    // Reads what the processes said, hands out stretches and passes finished
    // segments on to the queue in order.
    void service();
    // Waits until a process says something, at most this long.
    void wait(int milliseconds);
    // Every stretch is spoken and its segments are in the queue, or one failed.
    bool finished() const;
    // What failed first, in plain words (VoiceUnusable when the voice cannot be
    // used); a success while nothing did.
    Result<void> status() const;
    // Once finished: the speech's length and its chapter starts, in seconds.
    double seconds() const;
    QList<QPair<QString, double>> chapters() const;
    // Every sentence of the speech in text order, timed in the whole book's audio.
    QList<TimedLine> lines() const;
    // Where each stretch after the first begins, in seconds of the whole: each
    // is the end of a pause between paragraphs.
    QList<double> joins() const;
    // Sounds of the text the voice had none for and left out.
    int unvoiced() const;
    // Kills the processes and removes the segments not yet in the queue.
    void stop();

private:
    struct Speaker;
    struct Spoken
    {
        bool done = false;
        double seconds = 0;
        QList<QPair<QString, double>> chapters;
        QList<TimedLine> lines;
        int unvoiced = 0;
        QStringList held;          // segments waiting for the stretches before to be in the queue
        QList<qint64> heldSamples; // ... the samples in each
        QList<int> heldBy;         // ... and the process that made each (-1: kept by an earlier run)
        qint64 position = 0;       // reached while it is spoken
        double secondsSoFar = 0;
    };

    void startSpares();
    void read(Speaker &speaker);
    void handle(Speaker &speaker, const QByteArrayList &reply);
    void ended(Speaker &speaker);
    void handOut();
    void passOn();
    void released(const Segment &segment);
    void fail(const Problem &problem);
    void reportProgress();
    QString voiceText() const;

    QString m_program;
    SpeechChoice m_choice;
    int m_bitRate;
    SegmentQueue &m_queue;
    StageContext &m_context;
    std::function<void(qint64, double)> m_spoken;
    int m_slots; // processes speaking at once
    int m_nextId = 0;
    std::vector<std::unique_ptr<Speaker>> m_speakers;
    QList<Stretch> m_stretches;
    QList<Spoken> m_results;
    QList<QByteArray> m_hashes; // of each stretch's text, while its speech is kept
    KeptSpeech *m_kept = nullptr;
    qsizetype m_unhanded = 0; // stretches still to give a process
    int m_nextToHand = 0;     // the next stretch to give a process
    int m_nextToPass = 0;     // the stretch whose segments go to the queue now
    int m_nextSegment = 0;    // the queue's index of the next segment
    std::optional<Problem> m_problem;
    bool m_stopped = false;
};

// The lines between a run and its speech processes: fields percent-encoded,
// separated by blanks, one line each. SpeechLine makes one; TakeSpeechLine
// takes the first whole line from what was read so far, if there is one.
QByteArray SpeechLine(const QByteArrayList &fields);
std::optional<QByteArrayList> TakeSpeechLine(QByteArray &received);

// Speaks a short text in a speech process of its own and gives its samples
// (16-bit mono at kSpeechSampleRate): a voice that crashes or hangs fails this
// call, not the caller. program is narravox-speak.
Result<QByteArray> SpeakApart(const QString &program, const SpeechChoice &choice, const QString &text,
                              StageContext &context);
