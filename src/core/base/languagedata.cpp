// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/languagedata.h"

#include "core/base/language.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <memory>
#include <unicode/fieldpos.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

namespace {

// A table is a page of words, not a book: anything larger is no table of ours.
constexpr qint64 kLargestTable = 1 << 20;

// The built-in tables, compiled into the program from data/languages.
const QString kBuiltIn = QStringLiteral(":/languages");

// Reads each .txt file of one language folder in name order into data, and records any file too
// large, unreadable or not UTF-8 in problems. user marks a user folder, whose rows go before those
// already read.
void readFolder(const QString &folder, LanguageData &data, bool user)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        QFile file(path);
        // Size is checked before opening, so an oversized file is never read into memory.
        if (file.size() > kLargestTable) {
            data.problems << QStringLiteral("%1 is larger than 1 MB, so it is not used").arg(path);
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            data.problems << QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
            continue;
        }
        // A fresh decoder for each file, so an error in one file cannot mark the next.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(file.readAll());
        if (utf8.hasError()) {
            data.problems
                << QStringLiteral("%1 is not UTF-8 text, so it is not used; save it as UTF-8").arg(path);
            continue;
        }
        // "units.txt" gives the table "units".
        const QString table = name.chopped(4);
        const QList<TableRow> rows = ParseLanguageTable(text);
        // language.txt fills settings, and a later key replaces an earlier one. Because the user
        // folder is read second, user settings win.
        if (table == QLatin1String("language")) {
            for (const TableRow &row : rows)
                data.settings.insert(row.key, row.value);
        } else if (user) {
            // User rows go in front, so lookup, which takes the first match, finds a user row
            // before a built-in row with the same key.
            data.tables[table] = rows + data.tables.value(table);
        } else {
            data.tables[table] += rows;
        }
    }
}

} // namespace

const QList<TableRow> &LanguageData::table(const QString &name) const
{
    // A static empty list lets a missing table be returned by reference without inserting it.
    static const QList<TableRow> none;
    const auto it = tables.constFind(name);
    return it == tables.cend() ? none : *it;
}

QStringList LanguageData::words(const QString &name) const
{
    QStringList keys;
    for (const TableRow &row : table(name))
        keys << row.key;
    return keys;
}

QStringList LanguageData::lookup(const QString &tableName, const QString &key) const
{
    for (const TableRow &row : table(tableName)) {
        // Only the first row with this key counts; later duplicates are never returned.
        if (row.key == key)
            return row.fields;
    }
    return {};
}

QList<TableRow> ParseLanguageTable(const QString &text)
{
    QList<TableRow> rows;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only " = " with blanks on both sides splits a line, so "a=b" becomes the lone key "a=b".
        const qsizetype equals = line.indexOf(QLatin1String(" = "));
        TableRow row;
        row.key = (equals < 0 ? line : line.left(equals)).trimmed().toString();
        if (equals >= 0) {
            // "Mr. = mister | title" gives key "Mr.", value "mister | title" and fields "mister"
            // and "title".
            row.value = line.mid(equals + 3).trimmed().toString();
            for (QStringView field : line.mid(equals + 3).split(QLatin1Char('|')))
                row.fields << field.trimmed().toString();
        }
        // A line such as "= x" leaves an empty key and is dropped.
        if (!row.key.isEmpty())
            rows << row;
    }
    return rows;
}

QList<LanguageData> ReadLanguageData(const QStringList &folders)
{
    QList<LanguageData> languages;
    for (qsizetype f = 0; f < folders.size(); ++f) {
        const QDir root(folders[f]);
        for (const QString &code : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            // A language found in several folders is merged into one entry.
            auto it = std::find_if(languages.begin(), languages.end(),
                                   [&](const LanguageData &data) { return data.code == code; });
            if (it == languages.end()) {
                languages.append(LanguageData{code, {}, {}, {}});
                it = languages.end() - 1;
            }
            // Every folder after the first counts as a user folder.
            readFolder(root.filePath(code), *it, f > 0);
        }
    }
    // English first: a book that declares no language is read as English.
    std::stable_sort(languages.begin(), languages.end(), [](const LanguageData &a, const LanguageData &b) {
        // The comparison is true only when a is "en" and b is not; stable_sort keeps the name
        // order of the rest.
        return (a.code == QLatin1String("en")) > (b.code == QLatin1String("en"));
    });
    return languages;
}

