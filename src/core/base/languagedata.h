// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What a reader of one language knows that a book does not say, as data: one
// folder per language, a few plain text files in it (abbreviations.txt,
// units.txt, ...). The program's own folders are built in; a user's folder of
// the same name adds rows to them and wins over them, and a folder of a
// language the program does not ship adds that language.
//
// Every file has one row a line: "written = spoken | more | fields", a lone
// word, or a "# comment". language.txt holds settings, "name = value".

struct TableRow
{
    QString key;        // what is written
    QStringList fields; // what follows "=", split at "|"; empty for a lone word
    QString value;      // what follows "=", whole

    QString field(qsizetype i) const { return fields.value(i); }
};

struct LanguageData
{
    QString code; // "en"
    QHash<QString, QString> settings;
    QHash<QString, QList<TableRow>> tables; // by file name without ".txt"
    QStringList problems;                   // files not read, and why

    QString setting(const QString &name, const QString &fallback = QString()) const
    {
        return settings.value(name, fallback);
    }
    const QList<TableRow> &table(const QString &name) const;
    // The keys of a table: a word list.
    QStringList words(const QString &name) const;
    // The fields of the first row written so; empty when there is none.
    QStringList lookup(const QString &table, const QString &key) const;
};

// The rows of one file's text.
QList<TableRow> ParseLanguageTable(const QString &text);

// Every language there is data for, read once: the built-in ones, then those of
// the user's folder. A language's user rows come before its built-in ones.
const QList<LanguageData> &LanguageDataSets();
// The data for a language ("de-AT": German's); none for a language without.
const LanguageData *LanguageDataFor(const QString &language);
// Where a user adds or corrects rules: <data>/narravox/languages/<code>/.
QString UserLanguageDataFolder();
// Reads the tables from these folders, built-in first; for tests.
QList<LanguageData> ReadLanguageData(const QStringList &folders);

// A number in words by one of ICU's spell-out rule sets of a locale ("de",
// "%spellout-ordinal-n"); empty when the locale has no such rule set. Words
// come without the soft hyphens ICU puts inside long compounds.
QString SpellOut(const QString &locale, const QString &ruleSet, long long number);
// A decimal number ("3.25") the same way.
QString SpellOutDecimal(const QString &locale, const QString &ruleSet, double number);

// The written forms after which a sentence does not end in a language ("Mr.",
// "z. B.", "M."): its abbreviations that never close a sentence and its list of
// further ones. Empty language: every language's, for text whose language is
// not known. mayEnd gets those that may close one ("usw.", "av. J.-C."): no
// sentence ends inside them.
QStringList NoSentenceEndAfter(const QString &language, QStringList *mayEnd = nullptr);
