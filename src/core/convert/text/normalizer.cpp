// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/normalizer.h"

#include "core/convert/text/readingrules.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <optional>

namespace {

enum class Kind { Word, Number, Space, Sign };

struct Token
{
    Kind kind;
    qsizetype start;
    qsizetype end;
    QString text;
};

QList<Token> tokenize(const QString &text)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const auto isApostrophe = [](QChar c) { return c == QLatin1Char('\'') || c == QChar(0x2019); };
    while (i < text.size()) {
        const qsizetype start = i;
        const QChar c = text[i];
        Kind kind = Kind::Sign;
        if (c >= u'0' && c <= u'9') {
            kind = Kind::Number;
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
                ++i;
        } else if (c.isLetter()) {
            kind = Kind::Word;
            while (i < text.size() &&
                   (text[i].isLetter() || text[i].isMark() ||
                    (isApostrophe(text[i]) && i + 1 < text.size() && text[i + 1].isLetter())))
                ++i;
        } else if (c.isSpace()) {
            kind = Kind::Space;
            while (i < text.size() && text[i].isSpace())
                ++i;
        } else {
            i += c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        }
        tokens.append({kind, start, i, text.mid(start, i - start)});
    }
    return tokens;
}

// What one class makes of the tokens from a place: the spoken words, and where
// the next class starts.
struct Reading
{
    qsizetype end; // the token after the last one read
    QString spoken;
};

// An abbreviation as tokens, blanks left out: a blank of the text is allowed
// wherever the written form has one or after its stops.
struct Abbreviation
{
    QList<Token> tokens;
    QString spoken;
    QStringList contexts;
};

class Normalizer
{
public:
    Normalizer(const QString &text, const LanguageData &data)
        : m_data(data)
        , m_tokens(tokenize(text))
        , m_locale(data.setting(QStringLiteral("locale"), data.code))
        , m_abbreviations(abbreviationsOf(data, m_ownAbbreviations))
    {
    }

    // A language's abbreviations as tokens, longest first. Those of the
    // program's languages, which live as long as it, are made once per thread,
    // for a book is read paragraph by paragraph; other tables' (a test's) each time.
    static const QList<Abbreviation> &abbreviationsOf(const LanguageData &data, QList<Abbreviation> &own)
    {
        const QList<LanguageData> &lasting = LanguageDataSets();
        const bool kept = std::any_of(lasting.cbegin(), lasting.cend(),
                                      [&](const LanguageData &language) { return &language == &data; });
        thread_local QHash<const LanguageData *, QList<Abbreviation>> made;
        if (kept) {
            const auto it = made.constFind(&data);
            if (it != made.cend())
                return *it;
        }
        QList<Abbreviation> abbreviations;
        for (const TableRow &row : data.table(QStringLiteral("abbreviations"))) {
            Abbreviation abbreviation{
                {}, row.field(0), row.field(1).split(QLatin1Char(','), Qt::SkipEmptyParts)};
            for (QString &context : abbreviation.contexts)
                context = context.trimmed();
            for (const Token &token : tokenize(row.key)) {
                if (token.kind != Kind::Space)
                    abbreviation.tokens.append(token);
            }
            // A row with nothing to say ("Mr." alone) would delete the word.
            if (!abbreviation.tokens.isEmpty() && !abbreviation.spoken.isEmpty())
                abbreviations.append(abbreviation);
        }
        // The longest written form first: "av. J.-C." before "av.".
        std::stable_sort(
            abbreviations.begin(), abbreviations.end(),
            [](const Abbreviation &a, const Abbreviation &b) { return a.tokens.size() > b.tokens.size(); });
        if (!kept) {
            own = abbreviations;
            return own;
        }
        return *made.insert(&data, abbreviations);
    }

    QString run()
    {
        QString out;
        qsizetype i = 0;
        while (i < m_tokens.size()) {
            m_unsaid = false;
            const std::optional<Reading> reading = readAt(i);
            if (reading && !m_unsaid && !reading->spoken.trimmed().isEmpty()) {
                out += reading->spoken;
                i = std::max(reading->end, i + 1);
            } else {
                out += m_tokens[i].text;
                ++i;
            }
        }
        return out;
    }

private:
    // ---- the tokens and their neighbours -------------------------------------------------

    const Token *at(qsizetype i) const { return i >= 0 && i < m_tokens.size() ? &m_tokens[i] : nullptr; }
    bool is(qsizetype i, Kind kind) const { return at(i) && at(i)->kind == kind; }
    bool isSign(qsizetype i, QStringView signs) const
    {
        return is(i, Kind::Sign) && signs.contains(m_tokens[i].text);
    }
    // One blank of a line, not a line break.
    bool isBlank(qsizetype i) const
    {
        return is(i, Kind::Space) && !m_tokens[i].text.contains(QLatin1Char('\n'));
    }
    // The token after i, over at most one blank.
    qsizetype next(qsizetype i) const { return isBlank(i + 1) ? i + 2 : i + 1; }
    qsizetype previous(qsizetype i) const { return isBlank(i - 1) ? i - 2 : i - 1; }
    QString word(qsizetype i) const { return is(i, Kind::Word) ? m_tokens[i].text : QString(); }
    bool capitalized(qsizetype i) const { return is(i, Kind::Word) && m_tokens[i].text.front().isUpper(); }
    // Whether the token starts a sentence or a line.
    bool startsSentence(qsizetype i) const
    {
        qsizetype p = i - 1;
        while (p >= 0 && (is(p, Kind::Space) || isSign(p, u"\"“‘'(«„¿¡—"))) {
            if (m_tokens[p].text.contains(QLatin1Char('\n')))
                return true;
            --p;
        }
        return p < 0 || isSign(p, u".!?:");
    }
    // Whether what follows token i closes a phrase: a sign other than a hyphen or
    // a bracket's opening, or the end.
    bool closedAfter(qsizetype i) const
    {
        const qsizetype n = i + 1;
        return !at(n) || m_tokens[n].text.contains(QLatin1Char('\n')) || isSign(n, u",;:)!?»”\"");
    }
    bool lineEndsAfter(qsizetype i) const
    {
        return !at(i + 1) || m_tokens[i + 1].text.contains(QLatin1Char('\n'));
    }

    QString setting(const QString &name) const { return m_data.setting(name); }
    QStringList table(const QString &name) const { return m_data.words(name); }
    bool listed(const QString &tableName, const QString &w,
                Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive) const
    {
        for (const TableRow &row : m_data.table(tableName)) {
            if (row.key.compare(w, sensitivity) == 0)
                return true;
        }
        return false;
    }
    // Words in capitals that are no numerals: "MIX", "DC"; "mix" is not asked.
    bool notRoman(const QString &w) const
    {
        return listed(QStringLiteral("not-roman"), w, Qt::CaseSensitive);
    }

    // ---- saying numbers ---------------------------------------------------------------------

    // A number ICU cannot say by the rule set (a table naming one the locale
    // lacks) fails the whole reading: the text then stays as written.
    QString spell(const QString &ruleSet, long long n) const
    {
        const QString words = SpellOut(m_locale, ruleSet, n);
        if (words.isEmpty())
            m_unsaid = true;
        return words;
    }
    // A template's "{cardinal}", "{ordinal}", "{year}" (rule sets named by the
    // language's settings) or "{%spellout-ordinal-n}" filled in for n.
    QString fill(QString pattern, long long n) const
    {
        static const QRegularExpression slot(QStringLiteral("\\{([%\\w -]+)\\}"));
        QString result;
        qsizetype done = 0;
        for (auto it = slot.globalMatch(pattern); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString name = m.captured(1);
            const QString ruleSet = name.startsWith(QLatin1Char('%')) ? name : setting(name);
            result += QStringView(pattern).mid(done, m.capturedStart() - done);
            result += spell(ruleSet, n);
            done = m.capturedEnd();
        }
        return result + pattern.mid(done);
    }
    QString cardinal(long long n) const { return fill(QStringLiteral("{cardinal}"), n); }
    // A year as the language says years; where it says them as counts, as counts.
    QString year(long long n) const
    {
        const QString asYear = fill(QStringLiteral("{year}"), n);
        return asYear == spell(QStringLiteral("%spellout-numbering"), n) ? cardinal(n) : asYear;
    }

