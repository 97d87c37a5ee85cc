// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/stagecontext.h"
#include "core/convert/audio/booktags.h"
#include "core/convert/text/bookscript.h"

#include <QString>

// The name of the converter copied into a run's folder (its output folder is "mobi2html").
inline const QString kConverterName = QStringLiteral("mobi2html-converter");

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

// Why no book can be converted with the tools this machine has: lame missing, or
// the converter or the speech program missing from the application's folder;
// empty when all are there.
QString MissingToolMessage(const QString &appFolder);

// The chapter starts as lines "line<TAB>column<TAB>title" of the text's lines.
QString ChapterLines(const QString &text, const QList<ChapterStart> &chapters);

// Runs the converter copied into folder on the book, reads the HTML it wrote as
// the book's spoken script (see ReadBookScript, with options) and leaves the
// script's speech text in folder's output.txt (UTF-8), and its
// chapter starts beside it in output.chapters ("line<TAB>column<TAB>title"). Fails
// with the reason in plain words when no text came out: when the converter writes
// no HTML (nothing is written then, and the reason is the converter's own), when
// the text cannot be read or written, or when the book has none.
Result<ExtractedText> ReturnDocumentString(const QString &bookPath, const QString &folder,
                                           StageContext &context, const ScriptOptions &options = {});
