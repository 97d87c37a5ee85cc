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
    // Every sentence, timed where the engine said it reached it.
    QList<TimedLine> lines{};
    // Sounds of the text the voice had none for, left out.
    int unvoiced = 0;
};

// What the user is told when the chosen voice cannot be used.
QString VoiceUnusableMessage(const QString &reason);

class SegmentWriter;

// Speaks a text file of speech text into WAV segments. Failures of its own steps
// go to the context's error reports and are passed over; a failure of the
// speaking itself, or segments that could not be written whole, is returned, as
// FailureKind::VoiceUnusable when the chosen voice cannot speak.
Result<SpokenPiece> SaveToWAV(const QString &textFile, const SpeechChoice &choice, StageContext &context,
                              SegmentWriter &segments);