    struct Figure
    {
        qsizetype end = 0; // the token after the figure
        long long whole = 0;
        QString fraction; // the digits after the decimal sign
        int digits = 0;   // of the whole, without separators
        bool grouped = false;
    };
    // A figure from token i: "1500", "1,500" (the language's group sign),
    // "3.25" (its decimal sign).
    std::optional<Figure> figure(qsizetype i, bool decimals = true) const
    {
        if (!is(i, Kind::Number) || m_tokens[i].text.size() > 15)
            return std::nullopt;
        Figure f;
        QString digits = m_tokens[i].text;
        qsizetype k = i + 1;
        const QString group = setting(QStringLiteral("group separator"));
        // "1 500": where a language groups figures with a blank, one plain blank.
        const bool blanks = setting(QStringLiteral("group by blank")) == QLatin1String("yes");
        const auto groupSign = [&](qsizetype at) {
            return (!group.isEmpty() && isSign(at, group)) ||
                   (blanks && isBlank(at) && m_tokens[at].text.size() == 1);
        };
        if ((!group.isEmpty() || blanks) && digits.size() <= 3) {
            while (groupSign(k) && is(k + 1, Kind::Number) && m_tokens[k + 1].text.size() == 3 &&
                   digits.size() < 15) {
                digits += m_tokens[k + 1].text;
                f.grouped = true;
                k += 2;
            }
        }
        const QString decimal = setting(QStringLiteral("decimal separator"));
        if (decimals && !decimal.isEmpty() && isSign(k, decimal) && is(k + 1, Kind::Number) &&
            m_tokens[k + 1].text.size() <= 6 && !(isSign(k + 2, decimal) && is(k + 3, Kind::Number))) {
            f.fraction = m_tokens[k + 1].text;
            k += 2;
        }
        // "1,500,00" or "3.25.7" is no figure the language writes.
        if (isSign(k, group + decimal) && is(k + 1, Kind::Number))
            return std::nullopt;
        f.whole = digits.toLongLong();
        f.digits = int(digits.size());
        f.end = k;
        return f;
    }
    QString sayFigure(const Figure &f) const
    {
        if (f.fraction.isEmpty())
            return cardinal(f.whole);
        const QString whole = cardinal(f.whole);
        QString spoken = whole + QLatin1Char(' ') + setting(QStringLiteral("decimal word"));
        // "1,80" is "un virgule quatre-vingts" where decimals are said as a
        // number (its leading zeros one by one), "three point one four" elsewhere.
        const bool asNumber = setting(QStringLiteral("decimals as number")) == QLatin1String("yes");
        qsizetype zeros = 0;
        while (asNumber && zeros + 1 < f.fraction.size() && f.fraction[zeros] == QLatin1Char('0'))
            ++zeros;
        for (qsizetype d = 0; d < f.fraction.size(); ++d) {
            if (asNumber && d >= zeros) {
                spoken += QLatin1Char(' ') + cardinal(f.fraction.mid(d).toLongLong());
                break;
            }
            spoken += QLatin1Char(' ') + cardinal(f.fraction[d].digitValue());
        }
        return spoken;
    }
    bool isOne(const Figure &f) const { return f.whole == 1 && f.fraction.isEmpty(); }

    // ---- the classes, in the order they are tried ---------------------------------------------

    std::optional<Reading> readAt(qsizetype i)
    {
        if (std::optional<Reading> r = abbreviation(i))
            return r;
        const Token &t = m_tokens[i];
        if (t.kind == Kind::Sign) {
            if (std::optional<Reading> r = moneyBefore(i))
                return r;
            if (std::optional<Reading> r = listNumeral(i))
                return r;
            if (std::optional<Reading> r = minus(i))
                return r;
            if (std::optional<Reading> r = shortDecade(i))
                return r;
            return fractionSign(i);
        }
        if (t.kind == Kind::Word) {
            if (std::optional<Reading> r = listNumeral(i))
                return r;
            return romanNumeral(i);
        }
        if (t.kind != Kind::Number)
            return std::nullopt;
        // Figures glued to letters or other figures before them are codes ("A4", "x2").
        if (is(i - 1, Kind::Word) || (isSign(i - 1, u".,/:") && is(i - 2, Kind::Number)))
            return std::nullopt;
        for (auto reader :
             {&Normalizer::oldMoneyAlone, &Normalizer::date, &Normalizer::fraction, &Normalizer::serial,
              &Normalizer::clockTime, &Normalizer::moneyAfter, &Normalizer::ordinal, &Normalizer::decade,
              &Normalizer::range, &Normalizer::percentage, &Normalizer::measure, &Normalizer::yearAlone,
              &Normalizer::plainFigure}) {
            if (std::optional<Reading> r = (this->*reader)(i))
                return r;
        }
        return std::nullopt;
    }

    // "z. B.", "Mme", "p. 12", "St. John": a row of the abbreviations table
    // where its contexts hold.
    std::optional<Reading> abbreviation(qsizetype i)
    {
        for (const Abbreviation &a : m_abbreviations) {
            const std::optional<qsizetype> end = matchAbbreviation(a, i);
            if (!end || !contextsHold(a, i, *end))
                continue;
            QString spoken = a.spoken;
            // "Vol. 2" is "Volume 2": a capital stays a capital.
            if (m_tokens[i].text.front().isUpper() && a.tokens.front().text.front().isLower())
                spoken = spoken.left(1).toUpper() + spoken.mid(1);
            const qsizetype n = next(*end - 1);
            const bool sentenceEnds = !at(n) || lineEndsAfter(*end - 1) ||
                                      (capitalized(n) && !a.contexts.contains(QLatin1String("before-name")));
            if (a.contexts.contains(QLatin1String("may-end-sentence")) && sentenceEnds &&
                a.tokens.back().text == QLatin1String("."))
                spoken += QLatin1Char('.');
            // "No. VI", "vol. iii": the numeral is a count.
            if (a.contexts.contains(QLatin1String("before-number")) && is(n, Kind::Word)) {
                if (const std::optional<int> value = countedNumeral(n))
                    return Reading{n + 1, spoken + QLatin1Char(' ') + cardinal(*value)};
            }
            return Reading{*end, spoken};
        }
        return std::nullopt;
    }
    std::optional<qsizetype> matchAbbreviation(const Abbreviation &a, qsizetype i) const
    {
        qsizetype k = i;
        for (qsizetype p = 0; p < a.tokens.size(); ++p) {
            const Token &want = a.tokens[p];
            if (p > 0 && isBlank(k) &&
                (a.tokens[p - 1].text == QLatin1String(".") || want.start > a.tokens[p - 1].end))
                ++k;
            const Token *have = at(k);
            if (!have || have->kind != want.kind)
                return std::nullopt;
            const bool same =
                have->text == want.text || (p == 0 && want.text.front().isLower() && startsSentence(k) &&
                                            have->text == want.text.left(1).toUpper() + want.text.mid(1));
            if (!same)
                return std::nullopt;
            ++k;
        }
        // A whole word: "Mr" is no part of "Mrs", nor "p." of "1p.".
        if (a.tokens.back().kind == Kind::Word && (is(k, Kind::Word) || is(k, Kind::Number)))
            return std::nullopt;
        if (a.tokens.front().kind == Kind::Word && (is(i - 1, Kind::Word) || isSign(i - 1, u".-")))
            return std::nullopt;
        return k;
    }
    bool contextsHold(const Abbreviation &a, qsizetype i, qsizetype end) const
    {
        const qsizetype n = next(end - 1);
        for (const QString &context : a.contexts) {
            if (context == QLatin1String("before-name")) {
                // "Dr. Watson", "Mr. and Mrs. Grant"; "Baker St. It was" stays.
                const bool joined = listed(QStringLiteral("joining-words"), word(n)) && capitalized(next(n));
                if (!capitalized(n) && !joined)
                    return false;
                if (capitalized(previous(i)) && !startsSentence(previous(i)) && hasAfterName(a))
                    return false;
            } else if (context == QLatin1String("after-name")) {
                // "Baker St.", "Mulholland Dr." before a comma, a small word or the end.
                if (!capitalized(previous(i)) || startsSentence(previous(i)) || capitalized(n))
                    return false;
            } else if (context == QLatin1String("before-number")) {
                if (!is(n, Kind::Number) && !countedNumeral(n))
                    return false;
            } else if (context == QLatin1String("after-number")) {
                if (!is(previous(i), Kind::Number))
                    return false;
            }
        }
        return true;
    }
    bool hasAfterName(const Abbreviation &a) const
    {
        for (const Abbreviation &other : m_abbreviations) {
            if (&other != &a && other.contexts.contains(QLatin1String("after-name")) &&
                other.tokens.size() == a.tokens.size() && other.tokens.front().text == a.tokens.front().text)
                return true;
        }
        return false;
    }

    // A Roman numeral at token i: its value, when it is one for sure. A single
    // letter counts only where something closes it ("Charles I,", "No. V.").
    std::optional<int> romanValue(qsizetype i, bool small = false) const
    {
        if (!is(i, Kind::Word))
            return std::nullopt;
        const QString w = m_tokens[i].text;
        const bool lower = w == w.toLower();
        if ((w != w.toUpper() && !(small && lower)) || notRoman(w))
            return std::nullopt;
        const std::optional<int> value = RomanValue(w.toUpper());
        if (!value || (lower && w.size() == 1 && !QStringLiteral("ivx").contains(w)))
            return std::nullopt;
        if (w.size() == 1 && !(closedAfter(i) || (isSign(i + 1, u".") && !capitalized(next(i + 1)))))
            return std::nullopt;
        return value;
    }

