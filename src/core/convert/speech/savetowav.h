// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/base/stagecontext.h"
#include "core/convert/speech/speechengine.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// What one piece's speech made.
struct SpokenPiece
{
    double seconds = 0; // of speech
    // The piece's chapter starts: title and second of the speech where its first
    // words are spoken.
    QList<QPair<QString, double>> chapters{};
};

// What the user is told when the chosen voice cannot be used.
QString VoiceUnusableMessage(const QString &reason);

// Plays raw 16-bit mono samples at the speech rate aloud; fails when it cannot.
using SamplePlayer = std::function<Result<void>(const QByteArray &samples)>;

class SegmentWriter;

// With a WAV path, speaks the text file textSource into that WAV file, or, given
// segments, into those segments (the WAV path then only names the piece); with an
// empty WAV path, speaks textSource itself and hands the sound to play. Failures
// of its own steps go to the context's error reports and are passed over; a
// failure of the speaking itself leaves no WAV file behind and is returned, as
// FailureKind::VoiceUnusable when the chosen voice cannot speak.
Result<SpokenPiece> SaveToWAV(const QString &textSource, const QString &wavPath, const SpeechChoice &choice,
                              StageContext &context, const SamplePlayer &play = {},
                              SegmentWriter *segments = nullptr);
