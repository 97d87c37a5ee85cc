// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/languagedata.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// How a reader says what a book writes in figures and abbreviations, by each
// language's tables (core/base/languagedata.h) and the normaliser they drive
// (normalizer.h). A rule fires only where it is sure; elsewhere the text is left
// for the engine to read as written.

enum class LinkReading {
    SiteName, // "a link to gutenberg dot org"
    LeaveOut, // nothing
};

struct ReadingOptions
{
    LinkReading links = LinkReading::SiteName;
};

// One pass of a language's reading rules over a block's text.
using ReadingPass = std::function<QString(const QString &text, const ReadingOptions &options)>;

// What a reader of one language knows that a book's markup does not say: the
// words its divisions go by, the titles of its contents page and index, what an
// untitled chapter is called, and the passes that say its figures and
// abbreviations, in order. One record per language, made from the language's
// tables; a book's record is chosen once, from the language it declares, and
// handed to the script reader and the reading rules. A language without a
// record is read as written.
struct LanguageRules
{
    QString language;           // the base code: "en"
    QStringList divisionWords;  // lower case: "chapter", "book", ...
    QStringList contentsTitles; // regular expressions, any case: "(table of |detailed )?contents"
    QStringList indexTitles;    // the same, for an index at the book's end
    QString untitledChapter;    // "Chapter %1"; empty: English's
    QList<ReadingPass> passes;  // applied in this order
    const LanguageData *data = nullptr;
};

// Every language's record, English first. A book's front matter is often in
// another language than its text, so contents pages and divisions are looked
// for by every record's words.
const QList<LanguageRules> &Languages();
// The record for a language ("en-GB": English's; empty, as for a book that
// declares none: English's); none for a language without one.
const LanguageRules *LanguageRulesFor(const QString &language);
// The passes a language's "passes" setting names ("links, classes, ..."), for
// its tables.
QList<ReadingPass> ReadingPassesNamed(const QStringList &names, const LanguageData *data);

// A language as a book may declare it ("FR_ca", "fre", "eng", "und") in the
// form the program works with ("fr-ca", "fr", "en", and empty for none).
QString NormalizedLanguage(const QString &declared);

// Whether rules exist for this language ("en", "en-GB"; empty: not declared,
// read as English).
bool HasReadingRules(const QString &language);

// The text as a reader of this language says it. Text in a language without
// rules comes back as it is.
QString ApplyReadingRules(const QString &text, const LanguageRules *rules,
                          const ReadingOptions &options = {});
QString ApplyReadingRules(const QString &text, const QString &language, const ReadingOptions &options = {});

// Whole numbers as English words, by ICU: 21 is "twenty-one", 1814 "one
// thousand eight hundred and fourteen".
QString NumberInWords(long long number);
// The value of a Roman numeral written in capitals ("XIV" is 14); none for a
// text that is no well-formed numeral ("IIII", "Mix").
std::optional<int> RomanValue(const QString &roman);

// A year as it is said: 1814 "eighteen fourteen", 1900 "nineteen hundred", 1905
// "nineteen oh five", 2005 "two thousand and five".
QString YearInWords(int year);
