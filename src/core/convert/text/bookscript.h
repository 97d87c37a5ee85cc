// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/speechtext.h"
#include "core/convert/text/pronunciations.h"
#include "core/convert/text/readingrules.h"

#include <QList>
#include <QString>

// The spoken script of a book: what a listener should hear, read from the
// converter's HTML as the book's structure (its chapters, headings, paragraphs,
// notes, captions) rather than as flat text. What a reader skips is left out:
// the distributor's licence, the book's own contents page and index, page
// numbers, note markers and captions without words, each unless asked to keep
// it. Where unsure, a block is spoken: no word of the story is dropped.

// What the user asks to keep, and the pauses, in seconds.
struct ScriptOptions
{
    bool keepLicence = false;                    // the distributor's licence, notices, imprint and colophon
    bool keepContents = false;                   // the book's contents page and index
    bool keepPageNumbers = false;                // "[Pg 12]" and page-number anchors
    bool keepNoteMarkers = false;                // "[1]", superscript numbers, "↩" in the running text
    bool keepCaptions = false;                   // "[Illustration]" and captions that are only a file name
    double paragraphPause = 0.5;                 // after a paragraph
    double chapterPause = 2.0;                   // before a chapter
    static constexpr double kHeadingPause = 1.0; // after a heading
    bool readLinks = true;         // web and e-mail addresses said as the site's name, else left out
    QString language;              // the book's language, for the reading rules; empty: English
    Pronunciations pronunciations; // the user's own words, said first

    bool operator==(const ScriptOptions &) const = default;
};

enum class BlockKind { Heading, ChapterStart, Paragraph };

struct ScriptBlock
{
    BlockKind kind = BlockKind::Paragraph;
    QString text;         // as spoken; lines are word breaks
    QString chapterTitle; // for a chapter start: the title its mark carries
};

// What was left out of one book, for the summary.
struct LeftOut
{
    int licenceWords = 0;
    int contentsWords = 0; // the contents page
    int indexWords = 0;
    int pageNumbers = 0;
    int noteMarkers = 0;
    int captions = 0;
    QStringList unreadable;   // parts of the book its converter could not read
    int unvoicedPhonemes = 0; // known only once the book is spoken

    bool isEmpty() const;
    // "licence 2,898 words, contents page, 256 page numbers, 4 note markers"; empty
    // when nothing was.
    QString summary() const;
    // One line a kind, with word counts, for narravox-convert --text.
    QString details() const;
};

struct BookScript
{
    QList<ScriptBlock> blocks;
    LeftOut leftOut;
    ScriptOptions options;

    // The text for speech: each block's lines, then a pause line (PauseLine,
    // speechtext.h) where the script pauses; with chapters, also where the
    // chapters start in it, the first at 0.
    QString speechText(QList<ChapterStart> *chapters = nullptr) const;
    // The script as narravox-convert --text prints it: a blank line between
    // blocks, each chapter start's first line beginning with "## ".
    QString printed() const;
};

// Reads the converter's HTML into the spoken script. Fails when the file cannot
// be parsed.
Result<BookScript> ReadBookScript(const QString &htmlFile, const ScriptOptions &options);

// The number of words in a text, as a listener counts them.
int CountWords(QStringView text);
