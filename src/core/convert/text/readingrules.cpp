// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/readingrules.h"

#include "core/base/language.h"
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
    const auto said = [data](const char *name, const char *english, const QString &site) {
        QString pattern = data ? data->setting(QString::fromLatin1(name)) : QString();
        if (pattern.isEmpty())
            pattern = QString::fromLatin1(english);
        return pattern.replace(QStringLiteral("{site}"), site);
    };
    const QString dot = data && !data->setting(QStringLiteral("dot")).isEmpty()
                            ? data->setting(QStringLiteral("dot"))
                            : QStringLiteral("dot");
    static const QRegularExpression web(QStringLiteral("\\b(?:https?://|www\\.)[^\\s<>\"“”()\\[\\]]+"),
                                        QRegularExpression::CaseInsensitiveOption);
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
        while (!address.isEmpty() && !address.back().isLetterOrNumber())
            address.chop(1);
        return address.replace(QLatin1Char('.'), QLatin1Char(' ') + dot + QLatin1Char(' '));
    };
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
                        return (leave ? QString() : said("link", "a link to {site}", site)) + trailing;
                    });
    return replaceEach(
        result, mail,
        [&](const QRegularExpressionMatch &m,
            [[maybe_unused]] const QString &subject) -> std::optional<QString> {
            return leave ? QString() : said("e-mail", "an e-mail address at {site}", siteName(m.captured(1)));
        });
}

// "eighteen eighties" for 1880, "nineteen hundreds" for 1900: a decade said as
// its year is, its last word made plural.
QString decadeInWords(const QString &year)
{
    return year.endsWith(QLatin1Char('y')) ? year.chopped(1) + QStringLiteral("ies")
                                           : year + QLatin1Char('s');
}

