// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/contract/speechtext.h"

#include "core/base/languagedata.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// PauseOfLine recognizes a pause line only by this first character, so PauseLine and PauseOfLine
// must share it.
constexpr QChar kPauseMark = QChar(0x1E);

} // namespace

// Traced: rate 0 gives 175; rate 5 gives 175·√3 ≈ 303; rate 10 gives 525, clamped to 450; rate -10
// gives about 58, raised to 80.
int WordsPerMinute(int rate)
{
    constexpr double kNormal = 175;
    constexpr int kSlowest = 80;
    constexpr int kFastest = 450;
    return std::clamp(int(std::lround(kNormal * std::pow(3.0, rate / 10.0))), kSlowest, kFastest);
}

// Seconds are rounded to whole milliseconds, and a negative duration becomes 0: 1.5 gives the mark
// then "1500", and -2 gives the mark then "0".
QString PauseLine(double seconds)
{
    return kPauseMark + QString::number(std::max(0, int(std::lround(seconds * 1000))));
}

// The text after the mark is trimmed before it is parsed. A non-number gives -1, and the value is
// held to 0..60000 ms, so "90000" reads as 60 seconds.
double PauseOfLine(QStringView line)
{
    if (line.isEmpty() || line.front() != kPauseMark)
        return -1;
    bool ok = false;
    const int milliseconds = line.mid(1).trimmed().toInt(&ok);
    return ok ? std::clamp(milliseconds, 0, 60000) / 1000.0 : -1;
}