    // A numeral after a word that counts ("Vol. I,", "No. VI"): "I" too, where
    // punctuation closes it.
    std::optional<int> countedNumeral(qsizetype n) const
    {
        if (word(n) == QLatin1String("I") && closedAfter(n))
            return 1;
        return romanValue(n, true);
    }

    // "Louis XIV", "Friedrich II.", "François Ier", "Chapter XII", "XIXe siècle".
    // Where the language's "I" is also its pronoun, a lone "I" is a numeral
    // only where nothing else fits.
    bool pronounI(const QString &w) const
    {
        return w == QLatin1String("I") && setting(QStringLiteral("pronoun")) == QLatin1String("I");
    }
    // Whether a small word of the same sentence stands before token i: a capital
    // there is a title's ("at the end of Act I").
    bool insideSentence(qsizetype i) const
    {
        qsizetype p = previous(i);
        if (isSign(p, u",;:"))
            p = previous(p);
        return is(p, Kind::Word) && m_tokens[p].text.front().isLower();
    }
    // "Charles I," "(James I)": closed as a king's numeral is, never by a stop
    // alone, which also closes a sentence that ends in the pronoun.
    bool closedAsRegnal(qsizetype i) const
    {
        return !at(i + 1) || lineEndsAfter(i) || isSign(i + 1, u",;:)");
    }

    std::optional<Reading> romanNumeral(qsizetype i)
    {
        QString w = m_tokens[i].text;
        // "Henry VIII's reign": the numeral, then the possessive.
        QString possessive;
        if (w.size() > 2 && (w.endsWith(QLatin1String("'s")) || w.endsWith(QStringLiteral("’s")))) {
            possessive = w.right(2);
            w.chop(2);
        }
        // A numeral with the language's ordinal ending: "XIXe", "Ier".
        for (const TableRow &row : m_data.table(QStringLiteral("ordinal-suffixes"))) {
            if (w.size() > row.key.size() && w.endsWith(row.key) && row.key.front().isLetter() &&
                !row.field(0).isEmpty()) {
                const QString numeral = w.chopped(row.key.size());
                const std::optional<int> value = RomanValue(numeral);
                const qsizetype p = previous(i);
                // "Ce", "Le", "De" are words: one letter is a numeral only as
                // "Ier" after a name or before a noun that counts ("Xe siècle").
                const bool sure = numeral.size() > 1 ||
                                  listed(QStringLiteral("ordinal-nouns"), word(next(i))) ||
                                  (numeral == QLatin1String("I") && capitalized(p) && !startsSentence(p));
                if (value && sure && numeral == numeral.toUpper() && !notRoman(w)) {
                    if (capitalized(p) && !startsSentence(p) &&
                        !setting(QStringLiteral("regnal")).isEmpty() && *value == 1)
                        return Reading{i + 1, fill(setting(QStringLiteral("regnal 1")), 1) + possessive};
                    return Reading{i + 1,
                                   fill(QStringLiteral("{") + row.field(0) + QStringLiteral("}"), *value) +
                                       possessive};
                }
            }
        }
        const qsizetype p = previous(i);
        if (p < 0 || !is(p, Kind::Word) || p == i)
            return std::nullopt;
        const QString before = m_tokens[p].text;
        // "chapitre XII", "Kapitel IV", "siglo XIX", "World War II": a count.
        if (listed(QStringLiteral("divisions"), before) || listed(QStringLiteral("numeral-counts"), before)) {
            std::optional<int> value = possessive.isEmpty() ? romanValue(i, true) : std::nullopt;
            if (pronounI(w)) {
                // "Book I.", "at the end of Act I the curtain falls", "World War
                // I"; "the part I liked" and "Part I liked." keep the pronoun.
                const QStringList count = m_data.lookup(QStringLiteral("numeral-counts"), before);
                const bool always = count.contains(QStringLiteral("with I"));
                const bool closed = closedAfter(i) || isSign(i + 1, u".") || lineEndsAfter(i);
                value = before.front().isUpper() && (always || closed || insideSentence(p))
                            ? std::optional<int>(1)
                            : std::nullopt;
            } else if (value && w == QLatin1String("I") && !closedAfter(i) && !lineEndsAfter(i)) {
                value = std::nullopt;
            }
            // "Appendix C," and "Class D" are letters: a numeral of one letter here
            // is I, V or X.
            if (!value || (w.size() == 1 && !QStringLiteral("IVXivx").contains(w)))
                return std::nullopt;
            const QString first = setting(QStringLiteral("division 1"));
            return Reading{i + 1, (*value == 1 && !first.isEmpty() ? fill(first, 1) : cardinal(*value)) +
                                      possessive};
        }
        // Kings, queens and popes: a name before a numeral in capitals.
        const QString regnal = setting(QStringLiteral("regnal"));
        if (regnal.isEmpty() || !capitalized(p) || before == before.toUpper())
            return std::nullopt;
        std::optional<int> value = romanValue(i);
        if (!possessive.isEmpty() && !notRoman(w) && w == w.toUpper())
            value = RomanValue(w);
        if (pronounI(w)) {
            // "Charles I, the king", "when James I was crowned", "King John I
            // had gone"; "Sir Charles I had written" and "John I, for one,
            // agree" keep the pronoun.
            // A title cues any name; a word of time ("when James I was
            // crowned", not "before God I forgive") only a ruler's name the
            // language lists.
            const qsizetype cue = previous(p);
            const QString cueWord = word(cue) == QLatin1String("of") ? word(previous(cue)) : word(cue);
            QStringList cueRow = m_data.lookup(QStringLiteral("regnal-cues"), cueWord);
            if (cueRow.isEmpty())
                cueRow = m_data.lookup(QStringLiteral("regnal-cues"), cueWord.toLower());
            const bool cued = listed(QStringLiteral("regnal-cues"), cueWord) &&
                              (!cueRow.contains(QStringLiteral("known names")) ||
                               listed(QStringLiteral("regnal-names"), before));
            const qsizetype after = next(i + 1);
            const bool clause =
                isSign(i + 1, u",") &&
                (listed(QStringLiteral("pronoun-after"), word(after)) ||
                 listed(QStringLiteral("pronoun-after"), word(after) + QLatin1Char(' ') + word(next(after))));
            // "and I'm I, and", "And I, too": a word with an apostrophe or one of
            // the language's words that are no names is no king's.
            const bool name = !before.contains(QLatin1Char('\'')) && !before.contains(QChar(0x2019)) &&
                              !listed(QStringLiteral("not-names"), before);
            value = name && ((cued || (closedAsRegnal(i) && !clause)) || !possessive.isEmpty())
                        ? std::optional<int>(1)
                        : std::nullopt;
        }
        // "Charles X fut": where names take no middle initials, a lone letter
        // before a small word is the king's numeral.
        if (!value && w.size() == 1 && !pronounI(w) &&
            setting(QStringLiteral("regnal letters")) == QLatin1String("yes") && !notRoman(w) &&
            isBlank(i + 1) && is(i + 2, Kind::Word) && !capitalized(i + 2))
            value = RomanValue(w);
        if (!value || (w == QLatin1String("I") && !pronounI(w) && !closedAfter(i) && !isSign(i + 1, u".")))
            return std::nullopt;
        QString pattern = regnal;
        const QString exact = setting(QStringLiteral("regnal %1").arg(*value));
        const int lateFrom = setting(QStringLiteral("regnal late from")).toInt();
        if (!exact.isEmpty())
            pattern = exact;
        else if (lateFrom > 0 && *value >= lateFrom)
            pattern = setting(QStringLiteral("regnal late"));
        // "von Friedrich II.", "Friedrichs II.": the case a word before the name asks.
        const QStringList cased = m_data.lookup(QStringLiteral("regnal-cases"), word(previous(p)).toLower());
        if (!cased.isEmpty())
            pattern = cased.front();
        else if (before.endsWith(QLatin1Char('s')) && !setting(QStringLiteral("regnal genitive")).isEmpty())
            pattern = setting(QStringLiteral("regnal genitive"));
        qsizetype end = i + 1;
        // German writes the numeral's stop, which is no sentence's end.
        if (setting(QStringLiteral("ordinal stop")) == QLatin1String("yes") && isSign(end, u".") &&
            !lineEndsAfter(end) && at(end + 1) && !capitalized(next(end)))
            ++end;
        return Reading{end, fill(pattern, *value) + possessive};
    }

