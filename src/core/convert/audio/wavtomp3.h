#pragma once

#include "core/base/shellandwait.h"

#include <QString>

// "128 kbps" gives "128"; a text without "kbps" gives "128".
QString GetBitrate(const QString &text, ErrorSink &errors);

// The installed LAME encoder; empty when it is not installed.
QString LameProgram();

inline constexpr int kHighestRateAtSpeechRate = 160;

// lame's arguments for a bit rate number ("128"), a WAV and an MP3.
QStringList LameArguments(const QString &bitRate, const QString &wavPath, const QString &mp3Path);

// Encodes a WAV file to MP3 with lame -b <rate> -h, at the bit rate the text
// names (resampled to 44,100 Hz above 160 kbps, so the file has that rate), and
// returns how the encoder ended.
ProcessOutcome WAVToMP3(const QString &wavPath, const QString &mp3Path, const QString &bitRateText,
                        StageContext &context);
