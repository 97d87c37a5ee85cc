// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QString>
#include <QStringList>

// The characters of a stretch at a speech rate of -10..10: about four minutes
// of speech at any rate, short enough that the processes finish a book close
// together and hold little on disk, long enough that starting a process for
// each costs little.
int StretchCharacters(int rate);

// A piece's text cut into stretches that separate speech processes can speak at
// once: each ends after a pause line of the script, once it holds at least
// `characters` characters, so every joint falls in a pause between blocks and
// no sentence is split. The stretches are "<stem>-NNN.txt" beside the piece,
// each with its "<stem>-NNN.chapters" (offsets in code points, as the piece's
// own); the piece's files stay. Gives the stretches' text files in order.
Result<QStringList> CutIntoStretches(const QString &pieceText, int characters);