    // "i." or "(iv)" at a line's start numbers a list.
    std::optional<Reading> listNumeral(qsizetype i)
    {
        const bool bracket = isSign(i, u"(");
        const qsizetype n = bracket ? i + 1 : i;
        if (!is(n, Kind::Word) || (!startsSentenceLine(i)))
            return std::nullopt;
        const QString w = m_tokens[n].text;
        if (!(w == w.toLower() || w == w.toUpper()) || notRoman(w))
            return std::nullopt;
        const std::optional<int> value = RomanValue(w.toUpper());
        const bool closed = bracket ? isSign(n + 1, u")") : isSign(n + 1, u".") || isSign(n + 1, u")");
        if (!value || !closed || !isBlank(n + 2) ||
            // "I. Asimov" is an initial, "(c) 2005" a copyright, "(d)" a letter.
            (w.size() == 1 && (bracket ? !QStringLiteral("ivxIVX").contains(w) : w != QLatin1String("i"))))
            return std::nullopt;
        return Reading{n + 2,
                       cardinal(*value) + (m_tokens[n + 1].text == QLatin1String(".") ? QStringLiteral(".")
                                                                                      : QStringLiteral(","))};
    }
    bool startsSentenceLine(qsizetype i) const
    {
        return i == 0 || (is(i - 1, Kind::Space) && m_tokens[i - 1].text.contains(QLatin1Char('\n')));
    }

    // "020 7946 0958", "555-1234", "0-14-044913-6", "007": digits said one by one.
    std::optional<Reading> serial(qsizetype i)
    {
        QList<QString> groups{m_tokens[i].text};
        qsizetype k = i + 1;
        // "0161 496 0000": after a leading zero, blanks part the groups too.
        const bool dialled = m_tokens[i].text.size() > 2 && m_tokens[i].text.front() == QLatin1Char('0');
        while ((isSign(k, u"-") || (dialled && isBlank(k) && m_tokens[k].text.size() == 1)) &&
               is(k + 1, Kind::Number) && (isSign(k, u"-") || m_tokens[k + 1].text.size() >= 3)) {
            groups << m_tokens[k + 1].text;
            k += 2;
        }
        bool leadingZero = false;
        for (const QString &g : groups)
            leadingZero = leadingZero || (g.size() > 1 && g.front() == QLatin1Char('0'));
        // A telephone number: three figures and four.
        const bool telephone = groups.size() == 2 && groups[0].size() == 3 && groups[1].size() == 4;
        if (groups.size() < 3 && !telephone && !leadingZero)
            return std::nullopt;
        if (groups.size() == 1 && (groups[0].size() < 3 || (isSign(k, u".,") && is(k + 1, Kind::Number))))
            return std::nullopt; // "0.5", "05"
        if (is(k, Kind::Word) || (groups.size() >= 3 && groups.front().size() == 4 && !dialled))
            return std::nullopt; // "1914-18-20" is no number to spell
        QStringList spoken;
        for (const QString &g : groups) {
            QStringList digits;
            for (QChar d : g)
                digits << cardinal(d.digitValue());
            spoken << digits.join(QLatin1Char(' '));
        }
        return Reading{k, spoken.join(QStringLiteral(", "))};
    }

