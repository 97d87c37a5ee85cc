// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/readingrules.h"

#include "core/convert/text/normalizer.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <optional>

namespace {

using Replacer = std::function<std::optional<QString>(const QRegularExpressionMatch &, const QString &)>;

// Each match replaced by what the replacer says; a match it declines stays.
QString replaceEach(const QString &text, const QRegularExpression &pattern, const Replacer &replace)
{
    QString result;
    qsizetype done = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<QString> spoken = replace(match, text);
        if (!spoken)
            continue;
        result += QStringView(text).mid(done, match.capturedStart() - done);
        result += *spoken;
        done = match.capturedEnd();
    }
    if (done == 0)
        return text;
    result += QStringView(text).mid(done);
    return result;
}

QString capitalized(const QString &words)
{
    return words.left(1).toUpper() + words.mid(1);
}

QString links(const QString &text, const ReadingOptions &options, const LanguageData *data)
{
    // The wording comes from the language's setting of this name, or the English pattern when that
    // setting is absent or empty; "{site}" is then replaced, so "a link to {site}" with "gutenberg
    // dot org" reads "a link to gutenberg dot org".
    const auto said = [data](const char *name, const char *english, const QString &site) {
        QString pattern = data ? data->setting(QString::fromLatin1(name)) : QString();
        if (pattern.isEmpty())
            pattern = QString::fromLatin1(english);
        return pattern.replace(QStringLiteral("{site}"), site);
    };
    const QString dot = data && !data->setting(QStringLiteral("dot")).isEmpty()
                            ? data->setting(QStringLiteral("dot"))
                            : QStringLiteral("dot");
    // An address ends at whitespace, angle brackets, quotes, parentheses or square brackets, so
    // one set in brackets leaves the closing bracket to the sentence.
    static const QRegularExpression web(QStringLiteral("\\b(?:https?://|www\\.)[^\\s<>\"“”()\\[\\]]+"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Group 1 is the domain alone, the only part of an e-mail address that is said.
    static const QRegularExpression mail(QStringLiteral("\\b[\\w.+-]+@((?:[\\w-]+\\.)+[A-Za-z]{2,})\\b"));
    static const QRegularExpression scheme(QStringLiteral("^(?:https?://)?(?:www\\.)?"),
                                           QRegularExpression::CaseInsensitiveOption);
    // "gutenberg dot org" for "https://www.gutenberg.org:80/ebooks/11".
    const auto siteName = [&dot](QString address) {
        address.remove(scheme);
        address = address.section(QLatin1Char('/'), 0, 0)
                      .section(QLatin1Char('?'), 0, 0)
                      .section(QLatin1Char('#'), 0, 0);
        address = address.section(QLatin1Char(':'), 0, 0).toLower();
        // Trailing signs such as a final hyphen or dot are chopped, so no "dot" is said at the
        // end.
        while (!address.isEmpty() && !address.back().isLetterOrNumber())
            address.chop(1);
        return address.replace(QLatin1Char('.'), QLatin1Char(' ') + dot + QLatin1Char(' '));
    };
    // When addresses are left out, each one is replaced by an empty string rather than kept.
    const bool leave = options.links == LinkReading::LeaveOut;
    QString result =
        replaceEach(text, web,
                    [&](const QRegularExpressionMatch &m,
                        [[maybe_unused]] const QString &subject) -> std::optional<QString> {
                        // The sentence's own punctuation after an address stays the sentence's.
                        QString address = m.captured(0);
                        QString trailing;
                        while (!address.isEmpty() && QStringLiteral(".,;:!?'\"’”").contains(address.back())) {
                            trailing.prepend(address.back());
                            address.chop(1);
                        }
                        const QString site = siteName(address);
                        if (site.isEmpty())
                            return std::nullopt;
                        // The trailing punctuation is put back even when the address is left out,
                        // so the sentence keeps its full stop.
                        return (leave ? QString() : said("link", "a link to {site}", site)) + trailing;
                    });
    // E-mail addresses are found in the text after web addresses were replaced, so one inside a
    // web address is not said twice.
    return replaceEach(
        result, mail,
        [&](const QRegularExpressionMatch &m,
            [[maybe_unused]] const QString &subject) -> std::optional<QString> {
            return leave ? QString() : said("e-mail", "an e-mail address at {site}", siteName(m.captured(1)));
        });
}

} // namespace

std::optional<int> RomanValue(const QString &roman)
{
    static const QRegularExpression valid(
        QStringLiteral("^M{0,3}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$"));
    // The pattern admits only well-formed numerals up to 3999 (at most three M); it also matches
    // the empty string, so emptiness is refused separately.
    if (roman.isEmpty() || !valid.match(roman).hasMatch())
        return std::nullopt;
    const auto value = [](QChar c) {
        switch (c.unicode()) {
        case 'I':
            return 1;
        case 'V':
            return 5;
        case 'X':
            return 10;
        case 'L':
            return 50;
        case 'C':
            return 100;
        case 'D':
            return 500;
        // After the pattern check only M can reach here.
        default:
            return 1000;
        }
    };
    int total = 0;
    for (qsizetype i = 0; i < roman.size(); ++i) {
        const int v = value(roman[i]);
        // A digit smaller than the one after it is subtracted: "XIV" is +10, -1, +5, giving 14.
        total += i + 1 < roman.size() && value(roman[i + 1]) > v ? -v : v;
    }
    return total;
}

QString NumberInWords(long long number)
{
    return SpellOut(QStringLiteral("en"), QStringLiteral("%spellout-cardinal-verbose"), number);
}

QString YearInWords(int year)
{
    // ICU says 2005 "two thousand five"; a British reader, as any count, "two
    // thousand and five".
    const QString asYear = SpellOut(QStringLiteral("en"), QStringLiteral("%spellout-numbering-year"), year);
    // A year that ICU words with "thousand" (2005) is said as a count instead, which gives "two
    // thousand and five".
    if (asYear.contains(QLatin1String("thousand")))
        return NumberInWords(year);
    // The hyphen after "oh" becomes a space, so 1905 reads "nineteen oh five".
    return QString(asYear).replace(QStringLiteral("oh-"), QStringLiteral("oh "));
}

QString NormalizedLanguage(const QString &declared)
{
    // "FR_ca" becomes "fr-ca" here; later steps work on this lower-case, hyphenated form.
    QString language = declared.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    // A declaration longer than 35 characters counts as none.
    if (language.size() > 35)
        return QString();
    QString base = language.section(QLatin1Char('-'), 0, 0);
    // The ISO 639 codes for undetermined, multiple and no linguistic content all mean no language.
    if (base == QLatin1String("und") || base == QLatin1String("mul") || base == QLatin1String("zxx"))
        return QString();
    // A three-letter code with a two-letter equivalent is replaced ("fre-ca" gives "fr-ca"); one
    // without stays as it is.
    if (base.size() == 3) {
        // ISO 639-2 ("fre", "deu", "eng") as the two letters the voices use.
        const QLocale::Language named =
            QLocale::codeToLanguage(base, QLocale::ISO639Part2 | QLocale::ISO639Part3);
        const QString two =
            named == QLocale::AnyLanguage ? QString() : QLocale::languageToCode(named, QLocale::ISO639Part1);
        if (!two.isEmpty())
            base = two;
    }
    const QString rest = language.section(QLatin1Char('-'), 1);
    return rest.isEmpty() ? base : base + QLatin1Char('-') + rest;
}

namespace {

// Short words in capitals are taken for letters to spell ("LA MANCHA" is
// "L A Mancha", "let US go" "let U S go"): a line or phrase set in capitals is
// written as a title is, and the few everyday words set alone in capitals for
// stress are written small. "the US" and words of Roman figures stay as they are.
// The few everyday words set alone in capitals for stress ("let US go"), from
// the language's table, never after an article of its table ("the US").
QRegularExpression stressedWords(const LanguageData *data)
{
    QStringList words;
    // Without language data or a "stressed-words" table, no pattern is built.
    for (const QString &word : data ? data->words(QStringLiteral("stressed-words")) : QStringList())
        words << QRegularExpression::escape(word);
    // An empty pattern makes the capitals pass skip the stressed-words step.
    if (words.isEmpty())
        return QRegularExpression();
    QStringList articles;
    for (const QString &article : data->words(QStringLiteral("articles"))) {
        // Each article is blocked both as written and capitalised, each followed by a space, so
        // "the US" and "The US" both keep their capitals.
        articles << QRegularExpression::escape(article) + QLatin1Char(' ');
        articles << QRegularExpression::escape(capitalized(article)) + QLatin1Char(' ');
    }
    const QString notAfter =
        articles.isEmpty() ? QString()
                           : QStringLiteral("(?<!") + articles.join(QLatin1Char('|')) + QLatin1Char(')');
    // A word matches only after a small letter and a space, before a space, punctuation or the
    // end, and not before another word of two capitals: in "let US go" "US" becomes "us".
    return QRegularExpression(notAfter + QStringLiteral("(?<=\\p{Ll} )(") + words.join(QLatin1Char('|')) +
                              QStringLiteral(")(?=[\\s,;:!?)”\"]|$)(?!\\s+\\p{Lu}{2})"));
}

QString capitals(const QString &text, const LanguageData *data, const QRegularExpression &stressed)
{
    // "THE BBC AND NATO": an acronym keeps its capitals, so it is spelled or
    // said as its readers say it; a word without a vowel is one.
    static const QRegularExpression vowel(QStringLiteral("[AEIOUY]"));
    const QStringList acronyms = data ? data->words(QStringLiteral("acronyms")) : QStringList();
    // A run is two or more capital words joined by spaces or hyphens, each word allowing one
    // apostrophe part, with no letter touching either end.
    static const QRegularExpression run(QStringLiteral(
        "(?<![\\p{L}'’])\\p{Lu}+(?:['’]\\p{Lu}+)?(?:[ \\-]\\p{Lu}+(?:['’]\\p{Lu}+)?)+(?![\\p{L}'’])"));
    static const QRegularExpression word(QStringLiteral("(?<![\\p{L}'’])\\p{Lu}{2,}(?![\\p{L}])"));
    static const QRegularExpression longWord(QStringLiteral("\\p{Lu}{4}"));
    static const QRegularExpression roman(QStringLiteral("^[IVXLCDM]+$"));
    QString result = replaceEach(
        text, run,
        [&](const QRegularExpressionMatch &m,
            [[maybe_unused]] const QString &subject) -> std::optional<QString> {
            // A run without four capitals in a row, such as "THE US", is left alone.
            if (!longWord.match(m.captured(0)).hasMatch())
                return std::nullopt;
            // As a title is set: "The Hound of the Baskervilles".
            return replaceEach(
                m.captured(0), word,
                [&](const QRegularExpressionMatch &w,
                    [[maybe_unused]] const QString &words) -> std::optional<QString> {
                    // Roman numerals, the table's acronyms and words without a vowel (Y counts as
                    // one) keep their capitals.
                    if (roman.match(w.captured(0)).hasMatch() || acronyms.contains(w.captured(0)) ||
                        !vowel.match(w.captured(0)).hasMatch())
                        return std::nullopt;
                    const QString small = w.captured(0).toLower();
                    // Positions are within the run, so its first word and any word over three
                    // letters are capitalised: "THE HOUND OF THE BASKERVILLES" becomes "The Hound
                    // of the Baskervilles".
                    return w.capturedStart() == 0 || w.capturedLength() > 3 ? capitalized(small) : small;
                });
        });
    if (!stressed.isValid() || stressed.pattern().isEmpty())
        return result;
    return replaceEach(result, stressed,
                       [](const QRegularExpressionMatch &m, [[maybe_unused]] const QString &subject)
                           -> std::optional<QString> { return m.captured(1).toLower(); });
}

} // namespace

// The passes a language's settings name, in order: "links" (web and e-mail
// addresses), "classes" (the text normaliser every language shares) and
// "capitals" (words set in capitals), each read by the language's tables.
QList<ReadingPass> ReadingPassesNamed(const QStringList &names, const LanguageData *data)
{
    QList<ReadingPass> passes;
    for (const QString &name : names) {
        // Passes are added in the order the names are given; each one holds the data pointer, not
        // a copy of the tables.
        if (name == QLatin1String("links"))
            passes << [data](const QString &text, const ReadingOptions &options) {
                return links(text, options, data);
            };
        else if (name == QLatin1String("classes") && data)
            passes <<
                [data](const QString &text, const ReadingOptions &) { return NormalizeText(text, *data); };
        else if (name == QLatin1String("capitals"))
            passes << [data, stressed = stressedWords(data)](const QString &text, const ReadingOptions &) {
                return capitals(text, data, stressed);
            };
        else
            qWarning("reading rules of %s: no pass is called \"%s\"",
                     qUtf8Printable(data ? data->code : QString()), qUtf8Printable(name));
    }
    return passes;
}

const LanguageRules *LanguageRulesFor(const QString &language)
{
    const LanguageData *data = LanguageDataFor(language);
    for (const LanguageRules &rules : Languages()) {
        // Records are matched by identity of their data pointer; a language without data finds no
        // record.
        if (data && rules.data == data)
            return &rules;
    }
    return nullptr;
}

bool HasReadingRules(const QString &language)
{
    const LanguageRules *rules = LanguageRulesFor(language);
    // A record with no passes counts as having no rules.
    return rules && !rules->passes.isEmpty();
}

QString ApplyReadingRules(const QString &text, const LanguageRules *rules, const ReadingOptions &options)
{
    QString result = text;
    // Each pass reads the previous pass's output; with no record the text comes back unchanged.
    for (const ReadingPass &pass : rules ? rules->passes : QList<ReadingPass>())
        result = pass(result, options);
    return result;
}

QString ApplyReadingRules(const QString &text, const QString &language, const ReadingOptions &options)
{
    // The record is looked up anew on each call.
    return ApplyReadingRules(text, LanguageRulesFor(language), options);
}
