#pragma once

#include "../app/prompt.h"
#include "shellandwait.h"

#include <QString>
#include <QStringList>

struct RunProgress;

// The bit rates offered, highest first, as the drop-down shows them ("320 kbps").
const QStringList &BitRateItems();

// "128 kbps" gives "128"; a text without "kbps" gives "128".
QString GetBitrate(const QString &text, Prompt &prompt);

// The installed LAME encoder.
QString LameProgram();

// Encodes a WAV file to MP3 with lame -b <rate> -h, at the bit rate the drop-down
// shows now, and returns how the encoder ended.
ProcessOutcome WAVToMP3(const QString &wavPath, const QString &mp3Path, const QString &bitRateText,
                        Prompt &prompt, RunProgress *progress = nullptr);
