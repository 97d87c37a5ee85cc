#pragma once

#include "core/convert/shellandwait.h"

#include <QString>

// "128 kbps" gives "128"; a text without "kbps" gives "128".
QString GetBitrate(const QString &text, ErrorSink &errors);

// The installed LAME encoder; empty when it is not installed.
QString LameProgram();

// Encodes a WAV file to MP3 with lame -b <rate> -h, at the bit rate the text
// names, and returns how the encoder ended.
ProcessOutcome WAVToMP3(const QString &wavPath, const QString &mp3Path, const QString &bitRateText,
                        StageContext &context);
