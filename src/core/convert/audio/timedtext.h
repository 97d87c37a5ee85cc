// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/speechtext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The text timed to the audio, in a file beside each audio file that players
// show as the book is read: LRC for music and audiobook players, SubRip and
// WebVTT for players that show subtitles.

enum class TimedTextFormat {
    None,
    Lrc,
    Srt,
    Vtt,
};

// "lrc", "srt", "vtt", or "none"/"off" (any case); nullopt for anything else.
std::optional<TimedTextFormat> ParseTimedTextFormat(const QString &text);
// "lrc", ...; "none" for None.
QString TimedTextName(TimedTextFormat format);
// The file's extension with its dot: ".lrc", ...; empty for None.
QString TimedTextExtension(TimedTextFormat format);

// What an audio file's timed text says: its title and author, its length and
// the sentences heard in it, timed from its start.
struct TimedTextFile
{
    QString title;
    QString author;
    double seconds = 0;
    QList<TimedLine> lines;
};

// The lines heard between `from` and `to` seconds of a whole book, timed from
// `from`: those of a file cut from it. A line belongs to the file it starts in.
QList<TimedLine> LinesBetween(const QList<TimedLine> &lines, double from, double to);

QByteArray TimedText(TimedTextFormat format, const TimedTextFile &file);

// Writes the file whole under a temporary name beside `path`, then gives it
// that name; an earlier file there stays as it was when this fails.
Result<void> WriteTimedText(const QString &path, TimedTextFormat format, const TimedTextFile &file);
