// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/readingrules.h"

// The languages Narravox knows how to read, one record each. A language's
// contents-page titles alone already keep its books' contents pages out of the
// speech; its reading passes make it said as its readers say it.
const QList<LanguageRules> &Languages()
{
    static const QList<LanguageRules> languages = {
        {QStringLiteral("en"),
         {QStringLiteral("chapter"), QStringLiteral("book"), QStringLiteral("part"), QStringLiteral("volume"),
          QStringLiteral("canto"), QStringLiteral("act"), QStringLiteral("scene"), QStringLiteral("section")},
         {QStringLiteral("(table of |detailed )?contents")},
         {QStringLiteral("index")},
         QStringLiteral("Chapter %1"),
         EnglishReadingPasses()},
        {QStringLiteral("fr"),
         {},
         {QStringLiteral("table des mati[eè]res"), QStringLiteral("sommaire")},
         {},
         QString(),
         {}},
        {QStringLiteral("de"),
         {},
         {QStringLiteral("inhalt"), QStringLiteral("inhaltsverzeichnis")},
         {},
         QString(),
         {}},
        {QStringLiteral("es"),
         {},
         {QStringLiteral("[íi]ndice"), QStringLiteral("contenidos?")},
         {},
         QString(),
         {}},
    };
    return languages;
}