QString UserLanguageDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/narravox/languages");
}

const QList<LanguageData> &LanguageDataSets()
{
    // Read once on the first call; the problems are logged then and never again.
    static const QList<LanguageData> languages = [] {
        QList<LanguageData> read = ReadLanguageData({kBuiltIn, UserLanguageDataFolder()});
        for (const LanguageData &data : read) {
            for (const QString &problem : data.problems)
                qWarning("%s", qUtf8Printable(problem));
        }
        return read;
    }();
    return languages;
}

const LanguageData *LanguageDataFor(const QString &language)
{
    // "de-AT" gives "de"; an empty language is looked up as English.
    const QString base = language.isEmpty() ? QStringLiteral("en") : BaseLanguage(language);
    for (const LanguageData &data : LanguageDataSets()) {
        if (data.code == base)
            return &data;
    }
    return nullptr;
}

namespace {

// One formatter per locale and thread: ICU's formatters are not to be shared
// between threads, and building one reads ICU's data.
icu::RuleBasedNumberFormat *formatterFor(const QString &locale)
{
    thread_local QHash<QString, std::shared_ptr<icu::RuleBasedNumberFormat>> formatters;
    auto it = formatters.find(locale);
    if (it == formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_shared<icu::RuleBasedNumberFormat>(
            icu::URBNF_SPELLOUT, icu::Locale(locale.toLatin1().constData()), status);
        // A formatter that failed to build is stored as null, so that locale is not built again on
        // each call, and spell returns empty for it.
        it = formatters.insert(locale, U_SUCCESS(status) ? formatter : nullptr);
    }
    return it->get();
}

bool hasRuleSet(const icu::RuleBasedNumberFormat &formatter, const icu::UnicodeString &ruleSet)
{
    // Rule-set names are compared first, so an unknown rule set gives an empty result without
    // reaching format.
    for (int32_t i = 0; i < formatter.getNumberOfRuleSetNames(); ++i) {
        if (formatter.getRuleSetName(i) == ruleSet)
            return true;
    }
    return false;
}

template <typename Number> QString spell(const QString &locale, const QString &ruleSet, Number number)
{
    icu::RuleBasedNumberFormat *formatter = formatterFor(locale);
    // QString holds UTF-16, which ICU's UnicodeString takes without conversion.
    const icu::UnicodeString name(reinterpret_cast<const char16_t *>(ruleSet.utf16()),
                                  int32_t(ruleSet.size()));
    if (!formatter || !hasRuleSet(*formatter, name))
        return QString();
    icu::UnicodeString out;
    icu::FieldPosition position;
    UErrorCode status = U_ZERO_ERROR;
    formatter->format(number, name, out, position, status);
    if (U_FAILURE(status))
        return QString();
    QString words(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
    // U+00AD is the soft hyphen that ICU puts inside long compounds.
    return words.remove(QChar(0x00AD));
}

} // namespace

QString SpellOut(const QString &locale, const QString &ruleSet, long long number)
{
    // The cast selects ICU's 64-bit integer overload of format.
    return spell(locale, ruleSet, int64_t(number));
}

QString SpellOutDecimal(const QString &locale, const QString &ruleSet, double number)
{
    return spell(locale, ruleSet, number);
}

QStringList NoSentenceEndAfter(const QString &language, QStringList *mayEnd)
{
    QStringList written;
    for (const LanguageData &data : LanguageDataSets()) {
        // An empty language collects every language's rows.
        if (!language.isEmpty() && data.code != BaseLanguage(language))
            continue;
        for (const TableRow &row : data.table(QStringLiteral("abbreviations"))) {
            // Only abbreviations containing a dot take part; "may-end-sentence" in the second
            // field sends a row to mayEnd instead.
            if (!row.key.contains(QLatin1Char('.')))
                continue;
            if (!row.field(1).contains(QLatin1String("may-end-sentence")))
                written << row.key;
            else if (mayEnd)
                *mayEnd << row.key;
        }
        written << data.words(QStringLiteral("no-sentence-end"));
    }
    // Forms shared by several languages are kept once, at their first place.
    written.removeDuplicates();
    return written;
}