    // "10:30", "6.15 p.m.", "15 h 30", "15.30 Uhr": the clock table's rows, one
    // for each sign between hours and minutes.
    std::optional<Reading> clockTime(qsizetype i)
    {
        const QString hoursText = m_tokens[i].text;
        if (hoursText.size() > 2 || hoursText.toInt() > 24)
            return std::nullopt;
        for (const TableRow &row : m_data.table(QStringLiteral("clock"))) {
            qsizetype k = i + 1;
            const bool wordSign = row.key.front().isLetter();
            if (wordSign && isBlank(k))
                ++k;
            if (!(wordSign ? word(k) == row.key : isSign(k, row.key)))
                continue;
            ++k;
            qsizetype afterSign = k;
            if (wordSign && isBlank(k))
                ++k;
            int minutes = -1;
            if (is(k, Kind::Number) && m_tokens[k].text.size() == 2 && m_tokens[k].text.toInt() < 60) {
                minutes = m_tokens[k].text.toInt();
                afterSign = k + 1;
            } else if (!wordSign) {
                continue;
            }
            if (is(afterSign, Kind::Number) ||
                (isSign(afterSign, row.key) && is(afterSign + 1, Kind::Number)))
                continue; // "10:30:15" keeps its ratio
            if (wordSign && is(afterSign, Kind::Word))
                continue;
            // A marker that must follow ("a.m.", "Uhr"), kept or said by the pattern.
            const QStringList markers = row.field(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            qsizetype end = afterSign;
            QString kept;
            // "at 3.30": a word that asks for a time stands for the marker.
            const bool asked = listed(QStringLiteral("clock-cues"), word(previous(i))) &&
                               !isSign(afterSign, u"%") && !isSign(afterSign + 1, u"%");
            if (!markers.isEmpty() && asked) {
                const qsizetype m = next(afterSign - 1);
                for (const QString &marker : markers) {
                    if (const qsizetype taken = markerTokens(m, marker);
                        taken > 0 && at(m) && !is(m, Kind::Space)) {
                        end = m + taken;
                        kept = row.field(3) == QLatin1String("said") ? QString() : QLatin1Char(' ') + marker;
                        break;
                    }
                }
            } else if (!markers.isEmpty()) {
                const qsizetype m = next(afterSign - 1);
                bool found = false;
                for (const QString &marker : markers) {
                    QString marked = word(m);
                    if (marker.contains(QLatin1Char('.')) || marker.size() <= 2) {
                        qsizetype q = m;
                        marked.clear();
                        while (q < m + 4 && (is(q, Kind::Word) || isSign(q, u"."))) {
                            marked += m_tokens[q].text;
                            if (marked == marker)
                                break;
                            ++q;
                        }
                    }
                    if (marked == marker) {
                        found = true;
                        end = m + (marker.contains(QLatin1Char('.')) || marker.size() <= 2
                                       ? std::max<qsizetype>(1, markerTokens(m, marker))
                                       : 1);
                        kept = row.field(3) == QLatin1String("said") ? QString() : QLatin1Char(' ') + marker;
                        break;
                    }
                }
                if (!found)
                    continue;
            }
            const int hours = hoursText.toInt();
            QString pattern = minutes > 0 ? row.field(0) : row.field(1);
            if (pattern.isEmpty())
                continue;
            const QString minutesMark(QChar(0xFFFC));
            QString spoken = fill(pattern.replace(QStringLiteral("{minutes}"), minutesMark), hours);
            const QString early = setting(QStringLiteral("minutes below ten"));
            spoken.replace(minutesMark, minutes > 0 && minutes < 10 && !early.isEmpty()
                                            ? fill(early, minutes)
                                            : cardinal(std::max(minutes, 0)));
            // "2:30pm": a word glued on is said apart.
            if (kept.isEmpty() && is(end, Kind::Word))
                kept = QStringLiteral(" ");
            return Reading{end, spoken + kept};
        }
        return std::nullopt;
    }

    // How many tokens from m spell a marker ("p.m." is four).
    qsizetype markerTokens(qsizetype m, const QString &marker) const
    {
        QString marked;
        for (qsizetype q = m; at(q) && q < m + 6; ++q) {
            marked += m_tokens[q].text;
            if (marked == marker)
                return q - m + 1;
        }
        return 0;
    }

    // "5 €", "20 francs" come after; "£5", "$3.50", "€20", "$5m" before.
    std::optional<Reading> moneyBefore(qsizetype i)
    {
        const QStringList currency = m_data.lookup(QStringLiteral("currencies"), m_tokens[i].text);
        if (currency.isEmpty() || is(i - 1, Kind::Word) || is(i - 1, Kind::Number))
            return std::nullopt;
        const std::optional<Figure> f = figure(isBlank(i + 1) ? i + 2 : i + 1);
        if (!f)
            return std::nullopt;
        return money(*f, f->end, currency);
    }
    std::optional<Reading> moneyAfter(qsizetype i)
    {
        const std::optional<Figure> f = figure(i);
        if (!f)
            return std::nullopt;
        const qsizetype c = next(f->end - 1);
        if (!is(c, Kind::Sign))
            return std::nullopt;
        const QStringList currency = m_data.lookup(QStringLiteral("currencies"), m_tokens[c].text);
        if (currency.isEmpty() || is(c + 1, Kind::Number))
            return std::nullopt;
        return money(*f, c + 1, currency);
    }
    // currency: singular | plural | small unit | its plural
    std::optional<Reading> money(const Figure &f, qsizetype end, const QStringList &currency)
    {
        // "$5m", "€2 billion": the magnitude before the currency's name.
        qsizetype k = end;
        QString magnitude;
        const qsizetype m = isBlank(end) ? end + 1 : end;
        if (is(m, Kind::Word)) {
            const QStringList row = m_data.lookup(QStringLiteral("magnitudes"), m_tokens[m].text);
            if (!row.isEmpty() && (m == end || m_tokens[m].text.size() > 2)) {
                magnitude = row.front();
                k = m + 1;
            }
        }
        if (is(k, Kind::Word) || is(k, Kind::Number))
            return std::nullopt; // "$5mn" or "US$5x": not sure
        if (!magnitude.isEmpty()) {
            const QString whole = sayFigure(f);
            return Reading{k, whole + QLatin1Char(' ') + magnitude + QLatin1Char(' ') + currency.value(1)};
        }
        const bool cents = f.fraction.size() == 2;
        if (!f.fraction.isEmpty() && !cents)
            return std::nullopt;
        QString spoken;
        const QString amount = setting(QStringLiteral("amount"));
        const QString whole = amount.isEmpty() ? cardinal(f.whole) : fill(amount, f.whole);
        if (f.whole > 0 || !cents || f.fraction.toInt() == 0)
            spoken = whole + QLatin1Char(' ') + (f.whole == 1 ? currency.value(0) : currency.value(1));
        // "£5 10s. 6d.": old money's shillings and pence after the pounds.
        if (currency.value(4) == QLatin1String("old") && f.fraction.isEmpty()) {
            if (const std::optional<Reading> rest = oldMoney(k, false))
                return Reading{rest->end, spoken + QLatin1Char(' ') + rest->spoken};
        }
        if (cents && f.fraction.toInt() > 0) {
            const int c = f.fraction.toInt();
            // "£2.50" is "two pounds fifty" where the small unit goes unsaid.
            if (!spoken.isEmpty() && setting(QStringLiteral("money cents")) == QLatin1String("short"))
                return Reading{k, spoken + QLatin1Char(' ') + cardinal(c)};
            if (spoken.isEmpty())
                spoken = cardinal(c) + QLatin1Char(' ') + (c == 1 ? currency.value(2) : currency.value(3));
            else
                spoken += QLatin1Char(' ') + setting(QStringLiteral("money and")) + QLatin1Char(' ') +
                          cardinal(c) + QLatin1Char(' ') + (c == 1 ? currency.value(2) : currency.value(3));
        }
        return Reading{k, spoken.simplified()};
    }

    // "10s.", "6d.", "8½d.", "2s. 6d.": shillings under a pound, pence under a
    // shilling, in the language's old money, from token k (over a blank). Alone
    // (not after pounds), each needs its stop, for "her 40s." is an age and "the
    // 60s." a decade.
    std::optional<Reading> oldMoney(qsizetype k, bool alone) const
    {
        const QStringList names = setting(QStringLiteral("old money")).split(QStringLiteral(" | "));
        if (names.size() != 4)
            return std::nullopt;
        QStringList parts;
        qsizetype end = k;
        bool stopped = false;
        const auto unit = [&](const QString &letter, int most, const QString &one, const QString &many) {
            const qsizetype p = parts.isEmpty() && alone ? end : (isBlank(end) ? end + 1 : end);
            if (!is(p, Kind::Number) || m_tokens[p].text.size() > 2)
                return;
            const int n = m_tokens[p].text.toInt();
            qsizetype q = p + 1;
            const std::optional<QString> part = signPart(q, true);
            if (part)
                ++q;
            if (n < (part ? 0 : 1) || n > most || word(q) != letter || is(q + 1, Kind::Number))
                return;
            const bool stop = isSign(q + 1, u".");
            if (is(q + 1, Kind::Word) || (alone && !stop))
                return;
            QString said = cardinal(n);
            said += part ? QStringLiteral(" and ") + *part + QLatin1Char(' ') + many
                         : QLatin1Char(' ') + (n == 1 ? one : many);
            parts << said;
            end = stop ? q + 2 : q + 1;
            stopped = stop;
        };
        // "26s. 4d." is a sum in shillings; "26s." alone may be an age.
        unit(QStringLiteral("s"), 99, names[0], names[1]);
        const bool manyShillings =
            !parts.isEmpty() && m_tokens[isBlank(k) && !alone ? k + 1 : k].text.toInt() > 19;
        const qsizetype shillingParts = parts.size();
        unit(QStringLiteral("d"), 11, names[2], names[3]);
        if (parts.isEmpty() || (manyShillings && parts.size() == shillingParts))
            return std::nullopt;
        QString spoken = parts.join(alone ? QStringLiteral(" and ") : QStringLiteral(" "));
        // The stop also ends a sentence before a capital or the line's end.
        if (stopped && (!at(end) || lineEndsAfter(end - 1) || capitalized(next(end - 1))))
            spoken += QLatin1Char('.');
        return Reading{end, spoken};
    }
    std::optional<Reading> oldMoneyAlone(qsizetype i)
    {
        if (word(previous(i)).compare(QLatin1String("the"), Qt::CaseInsensitive) == 0 || isSign(i - 1, u"'’"))
            return std::nullopt;
        return oldMoney(i, true);
    }

    // A month's name as the months table writes it, capital and all ("Aug" is
    // August; "may" is no month).
    QString monthAt(qsizetype i) const
    {
        if (!is(i, Kind::Word))
            return QString();
        for (const TableRow &row : m_data.table(QStringLiteral("months"))) {
            if (row.key == m_tokens[i].text)
                return row.fields.isEmpty() ? row.key : row.field(0);
        }
        return QString();
    }
    // "4 July", "4th July" and "July 4", "Aug. 4th": a day of a month, by the
    // language's patterns ("the {ordinal} of [month]", "{ordinal}" after it).
    std::optional<Reading> date(qsizetype i)
    {
        const QString digits = m_tokens[i].text;
        const int day = digits.toInt();
        if (digits.size() > 2 || day < 1 || day > 31)
            return std::nullopt;
        qsizetype end = i + 1;
        if (is(end, Kind::Word) &&
            !m_data.lookup(QStringLiteral("ordinal-suffixes"), m_tokens[end].text).isEmpty())
            ++end;
        const QString dayFirst = setting(QStringLiteral("date day month"));
        const qsizetype after = next(end - 1);
        if (!dayFirst.isEmpty() && isBlank(end) && !monthAt(after).isEmpty() &&
            word(previous(i)) != QLatin1String("the")) {
            // "4 Aug. 1914": a short form's stop goes with it, unless it ends the sentence.
            const bool shortForm = monthAt(after) != m_tokens[after].text;
            const qsizetype monthEnd = shortForm && isSign(after + 1, u".") && at(after + 2) &&
                                               !lineEndsAfter(after + 1) && !capitalized(next(after + 1))
                                           ? after + 2
                                           : after + 1;
            QString spoken = fill(dayFirst, day).replace(QStringLiteral("[month]"), monthAt(after));
            return withYear(monthEnd, spoken);
        }
        const QString monthFirst = setting(QStringLiteral("date month day"));
        const qsizetype p = previous(i);
        const bool afterMonth = !monthAt(p).isEmpty() || (isSign(p, u".") && !monthAt(p - 1).isEmpty());
        if (monthFirst.isEmpty() || !afterMonth || is(end, Kind::Word) || is(end, Kind::Number) ||
            (isSign(end, u".:/") && is(end + 1, Kind::Number)))
            return std::nullopt;
        return withYear(end, fill(monthFirst, day));
    }
    // A date's year after it, "4 July 1776" or "July 4, 1776", said as a year.
    Reading withYear(qsizetype end, const QString &spoken) const
    {
        const qsizetype comma = isSign(end, u",") ? end + 1 : end;
        const qsizetype y = isBlank(comma) ? comma + 1 : comma;
        if (y == comma || !is(y, Kind::Number) || m_tokens[y].text.size() != 4 || is(y + 1, Kind::Word) ||
            (isSign(y + 1, u".,") && is(y + 2, Kind::Number)))
            return Reading{end, spoken};
        const int value = m_tokens[y].text.toInt();
        if (value < 1000 || value > 2099)
            return Reading{end, spoken};
        return Reading{y + 1,
                       spoken + (comma > end ? QStringLiteral(", ") : QStringLiteral(" ")) + year(value)};
    }

    // "1st", "2e", "1er", "XIXe", "1.º", "19. Jahrhundert", "am 1. Mai".
    std::optional<Reading> ordinal(qsizetype i)
    {
        if (m_tokens[i].text.size() > 9)
            return std::nullopt;
        const long long n = m_tokens[i].text.toLongLong();
        // A suffix written on: "1st", "2e", "1er", "1º".
        qsizetype s = i + 1;
        QString suffix;
        if (is(s, Kind::Word) || is(s, Kind::Sign)) {
            suffix = m_tokens[s].text;
            if (isSign(s, u".") && (is(s + 1, Kind::Word) || is(s + 1, Kind::Sign)) && !isBlank(s + 1) &&
                m_tokens[s + 1].text != QLatin1String(".")) {
                suffix += m_tokens[s + 1].text;
                ++s;
            }
        }
        for (const TableRow &row : m_data.table(QStringLiteral("ordinal-suffixes"))) {
            if (suffix == row.key && row.key != QLatin1String(".") && !row.field(0).isEmpty() &&
                !is(s + 1, Kind::Word) && !is(s + 1, Kind::Number))
                return Reading{s + 1, fill(QStringLiteral("{") + row.field(0) + QStringLiteral("}"), n)};
        }
        // German marks an ordinal with a stop: sure before a month or an
        // ordinal's noun, or after a word that asks for one ("am 1. Mai").
        if (setting(QStringLiteral("ordinal stop")) != QLatin1String("yes") || !isSign(i + 1, u".") ||
            !isBlank(i + 2) || m_tokens[i].text.size() > 3)
            return std::nullopt;
        const qsizetype after = i + 3;
        QStringList cue = m_data.lookup(QStringLiteral("ordinal-cues"), word(previous(i)).toLower());
        // "im 18. und 19. Jahrhundert": the second takes the first's ending.
        const qsizetype joiner = previous(i);
        if (cue.isEmpty() && listed(QStringLiteral("joining-words"), word(joiner)) &&
            isSign(previous(joiner), u".") && is(previous(joiner) - 1, Kind::Number))
            cue =
                m_data.lookup(QStringLiteral("ordinal-cues"), word(previous(previous(joiner) - 1)).toLower());
        const bool month = listed(QStringLiteral("months"), word(after));
        const bool noun = listed(QStringLiteral("ordinal-nouns"), word(after));
        // "am 1. und 2. Mai": an ordinal before "und" and another.
        const bool joined = listed(QStringLiteral("joining-words"), word(after)) &&
                            is(next(after), Kind::Number) && isSign(next(after) + 1, u".");
        if (!month && !noun && !joined && cue.isEmpty())
            return std::nullopt;
        if (!month && !noun && !joined && !capitalized(after))
            return std::nullopt;
        QString ruleSet = !cue.isEmpty() ? cue.front()
                          : month        ? setting(QStringLiteral("ordinal before month"))
                                         : setting(QStringLiteral("ordinal"));
        if (ruleSet.isEmpty())
            ruleSet = setting(QStringLiteral("ordinal"));
        return Reading{i + 2, spell(ruleSet, n)};
    }

    // "1920er", "the 1880s" (kept for the language's decade suffixes).
    std::optional<Reading> decade(qsizetype i)
    {
        const QString digits = m_tokens[i].text;
        // "1920er", "the 1880s", "1880's", and "68er" where the language says
        // a decade of the century everyone knows so; "1000s of them" counts.
        const bool full = digits.size() == 4 && digits.endsWith(QLatin1Char('0')) && digits.toInt() >= 1100 &&
                          digits.toInt() <= 2090;
        const bool shortOne =
            digits.size() == 2 && setting(QStringLiteral("short decades")) == QLatin1String("yes");
        if (!full && !shortOne)
            return std::nullopt;
        const qsizetype s = isSign(i + 1, u"'’") ? i + 2 : i + 1;
        if (!is(s, Kind::Word) || is(s + 1, Kind::Word))
            return std::nullopt;
        const QStringList row = m_data.lookup(QStringLiteral("decades"), m_tokens[s].text);
        if (row.isEmpty())
            return std::nullopt;
        return Reading{
            s + 1, decadeSaid(row.front(), full ? year(digits.toLongLong()) : cardinal(digits.toLongLong()))};
    }
    // "the '60s": a decade of two figures after an apostrophe.
    std::optional<Reading> shortDecade(qsizetype i) const
    {
        if (!isSign(i, u"'’") || is(i - 1, Kind::Word) || is(i - 1, Kind::Number) ||
            !is(i + 1, Kind::Number) || m_tokens[i + 1].text.size() != 2 ||
            !m_tokens[i + 1].text.endsWith(QLatin1Char('0')) ||
            m_tokens[i + 1].text.front() == QLatin1Char('0') || !is(i + 2, Kind::Word) ||
            is(i + 3, Kind::Word))
            return std::nullopt;
        const QStringList row = m_data.lookup(QStringLiteral("decades"), m_tokens[i + 2].text);
        if (row.isEmpty())
            return std::nullopt;
        return Reading{i + 3, decadeSaid(row.front(), cardinal(m_tokens[i + 1].text.toLongLong()))};
    }
    // A decade's pattern filled, its last word made plural by the language's
    // endings ("eighteen eightys" is "eighteen eighties").
    QString decadeSaid(const QString &pattern, const QString &number) const
    {
        QString spoken = QString(pattern).replace(QStringLiteral("{decade}"), number);
        for (const TableRow &row : m_data.table(QStringLiteral("plural-endings"))) {
            if (spoken.endsWith(row.key)) {
                spoken = spoken.chopped(row.key.size()) + row.field(0);
                break;
            }
        }
        return spoken;
    }

    // "1/2", "3/4", "2 1/2": a part said by the fractions table's names.
    std::optional<QString> part(qsizetype i, bool afterWhole = false) const
    {
        if (!is(i, Kind::Number) || !isSign(i + 1, u"/⁄") || !is(i + 2, Kind::Number) ||
            isSign(i + 3, u"/⁄") || (isSign(i + 3, u".,") && is(i + 4, Kind::Number)) ||
            is(i + 3, Kind::Word) || m_tokens[i].text.size() > 2)
            return std::nullopt;
        const long long top = m_tokens[i].text.toLongLong();
        const QStringList bottom = m_data.lookup(QStringLiteral("fractions"), m_tokens[i + 2].text);
        if (bottom.isEmpty() || top == 0)
            return std::nullopt;
        if (afterWhole && top == 1 && !bottom.value(2).isEmpty())
            return bottom.value(2);
        return fill(setting(QStringLiteral("fraction numerator")), top) + QLatin1Char(' ') +
               (top == 1 ? bottom.value(0) : bottom.value(1));
    }
    // "-5°C", "−3": a minus before a figure that nothing stands against.
    std::optional<Reading> minus(qsizetype i) const
    {
        const QString word = setting(QStringLiteral("minus"));
        if (word.isEmpty() || !isSign(i, u"-−") || !is(i + 1, Kind::Number) || is(i - 1, Kind::Number) ||
            is(i - 1, Kind::Word) || isSign(i - 1, u"-−–/"))
            return std::nullopt;
        return Reading{i + 1, word + QLatin1Char(' ')};
    }

    // "½" alone is "one half"; "2½" and "2 ½" are "two and a half".
    std::optional<QString> signPart(qsizetype i, bool afterWhole) const
    {
        if (!is(i, Kind::Sign))
            return std::nullopt;
        const QStringList written = m_data.lookup(QStringLiteral("fraction-signs"), m_tokens[i].text);
        if (written.isEmpty())
            return std::nullopt;
        const QStringList parts = written.front().split(QLatin1Char('/'));
        const QStringList bottom = m_data.lookup(QStringLiteral("fractions"), parts.value(1));
        const long long top = parts.value(0).toLongLong();
        if (bottom.isEmpty() || top <= 0)
            return std::nullopt;
        if (afterWhole && top == 1 && !bottom.value(2).isEmpty())
            return bottom.value(2);
        return fill(setting(QStringLiteral("fraction numerator")), top) + QLatin1Char(' ') +
               (top == 1 ? bottom.value(0) : bottom.value(1));
    }
    std::optional<Reading> fractionSign(qsizetype i)
    {
        if (is(i - 1, Kind::Number))
            return std::nullopt; // said with its whole
        if (const std::optional<QString> alone = signPart(i, false))
            return Reading{i + 1, *alone};
        return std::nullopt;
    }

    // "2/6" and "1/-": shillings and pence, where the language's old money is
    // written so and the figures are no fraction of the table.
    std::optional<Reading> slashMoney(qsizetype i) const
    {
        const QStringList names = setting(QStringLiteral("old money")).split(QStringLiteral(" | "));
        if (names.size() != 4 || !isSign(i + 1, u"/") || m_tokens[i].text.size() > 2 || is(i - 1, Kind::Sign))
            return std::nullopt;
        const long long shillings = m_tokens[i].text.toLongLong();
        if (shillings < 1 || shillings > 19)
            return std::nullopt;
        QString spoken = cardinal(shillings) + QLatin1Char(' ') + (shillings == 1 ? names[0] : names[1]);
        if (isSign(i + 2, u"-") && !is(i + 3, Kind::Number))
            return Reading{i + 3, spoken};
        if (!is(i + 2, Kind::Number) || is(i + 3, Kind::Word) || isSign(i + 3, u"/") ||
            !m_data.lookup(QStringLiteral("fractions"), m_tokens[i + 2].text).isEmpty())
            return std::nullopt;
        const long long pence = m_tokens[i + 2].text.toLongLong();
        if (pence < 1 || pence > 11 || m_tokens[i + 2].text.size() > 2)
            return std::nullopt;
        return Reading{i + 3, spoken + QStringLiteral(" and ") + cardinal(pence) + QLatin1Char(' ') +
                                  (pence == 1 ? names[2] : names[3])};
    }

    std::optional<Reading> fraction(qsizetype i)
    {
        if (std::optional<Reading> money = slashMoney(i))
            return money;
        // "2½", "8½d." (the pence are the old money's).
        const QString mixedSign = setting(QStringLiteral("mixed fraction"));
        const qsizetype s = isBlank(i + 1) ? i + 2 : i + 1;
        if (!mixedSign.isEmpty() && m_tokens[i].text.size() <= 4) {
            if (const std::optional<QString> part = signPart(s, true)) {
                const QString partMark(QChar(0xFFFC));
                QString spoken = fill(QString(mixedSign).replace(QStringLiteral("{part}"), partMark),
                                      m_tokens[i].text.toLongLong());
                return Reading{s + 1, spoken.replace(partMark, *part)};
            }
        }
        if (const std::optional<QString> alone = part(i))
            return Reading{i + 3, *alone};
        const QString mixed = setting(QStringLiteral("mixed fraction"));
        if (mixed.isEmpty() || m_tokens[i].text.size() > 3 || !isBlank(i + 1))
            return std::nullopt;
        const std::optional<QString> rest = part(i + 2, true);
        if (!rest)
            return std::nullopt;
        const QString partMark(QChar(0xFFFC));
        QString spoken =
            fill(QString(mixed).replace(QStringLiteral("{part}"), partMark), m_tokens[i].text.toLongLong());
        return Reading{i + 5, spoken.replace(partMark, *rest)};
    }

    // "10–20", "S. 12-15": a span of numbers.
    std::optional<Reading> range(qsizetype i)
    {
        const std::optional<Figure> from = figure(i);
        if (!from)
            return std::nullopt;
        qsizetype d = from->end;
        if (isBlank(d) && isSign(d + 1, u"–"))
            ++d;
        if (!isSign(d, u"–-"))
            return std::nullopt;
        const bool enDash = m_tokens[d].text == QStringLiteral("–");
        const qsizetype t = isBlank(d + 1) ? d + 2 : d + 1;
        const std::optional<Figure> to = figure(t);
        if (!to || is(to->end, Kind::Word) || isSign(to->end, u"-–/") || to->whole <= from->whole)
            return std::nullopt;
        // A hyphen joins a span only after a word that cites one or before a unit.
        // "pages 4-9", "p. 4-9", "66-67 degrees".
        const qsizetype c = previous(i);
        const QString cited = isSign(c, u".") ? word(c - 1) : word(c);
        const qsizetype u = next(to->end - 1);
        QString unit = word(u);
        for (qsizetype k = u + 1; at(k) && !is(k, Kind::Space) && k < u + 3; ++k)
            unit += m_tokens[k].text;
        // "10-20 people": small numbers, the second larger, are a span too.
        const bool small = from->digits <= 3 && to->digits <= 3 && from->fraction.isEmpty() &&
                           to->fraction.isEmpty() &&
                           setting(QStringLiteral("hyphen ranges")) == QLatin1String("yes");
        // "1870-1871": two years.
        const bool twoYears = from->digits == 4 && to->digits == 4 && !from->grouped && !to->grouped &&
                              from->whole >= 1000 && to->whole <= 2100 && from->fraction.isEmpty() &&
                              to->fraction.isEmpty();
        if (!enDash && !small && !twoYears && !listed(QStringLiteral("range-cues"), cited) &&
            !listed(QStringLiteral("range-units"), word(u)) &&
            m_data.lookup(QStringLiteral("units"), unit).isEmpty() &&
            m_data.lookup(QStringLiteral("units"), word(u)).isEmpty())
            return std::nullopt;
        const bool years = from->digits == 4 && to->digits == 4 && !from->grouped && from->whole >= 1100 &&
                           to->whole <= 2100 && from->fraction.isEmpty();
        const QString pattern = setting(QStringLiteral("range"));
        if (pattern.isEmpty())
            return std::nullopt;
        QString spoken = pattern;
        spoken.replace(QStringLiteral("{from}"), years ? year(from->whole) : sayFigure(*from));
        spoken.replace(QStringLiteral("{to}"), years ? year(to->whole) : sayFigure(*to));
        // "10–15%", "30-35°C": the span's sign or unit after it.
        const qsizetype sign = isBlank(to->end) ? to->end + 1 : to->end;
        if (isSign(sign, u"%") && !setting(QStringLiteral("percent")).isEmpty())
            return Reading{sign + 1, spoken + QLatin1Char(' ') + setting(QStringLiteral("percent"))};
        if (const std::optional<Reading> after = unitAt(to->end, false))
            return Reading{after->end, spoken + QLatin1Char(' ') + after->spoken};
        return Reading{to->end, spoken};
    }

    // "50%", "12,5 %".
    std::optional<Reading> percentage(qsizetype i)
    {
        const std::optional<Figure> f = figure(i);
        if (!f)
            return std::nullopt;
        const qsizetype p = isBlank(f->end) ? f->end + 1 : f->end;
        if (!isSign(p, u"%") || setting(QStringLiteral("percent")).isEmpty())
            return std::nullopt;
        return Reading{p + 1, sayFigure(*f) + QLatin1Char(' ') + setting(QStringLiteral("percent"))};
    }

    // A unit of the units table from token u on (over a blank unless it must
    // be written on), in the singular or the plural: "km", "°C", "in.".
    std::optional<Reading> unitAt(qsizetype u, bool one) const
    {
        const bool attached = !isBlank(u);
        const qsizetype first = attached ? u : u + 1;
        // The longest unit written here: "km/h" before "km".
        for (qsizetype length = 4; length >= 1; --length) {
            QString written;
            qsizetype taken = 0;
            for (qsizetype k = first; k < first + length && at(k) && !is(k, Kind::Space); ++k, ++taken)
                written += m_tokens[k].text;
            if (taken != length)
                continue;
            const QStringList unit = m_data.lookup(QStringLiteral("units"), written);
            if (unit.isEmpty() || (unit.value(2) == QLatin1String("attached") && !attached))
                continue;
            const qsizetype end = first + length;
            // "5p.m." is no amount of pence; "6'2\"" goes on to its inches.
            const bool smaller = unit.size() >= 6 && is(end, Kind::Number) && isSign(end + 1, unit[3]);
            // "'" alone is a quote's ("Give me 5', he said"): feet only before inches.
            if (unit.size() >= 6 && length == 1 && is(first, Kind::Sign) && !smaller)
                continue;
            if (is(end, Kind::Word) || (is(end, Kind::Number) && !smaller) ||
                (isSign(end, u".") && is(end + 1, Kind::Word)))
                continue;
            // "5 in." : a unit that is also a word is written with its stop, which
            // may also end the sentence.
            const bool stopEnds = written.endsWith(QLatin1Char('.')) &&
                                  (!at(end) || lineEndsAfter(end - 1) || capitalized(next(end - 1)));
            return Reading{end, (one ? unit.value(0) : unit.value(1)) +
                                    (stopEnds ? QStringLiteral(".") : QString())};
        }
        return std::nullopt;
    }

    // "3.5 km", "20°C", "5 ft", "6'2\"": a figure and a unit of the units table.
    std::optional<Reading> measure(qsizetype i)
    {
        const std::optional<Figure> f = figure(i);
        if (!f)
            return std::nullopt;
        const std::optional<Reading> unit = unitAt(f->end, isOne(*f));
        if (!unit)
            return std::nullopt;
        // "6'2\"": a unit's row may name a smaller one whose sign follows a figure
        // after it (written = one | many | attached | sign | one | many).
        QString written;
        for (qsizetype k = f->end; k < unit->end; ++k)
            written += m_tokens[k].text;
        const QStringList row = m_data.lookup(QStringLiteral("units"), written);
        const qsizetype e = unit->end;
        if (row.size() >= 6 && is(e, Kind::Number) && isSign(e + 1, row[3]) && m_tokens[e].text.size() <= 2 &&
            !is(e + 2, Kind::Word)) {
            const long long small = m_tokens[e].text.toLongLong();
            return Reading{e + 2, sayFigure(*f) + QLatin1Char(' ') + unit->spoken + QLatin1Char(' ') +
                                      cardinal(small) + QLatin1Char(' ') + (small == 1 ? row[4] : row[5])};
        }
        return Reading{unit->end, sayFigure(*f) + QLatin1Char(' ') + unit->spoken};
    }

    // A year where the language says years otherwise than counts: after a word
    // that says so ("im Jahr 1920", "seit 1871"), or before a month's day.
    std::optional<Reading> yearAlone(qsizetype i)
    {
        if (setting(QStringLiteral("years by cue")) == QLatin1String("strict"))
            return yearByContext(i);
        const QString digits = m_tokens[i].text;
        if (digits.size() != 4 || digits.toInt() < 1100 || digits.toInt() > 1999 ||
            setting(QStringLiteral("years by cue")) != QLatin1String("yes"))
            return std::nullopt;
        if (isSign(i + 1, u".,:") && is(i + 2, Kind::Number))
            return std::nullopt;
        const qsizetype p = previous(i);
        const qsizetype cueAt = isSign(p, u".") && is(p - 1, Kind::Word) ? p - 1 : p;
        const QString before = word(cueAt);
        const bool month =
            listed(QStringLiteral("months"), before) ||
            (isSign(p, u".") && is(p - 1, Kind::Number) && listed(QStringLiteral("months"), word(p - 2)));
        const bool cued = listed(QStringLiteral("year-cues"), before);
        // "nach 1500 Versuchen" counts: after a small word, a noun after the figure is counted.
        const qsizetype n = next(i);
        const bool noun = capitalized(cueAt) && !startsSentence(cueAt);
        const bool cue = month || (cued && !(!noun && capitalized(n)));
        // "1920 Soldaten" counts; a year stands before a verb or a sign.
        if (!cue && (capitalized(n) || !at(n) || is(n, Kind::Number)))
            return std::nullopt;
        // "1918 ab", "1871 wurde": a small word after the figure is a verb's.
        if (!cue && !isSign(i + 1, u",.;:)") && !startsSentence(i) && !is(n, Kind::Word))
            return std::nullopt;
        return Reading{i + 1, year(digits.toLongLong())};
    }

    // The letters of an abbreviation that ends just before token i, stops left
    // out: "AD" for "A.D.", "c" for "c.", "Jan" for "Jan.".
    QString abbreviationBefore(qsizetype i) const
    {
        if (!isSign(i, u"."))
            return QString();
        QString letters;
        qsizetype k = i;
        while (k >= 0 && (isSign(k, u".") || (is(k, Kind::Word) && m_tokens[k].text.size() <= 4)) &&
               i - k < 6) {
            if (is(k, Kind::Word))
                letters.prepend(m_tokens[k].text);
            --k;
            if (is(k + 1, Kind::Word) && !isSign(k, u"."))
                break;
        }
        return letters;
    }
    // The word or abbreviation before token i, and whether the years table
    // calls it a cue, a strong one (enough for a year before 1100) or neither.
    enum class Cue { None, Weak, Strong };
    Cue yearCueBefore(qsizetype i, int depth = 0) const
    {
        const qsizetype p = previous(i);
        const QString before = isSign(p, u".") ? abbreviationBefore(p) : word(p);
        const auto strength = [&](const QString &w) {
            if (w.isEmpty())
                return Cue::None;
            if (listed(QStringLiteral("months"), w, Qt::CaseSensitive))
                return Cue::Strong;
            for (const TableRow &row : m_data.table(QStringLiteral("year-cues"))) {
                if (row.key.compare(w, Qt::CaseInsensitive) == 0)
                    return row.fields.contains(QStringLiteral("strong")) ? Cue::Strong : Cue::Weak;
            }
            return Cue::None;
        };
        if (const Cue cue = strength(before); cue != Cue::None)
            return cue;
        // "the date is 1742": a cue, then a small verb.
        if (listed(QStringLiteral("year-cue-verbs"), before) && strength(word(previous(p))) != Cue::None)
            return Cue::Weak;
        // "the summer of 1814", "the end of 1899".
        if (word(p) == setting(QStringLiteral("of")) &&
            listed(QStringLiteral("year-of-words"), word(previous(p))))
            return Cue::Weak;
        // "(1905)", "“1890”".
        if (isSign(p, u"(\"“‘") && p == i - 1)
            return Cue::Weak;
        if (isSign(p, u",")) {
            const qsizetype q = previous(p);
            // "\"Essays\", 1855", "July 4, 1855", "Jan., 1851", "July, 1803".
            // "The new year, 1605": a cue before the comma.
            if (const Cue cue = strength(isSign(q, u".") ? abbreviationBefore(q) : word(q)); cue != Cue::None)
                return cue;
            if (isSign(q, u"\"”") || (is(q, Kind::Number) && m_tokens[q].text.size() <= 2) ||
                !monthAt(q).isEmpty() || (isSign(q, u".") && !monthAt(q - 1).isEmpty()))
                return Cue::Weak;
        }
        // "1793 and 1795": a year listed with one read as a year.
        const qsizetype joined =
            isSign(p, u",&") ? p : (listed(QStringLiteral("joining-words"), word(p)) ? p : -1);
        if (joined >= 0 && depth < 3) {
            qsizetype y = previous(joined);
            if (isSign(y, u",")) // "1793, and 1795"
                y = previous(y);
            if (is(y, Kind::Number) && m_tokens[y].text.size() == 4 && m_years.contains(y))
                return Cue::Weak;
        }
        return Cue::None;
    }
    // Whether a counted plural follows: "in 1500 cases"; not "1805 was".
    bool countedAfter(qsizetype i) const
    {
        const qsizetype n = next(i);
        const QString w = word(n);
        const QString ending = setting(QStringLiteral("plural ending"));
        return n == i + 2 && !ending.isEmpty() && w.size() > 2 && w == w.toLower() && w.endsWith(ending) &&
               !w.endsWith(ending + ending) && !listed(QStringLiteral("not-counted"), w);
    }
    // "(Lancet 1882)": a year cited in brackets after a name or a title.
    bool citedInBrackets(qsizetype i) const
    {
        if (!isSign(i + 1, u"),;"))
            return false;
        // "(tom. ii, page 430, 1859)": the last item of a citation.
        if (isSign(i + 1, u")") && isSign(previous(i), u","))
            return true;
        qsizetype k = previous(i);
        for (int words = 0; words < 3 && capitalized(k); ++words) {
            k = previous(k);
            while (isSign(k, u".'’"))
                --k;
            if (isSign(k, u"("))
                return true;
        }
        return false;
    }
    // Where a language's years are said apart from counts only by the words
    // around them ("years by cue = strict", as English's): "in 1814", "July,
    // 1803", "(Lancet 1882)", "from 1637 to 1771" are years; "1814 men" and "in
    // 1500 cases" are counts.
    std::optional<Reading> yearByContext(qsizetype i)
    {
        const QString digits = m_tokens[i].text;
        const int first = digits.toInt();
        if (digits.size() != 4 || first < 1000 || first > 2099 || isSign(i - 1, u"£$€-/:,.") ||
            isSign(i + 1, u"%") || (isSign(i + 1, u".,:") && is(i + 2, Kind::Number)))
            return std::nullopt;
        // "1843-44", "1914–18", "1854-5": a span within a century.
        qsizetype end = i + 1;
        int last = 0;
        if (isSign(i + 1, u"-–") && is(i + 2, Kind::Number) && m_tokens[i + 2].text.size() <= 2 &&
            !is(i + 3, Kind::Word) && !isSign(i + 3, u"%") &&
            !(isSign(i + 3, u".,:") && is(i + 4, Kind::Number))) {
            const QString tail = m_tokens[i + 2].text;
            last = (tail.size() == 1 ? first / 10 * 10 : first / 100 * 100) + tail.toInt();
            if (last <= first)
                return std::nullopt;
            end = i + 3;
        }
        const Cue cue = yearCueBefore(i);
        const qsizetype p = previous(i);
        const qsizetype n = next(end - 1);
        const QString to = word(n);
        const bool span = listed(QStringLiteral("year-span-words"), to);
        const auto yearAt = [&](qsizetype k) {
            return is(k, Kind::Number) && m_tokens[k].text.size() == 4 && m_tokens[k].text.toInt() >= 1100 &&
                   m_tokens[k].text.toInt() <= 2099;
        };
        // "from 1637 to 1771", but "from 1500 to 2000 men".
        const qsizetype second = next(n);
        const bool smallAfter = next(second) == second + 2 && is(second + 2, Kind::Word) &&
                                m_tokens[second + 2].text.front().isLower();
        const bool from = word(p) == setting(QStringLiteral("from")) && span && yearAt(second) && !smallAfter;
        const bool toYear =
            listed(QStringLiteral("year-span-words"), word(p)) && m_years.contains(previous(p));
        if (first < 1100) {
            if (cue != Cue::Strong)
                return std::nullopt;
        } else if (!citedInBrackets(end - 1) && cue == Cue::None && !from && !toYear) {
            return std::nullopt;
        }
        if (last == 0 && cue != Cue::Strong && countedAfter(i))
            return std::nullopt;
        m_years.insert(i);
        if (last == 0)
            return Reading{end, year(first)};
        QString spoken = setting(QStringLiteral("range"));
        spoken.replace(QStringLiteral("{from}"), year(first));
        spoken.replace(QStringLiteral("{to}"), year(last));
        return Reading{end, spoken};
    }

    // A figure grouped or with decimals, as the language writes them: "1.500",
    // "3,25"; plain figures stay for the engine.
    std::optional<Reading> plainFigure(qsizetype i)
    {
        const std::optional<Figure> f = figure(i);
        if (!f || (!f->grouped && f->fraction.isEmpty()))
            return std::nullopt;
        if (setting(QStringLiteral("say figures")) != QLatin1String("yes"))
            return std::nullopt;
        return Reading{f->end, sayFigure(*f)};
    }

    const LanguageData &m_data;
    QList<Token> m_tokens;
    QString m_locale;
    QList<Abbreviation> m_ownAbbreviations; // before the reference that may name it
    const QList<Abbreviation> &m_abbreviations;
    QSet<qsizetype> m_years; // the tokens read as years, for the years listed with them
    mutable bool m_unsaid = false;
};

} // namespace

QString NormalizeText(const QString &text, const LanguageData &data)
{
    return Normalizer(text, data).run();
}