// A surrogate pair counts as one code point: "a😀" has 3 UTF-16 units and counts 2.
qsizetype CodePoints(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one code point; a lone surrogate still counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// A dot counts only after the last slash, so "a/b.txt" gives "a/b.chapters", while "dir.v2/book"
// keeps its folder's dot and gives "dir.v2/book.chapters".
QString ChaptersFileOf(const QString &textFile)
{
    const qsizetype dot = textFile.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = textFile.lastIndexOf(QLatin1Char('/'));
    return (dot > slash ? textFile.left(dot) : textFile) + QStringLiteral(".chapters");
}

// The whole content is built before the file is opened. Truncate empties any earlier file even
// when starts is empty. Any short write or failed flush fails.
Result<void> WriteChapterStarts(const QString &textFile, const QList<ChapterStart> &starts)
{
    QByteArray bytes;
    for (const ChapterStart &start : starts)
        bytes += QByteArray::number(start.offset) + '\t' + start.title.simplified().toUtf8() + '\n';
    QFile file(ChaptersFileOf(textFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        return Failed(
            QStringLiteral("%1 could not be written (%2)").arg(file.fileName(), file.errorString()));
    return {};
}

// Lines are kept only when a tab follows a non-empty, non-negative number. The empty piece after
// the final line break is skipped this way, and titles are trimmed.
QList<ChapterStart> ReadChapterStarts(const QString &textFile)
{
    QList<ChapterStart> starts;
    QFile file(ChaptersFileOf(textFile));
    if (!file.open(QIODevice::ReadOnly))
        return starts;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        bool ok = false;
        const qsizetype offset = tab > 0 ? line.left(tab).toLongLong(&ok) : 0;
        if (ok && offset >= 0)
            starts.append({offset, line.mid(tab + 1).trimmed()});
    }
    return starts;
}

namespace {

// Whether an abbreviation of the language's tables stands across position (the
// start of what would be the next sentence): "Mr. | Smith", "z. | B.", "z. B. | Goethe".
bool abbreviationAcross(const QString &line, qsizetype stop, qsizetype next, const QStringList &forms,
                        bool inside)
{
    // Each dot of a form splits it in two. The part up to the dot must end the text before the
    // stop at a word start, and the rest must begin the text after it. For "z. B.", "z." | "B."
    // matches "z. B.", and "z. B." | "" matches any text after.
    const QStringView before = QStringView(line).left(stop);
    const QStringView after = QStringView(line).mid(next);
    const auto wordStart = [&](qsizetype at) { return at <= 0 || !before[at - 1].isLetterOrNumber(); };
    for (const QString &form : forms) {
        for (qsizetype k = form.indexOf(QLatin1Char('.')); k >= 0;
             k = form.indexOf(QLatin1Char('.'), k + 1)) {
            const QStringView left = QStringView(form).left(k + 1);
            const QStringView right = QStringView(form).mid(k + 1).trimmed();
            // With inside set, a dot that ends the form is skipped, so a form that may end a
            // sentence only holds together the stops within it.
            if (inside && right.isEmpty())
                continue;
            if (before.endsWith(left) && wordStart(before.size() - left.size()) && after.startsWith(right))
                return true;
        }
    }
    return false;
}

} // namespace

QList<qsizetype> SentenceStarts(const QString &line, const QString &language)
{
    // The match spans the closing quotes and blanks after a stop; its end is where the next
    // sentence starts.
    static const QRegularExpression end(
        QStringLiteral("(?<=[.!?])[\"'”’)\\]]*\\s+(?=[\"'“‘(\\[]?[\\p{Lu}\\d])"));
    // An initial ("J. Smith") ends no sentence in any language.
    static const QRegularExpression initial(QStringLiteral("(?:^|[\\s(\"'“‘])\\p{Lu}\\.$"));
    // The tables' forms, gathered once per language and thread: timed text asks
    // for every line of a book.
    struct Forms
    {
        QStringList goOn;
        QStringList mayEnd;
    };
    // The cache is per thread, so no lock is needed. Each language, including the empty one, is
    // gathered once.
    thread_local QHash<QString, Forms> gathered;
    auto found = gathered.find(language);
    if (found == gathered.end()) {
        Forms made;
        made.goOn = NoSentenceEndAfter(language, &made.mayEnd);
        found = gathered.insert(language, made);
    }
    const QStringList &forms = found->goOn;
    const QStringList &mayEnd = found->mayEnd;
    QList<qsizetype> starts{0};
    for (auto it = end.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Only the last 12 characters are tested for an initial. A low surrogate left at the front
        // of them is dropped.
        QString before = line.left(match.capturedStart()).right(12);
        if (!before.isEmpty() && before.front().isLowSurrogate())
            before.remove(0, 1); // not half a character

        // "44 a. C. El": an era that may close a sentence is no initial.
        const QStringView upTo = QStringView(line).left(match.capturedStart());
        // The era form must end exactly at the stop and start the line or follow a non-letter,
        // non-digit.
        const bool eraEnds = std::any_of(mayEnd.cbegin(), mayEnd.cend(), [&](const QString &form) {
            return upTo.endsWith(form) &&
                   (upTo.size() == form.size() || !upTo[upTo.size() - form.size() - 1].isLetterOrNumber());
        });
        // A stop starts a sentence when it is no initial (or an era ends there) and no
        // abbreviation of either table spans it. Starts are counted in code points, not UTF-16
        // units.
        if ((eraEnds || !initial.match(before).hasMatch()) &&
            !abbreviationAcross(line, match.capturedStart(), match.capturedEnd(), forms, false) &&
            !abbreviationAcross(line, match.capturedStart(), match.capturedEnd(), mayEnd, true))
            starts << CodePoints(QStringView(line).left(match.capturedEnd()));
    }
    return starts;
}

QList<LineSentence> SentencesOf(const QString &line, const QString &language)
{
    const QList<qsizetype> starts = SentenceStarts(line, language);
    // The starts are code-point offsets, so the line is sliced in UCS-4. Each sentence runs to the
    // next start, the last one to the line's end, and it keeps the blanks that were matched after
    // it.
    const QList<uint> points = line.toUcs4();
    QList<LineSentence> sentences;
    for (qsizetype s = 0; s < starts.size(); ++s) {
        const qsizetype to = s + 1 < starts.size() ? starts[s + 1] : points.size();
        sentences.append(
            {starts[s], QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + starts[s]),
                                          to - starts[s])});
    }
    return sentences;
}
