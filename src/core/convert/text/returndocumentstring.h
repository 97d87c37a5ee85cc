// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/stagecontext.h"
#include "core/convert/contract/book.h"
#include "core/convert/text/bookscript.h"

#include <QString>

// The converter stops itself after ten minutes; this bounds a converter that
// cannot even get that far.
inline constexpr int kConverterTimeLimitMs = 11 * 60 * 1000;

struct ExtractedText
{
    QString text;
    BookMetadata metadata;        // what the book says about itself, for the MP3's tags
    QList<ChapterStart> chapters; // where in text its chapters start
    LeftOut leftOut;              // what the script leaves out of the book
    QString printed;              // the script as narravox-convert --text shows it
};

// Copies every input format's converter from the application's folder into a
// run's folder, under its ConverterCopyName. One that cannot be copied is not
// there to start: the book's conversion then says so.
void CopyConverters(const QString &appFolder, const QString &folder);

// Runs the converter of the book's format, copied into folder (ConverterCopyName),
// on the book, reads the HTML it wrote as the book's spoken script (see
// ReadBookScript, with options) and leaves the script's speech text in folder's
// output.txt, and its chapter starts beside it in output.chapters (speechtext.h). Fails
// with the reason in plain words when no text came out: when the converter writes
// no HTML (nothing is written then, and the reason is the converter's own), when
// the text cannot be read or written, or when the book has none.
Result<ExtractedText> ReturnDocumentString(const QString &bookPath, const QString &folder,
                                           StageContext &context, const ScriptOptions &options = {});