// Whether a four-figure number at position of subject stands as a year by what
// comes before it: a word that says so ("in", "since", a month, "the summer of",
// "A.D."), a bracket or a quote, a day's date, or a year it is listed with
// ("1793 and 1795"). Weak words ("by", "of" alone) are no cue: "by 1725 votes",
// "of 1984 copies".
bool yearByWhatComesBefore(const QString &subject, qsizetype position, int depth = 0)
{
    static const QRegularExpression cue(
        QStringLiteral(
            "(?:\\b(?:in|since|until|till|before|after|during|year|years|summer|winter|spring|autumn|"
            "(?:January|February|March|April|May|June|July|August|September|October|November|December),?|"
            "(?:Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sept?|Oct|Nov|Dec)\\.,?|date(?: is| was)?|"
            "circa|early|late|mid|A\\.D\\.|AD|B\\.C\\.|c\\.)|"
            "\\b(?:summer|winter|spring|autumn|year|years|beginning|end|middle|close|course|spring) of|"
            "[(\"“‘]|[\"”],|\\d{1,2},),?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression listed(
        QStringLiteral("(?<![\\d,.])\\b(1\\d{3}|20\\d\\d)(?:,? and|,? or|,| &)\\s*$"));
    const qsizetype from = std::max<qsizetype>(0, position - 30);
    const QString before = subject.mid(from, position - from);
    if (cue.match(before).hasMatch())
        return true;
    const QRegularExpressionMatch previous = listed.match(before);
    return previous.hasMatch() && depth < 3 &&
           yearByWhatComesBefore(subject, from + previous.capturedStart(1), depth + 1);
}

// "from 1637 to 1771": two years that a span joins, not a count ("from 1500 to
// 2000 men").
bool fromTo(const QString &subject, qsizetype start, qsizetype end)
{
    static const QRegularExpression from(QStringLiteral("\\b[Ff]rom\\s+$"));
    static const QRegularExpression fromYear(QStringLiteral("\\b[Ff]rom\\s+(?:1\\d{3}|20\\d\\d)\\s+to\\s+$"));
    static const QRegularExpression to(
        QStringLiteral("^\\s+(?:to|till|until)\\s+(?:1\\d{3}|20\\d\\d)\\b(?!,?\\d|\\s+\\p{Ll})"));
    static const QRegularExpression counted(QStringLiteral("^\\s+\\p{Ll}"));
    const QString before = subject.mid(std::max<qsizetype>(0, start - 20), std::min<qsizetype>(20, start));
    const QString after = subject.mid(end, 24);
    return (from.match(before).hasMatch() && to.match(after).hasMatch()) ||
           (fromYear.match(before).hasMatch() && !counted.match(after).hasMatch());
}

// Whether a plural noun follows a figure, which it then counts: "1500 cases",
// not "1805 he left" nor "1805 was".
bool countedAfter(const QString &subject, qsizetype end)
{
    static const QRegularExpression plural(QStringLiteral("^\\s+(\\p{Ll}{2,}s)\\b"));
    static const QStringList notPlural = {
        QStringLiteral("was"),        QStringLiteral("has"),       QStringLiteral("is"),
        QStringLiteral("his"),        QStringLiteral("its"),       QStringLiteral("as"),
        QStringLiteral("this"),       QStringLiteral("thus"),      QStringLiteral("us"),
        QStringLiteral("always"),     QStringLiteral("perhaps"),   QStringLiteral("towards"),
        QStringLiteral("afterwards"), QStringLiteral("besides"),   QStringLiteral("unless"),
        QStringLiteral("whereas"),    QStringLiteral("yes"),       QStringLiteral("does"),
        QStringLiteral("goes"),       QStringLiteral("sometimes"), QStringLiteral("less")};
    const QRegularExpressionMatch m = plural.match(subject.mid(end, 24));
    return m.hasMatch() && !notPlural.contains(m.captured(1)) && !m.captured(1).endsWith(QLatin1String("ss"));
}

QString years(const QString &text)
{
    // "the 1880s" are the eighteen eighties, "the '60s" the sixties.
    static const QRegularExpression decade(QStringLiteral("\\b(1[1-9]\\d0|20\\d0)['’]?s\\b"));
    QString result = replaceEach(
        text, decade, [](const QRegularExpressionMatch &m, [[maybe_unused]] const QString &subject) {
            return std::optional<QString>(decadeInWords(YearInWords(m.captured(1).toInt())));
        });
    static const QRegularExpression shortDecade(QStringLiteral("(?<![\\w'’])['’]([1-9]0)s\\b"));
    result = replaceEach(
        result, shortDecade, [](const QRegularExpressionMatch &m, [[maybe_unused]] const QString &subject) {
            return std::optional<QString>(decadeInWords(NumberInWords(m.captured(1).toInt())));
        });
    // "1854-5", "1843-44", "1914–18" and "1809-1882" are ranges of years.
    static const QRegularExpression year(
        QStringLiteral("(?<![\\d,.£$€/"
                       ":-])\\b(1\\d{3}|20\\d\\d)(?:\\s?[-–]\\s?(\\d{4}|\\d{1,2}))?\\b(?![\\d%]|[.,:]\\d)"));
    return replaceEach(
        result, year,
        [&](const QRegularExpressionMatch &m, const QString &subject) -> std::optional<QString> {
            // A year cited in brackets after a name or a title: "(Lancet 1882)".
            static const QRegularExpression cited(QStringLiteral("\\((?:\\p{Lu}[\\p{L}.'’]*\\s+){1,3}$"));
            const qsizetype after = m.capturedEnd();
            const bool inBrackets = after < subject.size() &&
                                    QStringLiteral("),;").contains(subject[after]) &&
                                    cited
                                        .match(subject.mid(std::max<qsizetype>(0, m.capturedStart() - 40),
                                                           std::min<qsizetype>(40, m.capturedStart())))
                                        .hasMatch();
            // From 1000 to 1099 a number is a year only where a month, "the year"
            // or an era says so: "In 1001 Nights", "(Room 1014)" stay counts.
            static const QRegularExpression strong(
                QStringLiteral(
                    "\\b(?:year|circa|A\\.D\\.|AD|B\\.C\\.|January|February|March|April|May|June|July|"
                    "August|September|October|November|December),?\\s*$"),
                QRegularExpression::CaseInsensitiveOption);
            if (m.captured(1).toInt() < 1100) {
                if (!strong
                         .match(subject.mid(std::max<qsizetype>(0, m.capturedStart() - 30),
                                            std::min<qsizetype>(30, m.capturedStart())))
                         .hasMatch())
                    return std::nullopt;
            } else if (!inBrackets && !yearByWhatComesBefore(subject, m.capturedStart()) &&
                       !fromTo(subject, m.capturedStart(), m.capturedEnd())) {
                return std::nullopt;
            } else if (m.captured(2).isEmpty() && countedAfter(subject, m.capturedEnd()) &&
                       !strong
                            .match(subject.mid(std::max<qsizetype>(0, m.capturedStart() - 30),
                                               std::min<qsizetype>(30, m.capturedStart())))
                            .hasMatch()) {
                return std::nullopt; // "in 1500 cases" counts cases
            }
            const int first = m.captured(1).toInt();
            QString spoken = YearInWords(first);
            if (!m.captured(2).isEmpty()) {
                const QString end = m.captured(2);
                const int century = end.size() == 1 ? first / 10 * 10 : first / 100 * 100;
                const int last = end.size() == 4 ? end.toInt() : century + end.toInt();
                if (last <= first)
                    return std::nullopt;
                spoken += QStringLiteral(" to ") + YearInWords(last);
            }
            return spoken;
        });
}

} // namespace

std::optional<int> RomanValue(const QString &roman)
{
    static const QRegularExpression valid(
        QStringLiteral("^M{0,3}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$"));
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
        default:
            return 1000;
        }
    };
    int total = 0;
    for (qsizetype i = 0; i < roman.size(); ++i) {
        const int v = value(roman[i]);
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
    if (asYear.contains(QLatin1String("thousand")))
        return NumberInWords(year);
    return QString(asYear).replace(QStringLiteral("oh-"), QStringLiteral("oh "));
}

