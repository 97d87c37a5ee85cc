// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Language codes as books, voices and the user's own locale give them.

// The base of a language code, lower-case: "fr" for "fr-CA" or "fr_ca".
QString BaseLanguage(const QString &language);

// 0 for the user's own language and country, 1 for the bare language, 2 for its
// other countries, 3 for the rest.
int LanguageRank(const QString &voiceLanguage);
