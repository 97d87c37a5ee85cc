// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/audio/timedtext.h"
#include "core/convert/contract/book.h"
#include "core/convert/contract/outputformat.h"

#include <QList>
#include <QString>

// A book made as one file per chapter, for players that play files as tracks
// (car and USB head units, VLC 3, players that need a file per chapter): a
// folder named after the book ("Author - Title"), in it "NN - Chapter title.mp3"
// numbered in order and padded to the count, each tagged as the book and titled
// and numbered as its chapter, and a playlist of them. The files are cut from
// the whole book's audio between frames, in the pause before each chapter, so
// together they are exactly the book.

// A name made safe for every file system: no separators, no characters Windows
// refuses, no control characters, no leading or trailing dots or blanks, at most
// `longest` UTF-8 bytes; empty when nothing is left.
QString SafeFileName(const QString &name, int longest = 120);

// The folder's name for a book: "Author - Title", the title alone, else the
// book's file name.
QString ChapterFolderName(const BookMetadata &metadata, const QString &fallbackTitle);

struct ChapterFolderRequest
{
    int audio = -1;        // the whole book's audio, no tag, open for reading
    QString destination;   // where the folder goes
    QString folderName;    // ChapterFolderName()
    BookMetadata metadata; // the book's tags
    QString fallbackTitle; // the title when the book has none
    QList<BookChapter> chapters;
    double lead = 1; // seconds of the pause before a chapter kept at its file's start
    TimedTextFormat timedText = TimedTextFormat::None; // written beside each file
    QList<TimedLine> lines;                            // the whole book's, when it is
    // A chapter longer than this is cut, as parts are (CapCuts), in these
    // pauses: files "NN - Title (Part 1 of 2).mp3". 0: never.
    double maxSeconds = 0;
    QList<double> pauses;
    QString workStem = QStringLiteral(".nvx"); // the hidden name the folder is built under starts so
};

// Fails with why when a folder of chapters cannot go to path: something is
// there that is not a folder of chapters made before.
Result<void> ChapterFolderIsFree(const QString &path);

// Writes the folder whole beside the destination's other files under a hidden
// name, then puts it in place: a folder of chapters made before (its marker
// file, and only audio files and playlists beside it) is replaced only now, and
// any other thing of that name is left as it is and the book fails. Gives the
// folder's path, or what went wrong, with nothing left behind.
Result<QString> WriteChapterFolder(const OutputFormat &format, const ChapterFolderRequest &request);

// Where to cut a book of `total` seconds into parts of at most `cap` seconds:
// at the latest chapter start (chapterStarts, where its file would begin) that
// keeps the part under the cap, else at the latest pause between paragraphs
// within it, else at the first pause after it: never inside a word.
QList<double> CapCuts(double total, double cap, const QList<double> &chapterStarts,
                      const QList<double> &pauses);

struct PartFilesRequest
{
    int audio = -1;        // the whole book's audio, no tag, open for reading
    QString destination;   // where the parts go
    QString stem;          // "Title" of "Title (Part 1 of 3).mp3"
    BookMetadata metadata; // the book's tags
    QString fallbackTitle; // the title when the book has none
    QList<BookChapter> chapters;
    QList<double> cuts;                                // CapCuts()
    TimedTextFormat timedText = TimedTextFormat::None; // written beside each part
    QList<TimedLine> lines;                            // the whole book's, when it is
    QString workStem = QStringLiteral(".nvx");         // the hidden name the parts are built under starts so
};

// Writes the book as parts "stem (Part n of N).mp3", each tagged as the book,
// numbered, with its own chapter marks from its own zero (a chapter that runs
// on from the part before is marked at 0). All are written whole under a
// hidden folder first, then each takes its name. Gives their paths in order.
Result<QStringList> WritePartFiles(const OutputFormat &format, const PartFilesRequest &request);