QString NormalizedLanguage(const QString &declared)
{
    QString language = declared.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (language.size() > 35)
        return QString();
    QString base = language.section(QLatin1Char('-'), 0, 0);
    if (base == QLatin1String("und") || base == QLatin1String("mul") || base == QLatin1String("zxx"))
        return QString();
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
    for (const QString &word : data ? data->words(QStringLiteral("stressed-words")) : QStringList())
        words << QRegularExpression::escape(word);
    if (words.isEmpty())
        return QRegularExpression();
    QStringList articles;
    for (const QString &article : data->words(QStringLiteral("articles"))) {
        articles << QRegularExpression::escape(article) + QLatin1Char(' ');
        articles << QRegularExpression::escape(capitalized(article)) + QLatin1Char(' ');
    }
    const QString notAfter =
        articles.isEmpty() ? QString()
                           : QStringLiteral("(?<!") + articles.join(QLatin1Char('|')) + QLatin1Char(')');
    return QRegularExpression(notAfter + QStringLiteral("(?<=\\p{Ll} )(") + words.join(QLatin1Char('|')) +
                              QStringLiteral(")(?=[\\s,;:!?)”\"]|$)(?!\\s+\\p{Lu}{2})"));
}

QString capitals(const QString &text, const LanguageData *data, const QRegularExpression &stressed)
{
    // "THE BBC AND NATO": an acronym keeps its capitals, so it is spelled or
    // said as its readers say it; a word without a vowel is one.
    static const QRegularExpression vowel(QStringLiteral("[AEIOUY]"));
    const QStringList acronyms = data ? data->words(QStringLiteral("acronyms")) : QStringList();
    static const QRegularExpression run(QStringLiteral(
        "(?<![\\p{L}'’])\\p{Lu}+(?:['’]\\p{Lu}+)?(?:[ \\-]\\p{Lu}+(?:['’]\\p{Lu}+)?)+(?![\\p{L}'’])"));
    static const QRegularExpression word(QStringLiteral("(?<![\\p{L}'’])\\p{Lu}{2,}(?![\\p{L}])"));
    static const QRegularExpression longWord(QStringLiteral("\\p{Lu}{4}"));
    static const QRegularExpression roman(QStringLiteral("^[IVXLCDM]+$"));
    QString result = replaceEach(
        text, run,
        [&](const QRegularExpressionMatch &m,
            [[maybe_unused]] const QString &subject) -> std::optional<QString> {
            if (!longWord.match(m.captured(0)).hasMatch())
                return std::nullopt;
            // As a title is set: "The Hound of the Baskervilles".
            return replaceEach(
                m.captured(0), word,
                [&](const QRegularExpressionMatch &w,
                    [[maybe_unused]] const QString &words) -> std::optional<QString> {
                    if (roman.match(w.captured(0)).hasMatch() || acronyms.contains(w.captured(0)) ||
                        !vowel.match(w.captured(0)).hasMatch())
                        return std::nullopt;
                    const QString small = w.captured(0).toLower();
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

// The passes a language's settings name, in order. "classes" is the text
// normaliser every language shares; the others read English's figures in ways
// its tables do not yet say.
QList<ReadingPass> ReadingPassesNamed(const QStringList &names, const LanguageData *data)
{
    const auto plain = [](QString (*pass)(const QString &)) {
        return [pass](const QString &text, const ReadingOptions &) { return pass(text); };
    };
    QList<ReadingPass> passes;
    for (const QString &name : names) {
        if (name == QLatin1String("links"))
            passes << [data](const QString &text, const ReadingOptions &options) {
                return links(text, options, data);
            };
        else if (name == QLatin1String("classes") && data)
            passes <<
                [data](const QString &text, const ReadingOptions &) { return NormalizeText(text, *data); };
        else if (name == QLatin1String("years"))
            passes << plain(years);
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
    const QString base = language.isEmpty() ? QStringLiteral("en") : BaseLanguage(language);
    for (const LanguageRules &rules : Languages()) {
        if (rules.language == base)
            return &rules;
    }
    return nullptr;
}

bool HasReadingRules(const QString &language)
{
    const LanguageRules *rules = LanguageRulesFor(language);
    return rules && !rules->passes.isEmpty();
}

QString ApplyReadingRules(const QString &text, const LanguageRules *rules, const ReadingOptions &options)
{
    QString result = text;
    for (const ReadingPass &pass : rules ? rules->passes : QList<ReadingPass>())
        result = pass(result, options);
    return result;
}

QString ApplyReadingRules(const QString &text, const QString &language, const ReadingOptions &options)
{
    return ApplyReadingRules(text, LanguageRulesFor(language), options);
}
