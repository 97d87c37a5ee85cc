// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/readingrules.h"

namespace {

QStringList listSetting(const LanguageData &data, const QString &name)
{
    QStringList values;
    // " | " parts a list; a lone "|" belongs to a regular expression.
    for (const QString &value : data.setting(name).split(QStringLiteral(" | "), Qt::SkipEmptyParts))
        values << value.trimmed();
    return values;
}

} // namespace

// The languages Narravox knows how to read, one record each, from their tables.
// A language's contents-page titles alone already keep its books' contents
// pages out of the speech; its passes make it said as its readers say it.
const QList<LanguageRules> &Languages()
{
    static const QList<LanguageRules> languages = [] {
        QList<LanguageRules> made;
        for (const LanguageData &data : LanguageDataSets()) {
            QStringList divisions;
            for (const QString &word : data.words(QStringLiteral("divisions")))
                divisions << word.toLower();
            QStringList passes;
            for (const QString &pass : data.setting(QStringLiteral("passes")).split(QLatin1Char(',')))
                passes << pass.trimmed();
            passes.removeAll(QString());
            made.append({data.code, divisions, listSetting(data, QStringLiteral("contents titles")),
                         listSetting(data, QStringLiteral("index titles")),
                         data.setting(QStringLiteral("untitled chapter")), ReadingPassesNamed(passes, &data),
                         &data});
        }
        return made;
    }();
    return languages;
}
