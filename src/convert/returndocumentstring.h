#pragma once

#include "../app/prompt.h"

#include <QString>

struct RunProgress;

// The work-folder name of the copied converter (the output folder is "mobi2html").
inline const QString kConverterName = QStringLiteral("mobi2html-converter");

struct ExtractedText
{
    QString text;
    QString reason; // why no text came out, in plain words; empty when text was written
};

// Runs the converter on the book, reads the HTML it wrote as plain text and leaves
// that text in the work folder's output.txt (UTF-8). When the converter writes no
// HTML, nothing is written and the converter's own reason is returned.
ExtractedText ReturnDocumentString(const QString &bookPath, Prompt &prompt, RunProgress *progress = nullptr);
