// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/base/stagecontext.h"

#include <QString>

// Piece limits for a speech rate of -10..10: slower speech gets smaller pieces.
struct PieceLimits
{
    int lines;      // a piece is cut once its line count (starting at 1) reaches this
    int characters; // ... or once its characters reach this
};
PieceLimits PieceLimitsForRate(int rate);

// "piece" files are named after the input without its extension, plus the piece
// number with at least three digits: output.txt gives output001.txt, ...
QString PieceFileName(const QString &stem, int piece, const QString &extension);

// A line as the speech engines should read it: as written, in its own case and
// letters (any script), apostrophes and the punctuation that carries pauses and
// sense kept. Control characters and the stray symbols an engine would spell out
// ("asterisk", "hash") become blanks, square and curly brackets round ones; the
// line keeps its length, so chapter starts keep their columns. A pause line of
// the book's script stays as it is.
QString CleanSpeechText(const QString &text);

// Cuts a UTF-8 text file into cleaned pieces beside it, one line break after each
// line, and deletes the input; gives the number of pieces written. A read or
// write failure is reported once and ends the cut, which fails naming the file.
// The chapter starts beside the input ("<stem>.chapters") are carried to each
// piece's "<stem>NNN.chapters" (offsets in code points, as eSpeak NG counts);
// every piece gets one, empty or not.
Result<int> CutTextFileFSO(const QString &path, int rate, StageContext &context);
