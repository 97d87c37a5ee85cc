// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/languagedata.h"

#include <QString>

// Text normalisation for speech, the same for every language: the text is cut
// into tokens (words, runs of figures, blanks, signs), each place is classed by
// its token and its neighbours (a month after a day, a unit after a figure, a
// title before a numeral, a currency sign), and a class is said by the
// language's tables and ICU's number words. The classes: abbreviation, money,
// clock time, date, ordinal, decade, percentage, measure, fraction, decimal,
// range, year, serial digits, Roman numerals (regnal, division, century, list)
// and plain grouped numbers. What no class claims for sure stays as written,
// for the speech engine reads a figure well enough alone.
QString NormalizeText(const QString &text, const LanguageData &data);
