// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/language.h"

#include <QLocale>

QString BaseLanguage(const QString &language)
{
    return language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

int LanguageRank(const QString &voiceLanguage)
{
    // Qt names locales with an underscore ("en_GB"), so the name is lowered and hyphenated to
    // compare with voice codes such as "en-gb".
    QString locale = QLocale::system().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    // Without a usable system locale, British English is assumed.
    if (locale.isEmpty() || locale == QLatin1String("c") || locale == QLatin1String("posix"))
        locale = QStringLiteral("en-gb");
    const QString language = voiceLanguage.toLower();
    if (language == locale)
        return 0;
    const QString base = locale.section(QLatin1Char('-'), 0, 0);
    if (language == base)
        return 1;
    // With locale "en-gb", "en-us" gives 2 and "fr" gives 3.
    return language.section(QLatin1Char('-'), 0, 0) == base ? 2 : 3;
}
