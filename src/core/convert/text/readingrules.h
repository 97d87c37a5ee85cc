// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// How a reader says what a book writes in figures and abbreviations, for one
// language (English so far): chapter and regnal numerals, years, money, common
// abbreviations, times of day, fractions and web addresses. A rule fires only
// where it is sure; elsewhere the text is left for the engine to read as written.

enum class LinkReading {
    SiteName, // "a link to gutenberg dot org"
    LeaveOut, // nothing
};

struct ReadingOptions
{
    LinkReading links = LinkReading::SiteName;
};

// A language as a book may declare it ("FR_ca", "fre", "eng", "und") in the
// form the program works with ("fr-ca", "fr", "en", and empty for none).
QString NormalizedLanguage(const QString &declared);

// Whether rules exist for this language ("en", "en-GB"; empty: not declared,
// read as English).
bool HasReadingRules(const QString &language);

// The text as a reader of this language says it. Text in a language without
// rules comes back as it is.
QString ApplyReadingRules(const QString &text, const QString &language, const ReadingOptions &options = {});

// Whole numbers as English words: 21 is "twenty-one", 1814 "one thousand eight
// hundred and fourteen".
QString NumberInWords(long long number);
// The value of a Roman numeral written in capitals ("XIV" is 14); none for a
// text that is no well-formed numeral ("IIII", "Mix").
std::optional<int> RomanValue(const QString &roman);

// A year as it is said: 1814 "eighteen fourteen", 1900 "nineteen hundred", 1905
// "nineteen oh five", 2005 "two thousand and five".
QString YearInWords(int year);
