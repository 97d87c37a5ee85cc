#pragma once

#include "core/base/result.h"

#include <QList>
#include <QString>

// Where a chapter starts in the text HtmlInnerText gives, and its title.
struct ChapterStart
{
    qsizetype offset = 0;
    QString title;
};

// An HTML file parsed (never run, never fetching anything) and read back as the
// text a reader sees: block elements and <br> break lines, paragraphs are set off
// by a blank line, <script>, <style> and <head> give nothing, runs of white space
// collapse, entities are decoded. Fails when the file cannot be parsed.
// With chapters, also says where the chapters start: at each entry of the book's
// table of contents (the converter marks them with data-narravox-chapter), or,
// in a book without one, at each h1, h2 and h3 heading (titled by the heading),
// or, in a book without headings, at each page break (titled by the line that
// follows it).
Result<QString> HtmlInnerText(const QString &htmlFile, QList<ChapterStart> *chapters = nullptr);
