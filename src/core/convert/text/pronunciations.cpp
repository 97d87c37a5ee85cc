// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/pronunciations.h"

#include "core/base/language.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

Pronunciations Pronunciations::read(const QString &path, QStringList *problems, QString *unusable)
{
    // Opened without waiting and looked at before it is read: a pipe or a device
    // put where the list belongs would otherwise block the run for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT)
            *unusable = QStringLiteral("%1 cannot be read: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    QFile file;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *unusable = QStringLiteral("%1 is not a regular file, so it is not used").arg(path);
        return {};
    }
    if (status.st_size > kLargestFile) {
        ::close(fd);
        *unusable = QStringLiteral("%1 is larger than 1 MB, so it is not used").arg(path);
        return {};
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *unusable = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray bytes = file.read(kLargestFile);
    // A list saved as UTF-16 (as some editors do) would read as one garbled line.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError() || bytes.contains('\0')) {
        *unusable = QStringLiteral("%1 is not UTF-8 text, so it is not used; save it as UTF-8").arg(path);
        return {};
    }
    return fromText(text, problems);
}

Pronunciations Pronunciations::readForRun(const QString &file, QString *unused)
{
    const QString path = file.isEmpty() ? DefaultPronunciationsFile() : file;
    QStringList problems;
    QString unusable;
    Pronunciations list = read(path, &problems, &unusable);
    if (!unusable.isEmpty()) {
        *unused = unusable;
        return list;
    }
    // A file of garbage has a problem on every line: the first few show what is
    // wrong, the count says how much.
    constexpr qsizetype kShown = 10;
    if (problems.size() > kShown) {
        const qsizetype more = problems.size() - kShown;
        problems.resize(kShown);
        problems << QStringLiteral("... and %1 more lines").arg(more);
    }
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
        // Bounds what the list can add to a book: each word at most this long.
        if (spoken.size() > 200) {
            problem(QStringLiteral("the spoken form is longer than 200 characters"));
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
    // One pass over the text as written: a spoken form is never searched again, so
    // no line can feed another ("of the = of the of the" thirty times would double
    // the text thirty times). Where entries overlap, the earliest wins, then the
    // longest, then the book's language's own.
    struct Hit
    {
        qsizetype start;
        qsizetype end;
        QString spoken;
    };
    std::vector<Hit> hits;
    for (const Section *section : {own, every}) {
        for (const auto &[phrase, spoken] :
             section ? section->phrases : QList<QPair<QRegularExpression, QString>>()) {
            for (auto it = phrase.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                hits.push_back({match.capturedStart(), match.capturedEnd(), spoken});
            }
        }
    }
    static const QRegularExpression word(
        QStringLiteral("[\\p{L}\\p{M}\\p{N}]+(?:['’][\\p{L}\\p{M}\\p{N}]+)*"));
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
        if (spoken)
            hits.push_back({match.capturedStart(), match.capturedEnd(), *spoken + suffix});
    }
    if (hits.empty())
        return text;
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return a.start != b.start ? a.start < b.start : a.end - a.start > b.end - b.start;
    });
    QString result;
    qsizetype done = 0;
    for (const Hit &hit : hits) {
        if (hit.start < done)
            continue; // inside a longer or earlier one
        result += QStringView(text).mid(done, hit.start - done);
        result += hit.spoken; // the user's words, never a back-reference
        done = hit.end;
    }
    result += QStringView(text).mid(done);
    return result;
}
