// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/audio/outputformats.h"
#include "core/convert/audio/speechsegments.h"
#include "core/convert/speech/savetowav.h"

#include "support/audio.h"

#include <QFile>
#include <QString>

// A text file spoken whole into one WAV, as a speech process speaks it: its
// segments joined again with nothing left out. No WAV is written when the speech
// fails.
inline Result<SpokenPiece> SpeakToWav(const QString &textFile, const QString &wavPath,
                                      const SpeechChoice &choice, StageContext &context)
{
    SegmentQueue queue(1 << 20); // never full: nothing takes the segments while it speaks
    Result<SpokenPiece> spoken = SpokenPiece();
    {
        SegmentWriter segments(wavPath + QStringLiteral(".segment"), 0, queue, BookSegmentEncoding(0));
        spoken = SaveToWAV(textFile, choice, context, segments);
    }
    QByteArray samples;
    while (const std::optional<Segment> segment = queue.take()) {
        QFile raw(segment->file);
        if (raw.open(QIODevice::ReadOnly))
            samples += raw.readAll();
        raw.remove();
    }
    if (!spoken)
        return spoken;
    QFile out(wavPath);
    const QByteArray bytes = Audio::wavHeader(quint32(samples.size())) + samples;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return Failed(QStringLiteral("%1 could not be written").arg(wavPath));
    return spoken;
}
