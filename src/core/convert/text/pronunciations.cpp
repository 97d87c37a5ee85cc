// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/pronunciations.h"

#include "core/convert/speech/speechengine.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// A list longer than this is no list of words someone wrote by hand.
constexpr qint64 kLargestFile = 1024 * 1024;
constexpr int kMostEntries = 5000;
// Each phrase of several words is one more pass over the book.
constexpr int kMostPhrases = 200;

} // namespace

QString DefaultPronunciationsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Keltaro/pronunciations.txt");
}

Pronunciations Pronunciations::read(const QString &path, QStringList *problems)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        problems->append(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
        return {};
    }
    if (file.size() > kLargestFile) {
        problems->append(QStringLiteral("%1 is larger than 1 MB, so it is not used").arg(path));
        return {};
    }
    return fromText(QString::fromUtf8(file.read(kLargestFile)), problems);
}

Pronunciations Pronunciations::readForRun(const QString &file, QString *unused)
{
    const QString path = file.isEmpty() ? DefaultPronunciationsFile() : file;
    QStringList problems;
    Pronunciations list = read(path, &problems);
    if (!problems.isEmpty())
        *unused = QStringLiteral("Some lines of the word list %1 are not used:\r\n").arg(path) +
                  problems.join(QStringLiteral("\r\n"));
    return list;
}

Pronunciations Pronunciations::fromText(const QString &text, QStringList *problems)
{
    Pronunciations list;
    list.m_source = text;
    QString section;
    int entries = 0;
    int phrases = 0;
    static const QRegularExpression header(
        QStringLiteral("^\\[([A-Za-z]{2,3}(?:[-_][A-Za-z0-9]{2,8})*)?\\]$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto problem = [&](const QString &what) {
            problems->append(QStringLiteral("line %1: %2").arg(i + 1).arg(what));
        };
        if (line.startsWith(QLatin1Char('['))) {
            const QRegularExpressionMatch match = header.match(line);
            if (!match.hasMatch()) {
                problem(QStringLiteral("\"%1\" is no language section such as [fr]").arg(line.left(40)));
                continue;
            }
            section = BaseLanguage(match.captured(1));
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            problem(QStringLiteral("no \"=\" between the written and the spoken form"));
            continue;
        }
        const QString written = line.left(equals).simplified();
        const QString spoken = line.mid(equals + 1).simplified();
        if (written.isEmpty() || spoken.isEmpty()) {
            problem(QStringLiteral("the written or the spoken form is empty"));
            continue;
        }
        if (++entries > kMostEntries) {
            problem(QStringLiteral("more than %1 words; the rest is not used").arg(kMostEntries));
            break;
        }
        if (written.size() > 200) {
            problem(QStringLiteral("the written form is longer than 200 characters"));
            continue;
        }
        Section &sectionEntries = list.m_sections[section];
        const bool anyCase = written == written.toLower();
        // Several words, or signs inside ("C++", "U.S.A."): found as a phrase.
        static const QRegularExpression oneWord(
            QStringLiteral("^[\\p{L}\\p{M}\\p{N}]+(?:['’][\\p{L}\\p{M}\\p{N}]+)*$"));
        if (oneWord.match(written).hasMatch()) {
            (anyCase ? sectionEntries.anyCase : sectionEntries.exact)
                .insert(anyCase ? written.toLower() : written, spoken);
            continue;
        }
        if (++phrases > kMostPhrases) {
            problem(QStringLiteral("more than %1 entries of several words; this one is not used")
                        .arg(kMostPhrases));
            continue;
        }
        // Whole words: no letter or figure right before or after.
        sectionEntries.phrases.append(
            {QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])%1(?![\\p{L}\\p{N}])")
                                    .arg(QRegularExpression::escape(written)),
                                anyCase ? QRegularExpression::CaseInsensitiveOption
                                        : QRegularExpression::NoPatternOption),
             spoken});
    }
    return list;
}

const QString *Pronunciations::lookUp(const Section *section, const QString &word) const
{
    if (!section)
        return nullptr;
    if (const auto hit = section->exact.constFind(word); hit != section->exact.cend())
        return &*hit;
    if (const auto hit = section->anyCase.constFind(word.toLower()); hit != section->anyCase.cend())
        return &*hit;
    return nullptr;
}

QString Pronunciations::apply(const QString &text, const QString &language) const
{
    if (m_sections.isEmpty())
        return text;
    // The book's language's own words first, then those for every language.
    const auto find = [&](const QString &name) -> const Section * {
        const auto it = m_sections.constFind(name);
        return it == m_sections.cend() ? nullptr : &*it;
    };
    const Section *own = language.isEmpty() ? nullptr : find(BaseLanguage(language));
    const Section *every = find(QString());
    if (!own && !every)
        return text; // a list for other languages only: nothing here to say otherwise
    const auto spokenFor = [&](const QString &word) {
        const QString *spoken = lookUp(own, word);
        return spoken ? spoken : lookUp(every, word);
    };
    static const QRegularExpression word(
        QStringLiteral("[\\p{L}\\p{M}\\p{N}]+(?:['’][\\p{L}\\p{M}\\p{N}]+)*"));
    QString result;
    qsizetype done = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // "Cavor's" is Cavor, possessed.
        QString found = match.captured(0);
        QString suffix;
        const QString *spoken = spokenFor(found);
        if (!spoken && (found.endsWith(QLatin1String("'s")) || found.endsWith(QStringLiteral("’s")))) {
            suffix = found.right(2);
            found.chop(2);
            spoken = spokenFor(found);
        }
        if (!spoken)
            continue;
        result += QStringView(text).mid(done, match.capturedStart() - done);
        result += *spoken + suffix;
        done = match.capturedEnd();
    }
    result += QStringView(text).mid(done);
    for (const Section *section : {own, every}) {
        for (const auto &[phrase, spoken] :
             section ? section->phrases : QList<QPair<QRegularExpression, QString>>()) {
            // Replaced by hand: the spoken form is the user's words, never a back-reference.
            QString replaced;
            qsizetype from = 0;
            for (auto it = phrase.globalMatch(result); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                replaced += QStringView(result).mid(from, match.capturedStart() - from);
                replaced += spoken;
                from = match.capturedEnd();
            }
            if (from > 0) {
                replaced += QStringView(result).mid(from);
                result = replaced;
            }
        }
    }
    return result;
}
