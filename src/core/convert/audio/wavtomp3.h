// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/errorreport.h"

#include <QString>
#include <QStringList>

// "128 kbps" gives "128"; a text without "kbps" gives "128".
QString GetBitrate(const QString &text, ErrorSink &errors);

// The installed LAME encoder; empty when it is not installed.
QString LameProgram();

inline constexpr int kHighestRateAtSpeechRate = 160;

// lame's arguments for a bit rate number ("128"), a WAV and an MP3: "-b <rate> -h",
// resampled to 44,100 Hz above 160 kbps, so the file has the rate asked for.
QStringList LameArguments(const QString &bitRate, const QString &wavPath, const QString &mp3Path);
