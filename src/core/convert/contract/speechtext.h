// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QList>
#include <QString>
#include <QStringView>

// The speech text: what the text stage hands on to be spoken, and what every
// later hop (the pieces, the stretches, the speech processes) passes along.
//
// A speech text is UTF-8, one line break after each line. A line is either
// words to speak, as written, or a pause line that stands for silence. Beside a
// text file "<stem>.txt" its chapter starts travel in "<stem>.chapters", one
// "offset<TAB>title" line each, in text order; the offset counts code points
// from the start of the text (as the engines count positions), and line breaks
// count as one. Every hop reads and writes them through this header, so the
// unit never changes on the way.

// A line that stands for this much silence: the record separator, which no
// book's text keeps, then the milliseconds. Every engine's speech gets the same
// pauses so, made as silence between the runs of text.
QString PauseLine(double seconds);
// The silence a line stands for, in seconds; negative when it is no pause line.
double PauseOfLine(QStringView line);

// The words a minute for a speech rate of -10..10, on a logarithmic scale
// around the normal pace of 175: +10 is about three times as fast, -10 about a
// third. Every engine maps the rate slider through this, so a position means
// one pace, and the text is cut for speech by it.
int WordsPerMinute(int rate);

// Where a chapter starts in a speech text, and its title.
struct ChapterStart
{
    qsizetype offset = 0; // in code points from the start of the text
    QString title;

    bool operator==(const ChapterStart &) const = default;
};

// Where the sentences of a line start, in code points: after a full stop,
// question or exclamation mark (and the quotes or brackets that close it), a
// space, and a capital or a figure. A stop after an initial or an abbreviation
// of the language's tables ends no sentence ("J. Smith", "Mr. Grant", "z. B.
// Goethe", "M. Dupont"); with no language given, of any language's. Engines
// that speak sentence by sentence and the timed text cut lines here alike, so
// each sentence is timed where it is reached.
QList<qsizetype> SentenceStarts(const QString &line, const QString &language = QString());

// One sentence of a line: where it starts, in code points from the line's
// start, and its text with the blanks that follow it.
struct LineSentence
{
    qsizetype start = 0;
    QString text;
};
// The sentences of a line, cut at SentenceStarts().
QList<LineSentence> SentencesOf(const QString &line, const QString &language = QString());

// A sentence of the speech and when it is heard, in seconds from the start of
// the speech that holds it: from its first word to where its sound ends (the
// pause after it not counted).
struct TimedLine
{
    double start = 0;
    double end = 0;
    QString text; // on one line, blanks made single

    bool operator==(const TimedLine &) const = default;
};

// The code points of a text, as offsets count them.
qsizetype CodePoints(QStringView text);

// "<stem>.chapters" for a text file "<stem>.txt".
QString ChaptersFileOf(const QString &textFile);

// Writes the chapter starts beside a text file (an empty file for none, so no
// file of an earlier text speaks for this one). Titles are written on one line.
Result<void> WriteChapterStarts(const QString &textFile, const QList<ChapterStart> &starts);

// The chapter starts beside a text file; none when there is no such file.
QList<ChapterStart> ReadChapterStarts(const QString &textFile);
