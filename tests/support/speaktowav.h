// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/audio/speechsegments.h"
#include "core/convert/audio/wavwriter.h"
#include "core/convert/speech/savetowav.h"

#include <QFile>
#include <QString>

// A text file spoken whole into one WAV, as a speech process speaks it: its
// segments joined again with nothing left out. No WAV is written when the speech
// fails.
inline Result<SpokenPiece> SpeakToWav(const QString &textFile, const QString &wavPath,
                                      const SpeechChoice &choice, StageContext &context)
{
    SegmentQueue queue(1 << 20); // never full: nothing waits for an encoder here
    Result<SpokenPiece> spoken = SpokenPiece();
    {
        SegmentWriter segments(wavPath + QStringLiteral(".segment"), 0, queue, SegmentJoints{1, 0});
        spoken = SaveToWAV(textFile, choice, context, segments);
    }
    QByteArray samples;
    while (const std::optional<Segment> segment = queue.take()) {
        QFile wav(segment->wav);
        if (wav.open(QIODevice::ReadOnly))
            samples += wav.readAll().mid(44); // after the canonical header
        wav.remove();
    }
    if (!spoken)
        return spoken;
    QFile out(wavPath);
    const QByteArray bytes = WavHeader(quint32(samples.size())) + samples;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return Failed(QStringLiteral("%1 could not be written").arg(wavPath));
    return spoken;
}
