#pragma once

#include <QString>

// An HTML file parsed (never run, never fetching anything) and read back as the
// text a reader sees: block elements and <br> break lines, paragraphs are set off
// by a blank line, <script>, <style> and <head> give nothing, runs of white space
// collapse, entities are decoded. Throws Failure when the file cannot be parsed.
QString HtmlInnerText(const QString &htmlFile);
