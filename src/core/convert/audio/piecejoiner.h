// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/base/stagecontext.h"
#include "core/convert/audio/speechsegments.h"

#include <QFile>
#include <QString>

// Appends the encoded segments of one book, as the speech processes hand them
// over in the order of the speech, to the book's file, and removes each. Lives
// on the run's thread and works only when service() is called.
class PieceJoiner
{
public:
    // The book's file is written through its open descriptor output (the joiner
    // writes through a copy), never by a name another user could swap; folder
    // names it in messages.
    PieceJoiner(const OutputFormat &format, SegmentQueue &queue, int output, QString folder,
                StageContext &context);
    ~PieceJoiner();
    PieceJoiner(const PieceJoiner &) = delete;
    PieceJoiner &operator=(const PieceJoiner &) = delete;

    // Appends the segments handed over so far.
    void service();
    // Services until every segment handed over is in the file, then closes it.
    // Fails on any failure.
    Result<void> finish();
    // Removes the segments not appended.
    void stop();

    // What failed first, in plain words; a success while nothing did.
    Result<void> status() const;
    // Seconds of audio in the file so far.
    double joinedSeconds() const { return m_joinedSeconds; }

private:
    void fail(const QString &problem);

    const OutputFormat &m_format;
    SegmentQueue &m_queue;
    StageContext &m_context;
    QFile m_output;
    QString m_folder;
    double m_joinedSeconds = 0;
    int m_nextToAppend = 0;
    QString m_problem;
};
