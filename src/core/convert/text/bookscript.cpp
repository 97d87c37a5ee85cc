#include "core/convert/text/bookscript.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <memory>
#include <optional>

namespace {

bool nameIs(const xmlNode *node, std::initializer_list<const char *> names)
{
    const auto *name = reinterpret_cast<const char *>(node->name);
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return qstricmp(name, n) == 0; });
}

QString attribute(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return QString();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

bool givesNoText(const xmlNode *node)
{
    return nameIs(node, {"script", "style", "head", "title", "noscript", "template", "object", "iframe"});
}

bool isBlock(const xmlNode *node)
{
    return nameIs(node,
                  {"address",  "article",    "aside",  "blockquote", "center", "dd",      "div",  "dl",  "dt",
                   "fieldset", "figcaption", "figure", "footer",     "form",   "h1",      "h2",   "h3",  "h4",
                   "h5",       "h6",         "header", "hr",         "li",     "main",    "nav",  "ol",  "p",
                   "pre",      "section",    "table",  "tr",         "ul",     "caption", "body", "html"});
}

// The text of an element, white space collapsed.
QString textOf(const xmlNode *node)
{
    xmlChar *content = xmlNodeGetContent(node);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(content)).simplified();
    xmlFree(content);
    return text;
}

// "12", "[1]", "*", "†", "a", "(3)", "↩": what a note marker or a note's back-link says.
bool looksLikeMarker(const QString &text)
{
    static const QRegularExpression marker(
        QStringLiteral("^[\\[\\(]?(\\d{1,4}|[a-z]|[ivxlc]{1,5}|[*†‡§¶]{1,3})[\\]\\)]?\\.?$|^[↩↑⤴]+$"));
    return marker.match(text).hasMatch();
}

bool looksLikePageNumber(const QString &text)
{
    static const QRegularExpression page(
        QStringLiteral("^[\\[{]?\\s*(?:(?:pg|page|p)\\.?\\s*)?[0-9ivxlcdm]{1,6}\\s*[\\]}]?$"),
        QRegularExpression::CaseInsensitiveOption);
    return page.match(text).hasMatch();
}

// One block of the book as the walk finds it, before anything is left out.
struct RawBlock
{
    QString text;
    bool heading = false; // h1..h6
    QString mark;         // a chapter of the book's table of contents starts here
    bool pageBreakBefore = false;
    int linkedCharacters = 0; // inside links to the book's own places
};

class Walker
{
public:
    explicit Walker(const ScriptOptions &options, LeftOut &leftOut)
        : m_options(options)
        , m_leftOut(leftOut)
    {
    }

    void walk(const xmlNode *node, bool preformatted)
    {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                text(QString::fromUtf8(reinterpret_cast<const char *>(node->content)), preformatted);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE || givesNoText(node))
                continue;
            element(node, preformatted);
        }
    }

    QList<RawBlock> finish()
    {
        endBlock();
        return m_blocks;
    }

private:
    void element(const xmlNode *node, bool preformatted)
    {
        if (nameIs(node, {"br"})) {
            lineBreak();
            return;
        }
        const QString chapter = attribute(node, "data-narravox-chapter");
        if (!chapter.isNull()) {
            endBlock(); // a chapter starts a block of its own
            m_pendingMark = chapter.simplified().isEmpty()
                                ? QStringLiteral("Chapter %1").arg(++m_untitledMarks)
                                : chapter.simplified();
        }
        if (nameIs(node, {"mbp:pagebreak", "pagebreak"})) {
            endBlock();
            m_pendingPageBreak = true;
            return;
        }
        const QString href = attribute(node, "href");
        const QString className = attribute(node, "class").toLower();
        const bool internalLink = nameIs(node, {"a"}) && href.startsWith(QLatin1Char('#'));
        // Page numbers printed in the margin of the source edition.
        if (className.contains(QLatin1String("pagenum")) || className.contains(QLatin1String("page-num")) ||
            className.contains(QLatin1String("pageno"))) {
            if (looksLikePageNumber(textOf(node)) && !m_options.keepPageNumbers) {
                ++m_leftOut.pageNumbers;
                return;
            }
        }
        // Note markers: a superscript number or a short link to or from a note.
        if ((nameIs(node, {"sup"}) || internalLink) && looksLikeMarker(textOf(node)) && hasText()) {
            if (!m_options.keepNoteMarkers) {
                ++m_leftOut.noteMarkers;
                return;
            }
        }
        const bool block = isBlock(node);
        if (block)
            endBlock();
        if (nameIs(node, {"td", "th"}))
            text(QStringLiteral(" "), false);
        const bool heading = nameIs(node, {"h1", "h2", "h3", "h4", "h5", "h6"});
        const qsizetype before = m_current.text.size();
        walk(node->children, preformatted || nameIs(node, {"pre", "textarea", "listing"}));
        if (internalLink)
            m_current.linkedCharacters += int(m_current.text.size() - before);
        if (heading)
            m_current.heading = true;
        if (block)
            endBlock();
    }

    bool hasText() const { return !m_current.text.trimmed().isEmpty(); }

    void text(const QString &t, bool preformatted)
    {
        for (const QChar c : t) {
            if (preformatted && c == QLatin1Char('\n')) {
                lineBreak();
            } else if (c.isSpace() || c.category() == QChar::Other_Control) {
                // A control character of the book is a blank: none may pass for a pause line.
                m_pendingSpace = !m_current.text.isEmpty() && !m_current.text.endsWith(QLatin1Char('\n'));
            } else {
                if (m_pendingSpace)
                    m_current.text += QLatin1Char(' ');
                m_pendingSpace = false;
                m_current.text += c;
            }
        }
    }

    void lineBreak()
    {
        m_pendingSpace = false;
        if (!m_current.text.isEmpty() && !m_current.text.endsWith(QLatin1Char('\n')))
            m_current.text += QLatin1Char('\n');
    }

    void endBlock()
    {
        m_pendingSpace = false;
        m_current.text = m_current.text.trimmed();
        if (!m_current.text.isEmpty()) {
            m_current.mark = m_pendingMark;
            m_current.pageBreakBefore = m_pendingPageBreak;
            m_pendingMark.clear();
            m_pendingPageBreak = false;
            m_blocks.append(m_current);
        }
        m_current = RawBlock();
    }

    const ScriptOptions &m_options;
    LeftOut &m_leftOut;
    QList<RawBlock> m_blocks;
    RawBlock m_current;
    bool m_pendingSpace = false;
    QString m_pendingMark;
    bool m_pendingPageBreak = false;
    int m_untitledMarks = 0;
};

struct DocDeleter
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

int wordsOf(const QList<RawBlock> &blocks, qsizetype from, qsizetype to)
{
    int words = 0;
    for (qsizetype i = from; i < to; ++i)
        words += CountWords(blocks[i].text);
    return words;
}

// The distributor's licence and notices: before "*** START OF ..." and from
// "*** END OF ..." on. Without those lines, only sections the book itself titles
// as its imprint, colophon or licence.
void leaveOutLicence(QList<RawBlock> &blocks, LeftOut &leftOut)
{
    static const QRegularExpression start(QStringLiteral("^\\*{3}\\s*START OF (THE|THIS) PROJECT"),
                                          QRegularExpression::CaseInsensitiveOption);
    // "*** END OF THE PROJECT GUTENBERG EBOOK", and the notice line just before it
    // ("End of the Project Gutenberg EBook of ...").
    static const QRegularExpression end(QStringLiteral("^(\\*{3}\\s*)?END OF (THE |THIS )?PROJECT GUTENBERG"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The lines are found inside blocks too: a plain-text edition's header is one block.
    auto find = [&](const QRegularExpression &pattern, qsizetype from) -> std::pair<qsizetype, qsizetype> {
        for (qsizetype i = from; i < blocks.size(); ++i) {
            const QStringList lines = blocks[i].text.split(QLatin1Char('\n'));
            for (qsizetype k = 0; k < lines.size(); ++k) {
                if (pattern.match(lines[k].trimmed()).hasMatch())
                    return {i, k};
            }
        }
        return {-1, -1};
    };
    const auto [first, firstLine] = find(start, 0);
    const auto [last, lastLine] = find(end, std::max<qsizetype>(first, 0));
    if (last >= 0) {
        QStringList lines = blocks[last].text.split(QLatin1Char('\n'));
        leftOut.licenceWords +=
            CountWords(lines.mid(lastLine).join(QLatin1Char(' '))) + wordsOf(blocks, last + 1, blocks.size());
        blocks.erase(blocks.begin() + last + 1, blocks.end());
        blocks[last].text = lines.mid(0, lastLine).join(QLatin1Char('\n')).trimmed();
    }
    if (first >= 0) {
        QStringList lines = blocks[first].text.split(QLatin1Char('\n'));
        leftOut.licenceWords +=
            wordsOf(blocks, 0, first) + CountWords(lines.mid(0, firstLine + 1).join(QLatin1Char(' ')));
        // A chapter mark the licence's header took stays with the book.
        QString mark;
        for (qsizetype i = 0; i <= first; ++i)
            mark = blocks[i].mark.isEmpty() ? mark : blocks[i].mark;
        blocks[first].text = lines.mid(firstLine + 1).join(QLatin1Char('\n')).trimmed();
        blocks[first].mark = mark;
        blocks.erase(blocks.begin(), blocks.begin() + first);
    }
    // What the cuts emptied goes; a mark on it moves to the next block.
    if (first >= 0 && blocks.first().text.isEmpty()) {
        if (blocks.size() > 1 && blocks[1].mark.isEmpty())
            blocks[1].mark = blocks.first().mark;
        blocks.removeFirst();
    }
    if (last >= 0 && !blocks.isEmpty() && blocks.last().text.isEmpty())
        blocks.removeLast();
    static const QRegularExpression matter(QStringLiteral("^(imprint|colophon|uncopyright|licen[cs]e)\\.?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // A section runs from its mark to the next one.
    QList<RawBlock> kept;
    kept.reserve(blocks.size());
    bool inMatter = false;
    for (RawBlock &block : blocks) {
        if (!block.mark.isEmpty())
            inMatter = matter.match(block.mark).hasMatch();
        if (inMatter)
            leftOut.licenceWords += CountWords(block.text);
        else
            kept.append(std::move(block));
    }
    blocks = std::move(kept);
}

// A link-heavy short block: an entry of a contents page.
bool isContentsEntry(const RawBlock &block)
{
    return block.text.size() <= 150 && block.linkedCharacters > 0 &&
           block.linkedCharacters * 4 >= block.text.size();
}

// The book's own contents page (a section titled so, or a run of entries that
// link to the book's places) and an index at its end. Linear in the blocks,
// whatever a book holds.
void leaveOutContents(QList<RawBlock> &blocks, LeftOut &leftOut)
{
    static const QRegularExpression contents(QStringLiteral("^((table of |detailed )?contents|index)\\.?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const qsizetype count = blocks.size();
    const bool byMarks =
        std::any_of(blocks.cbegin(), blocks.cend(), [](const RawBlock &b) { return !b.mark.isEmpty(); });
    // Where the section after each block ends (at the next chapter mark or, in a
    // book without marks, the next heading), and how many blocks so far are no
    // entry of a contents page (a paragraph of prose: a line over 200 characters).
    std::vector<qsizetype> sectionEnd(std::size_t(count) + 1, count);
    for (qsizetype i = count - 1; i >= 0; --i) {
        const bool boundary =
            i + 1 < count && (byMarks ? !blocks[i + 1].mark.isEmpty() : blocks[i + 1].heading);
        sectionEnd[std::size_t(i)] = boundary ? i + 1 : sectionEnd[std::size_t(i) + 1];
    }
    std::vector<qsizetype> prose(std::size_t(count) + 1, 0);
    for (qsizetype i = 0; i < count; ++i) {
        const QStringList lines = blocks[i].text.split(QLatin1Char('\n'));
        const bool entry =
            isContentsEntry(blocks[i]) ||
            std::all_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.size() <= 200; });
        prose[std::size_t(i) + 1] = prose[std::size_t(i)] + (entry ? 0 : 1);
    }
    std::vector<bool> drop(std::size_t(count), false);
    for (qsizetype i = 0; i < count;) {
        const RawBlock &block = blocks[i];
        const QString title = (block.mark.isEmpty() ? block.text : block.mark).simplified();
        const bool titled = (block.heading || !block.mark.isEmpty() || block.text.size() <= 40) &&
                            contents.match(title).hasMatch();
        const bool index = titled && title.startsWith(QLatin1String("index"), Qt::CaseInsensitive);
        // An index is matter only at the end, after the story.
        if (titled && (!index || i * 3 >= count * 2)) {
            const qsizetype end = index ? count : sectionEnd[std::size_t(i)];
            // Entries of a contents page are short lines; a paragraph of prose is the book again.
            if (end > i + 1 && (index || prose[std::size_t(end)] == prose[std::size_t(i) + 1])) {
                (index ? leftOut.indexWords : leftOut.contentsWords) += wordsOf(blocks, i, end);
                std::fill(drop.begin() + i, drop.begin() + end, true);
                i = end;
                continue;
            }
        }
        qsizetype run = i;
        while (run < count && isContentsEntry(blocks[run]))
            ++run;
        if (run - i >= 3) {
            leftOut.contentsWords += wordsOf(blocks, i, run);
            std::fill(drop.begin() + i, drop.begin() + run, true);
        }
        i = std::max(run, i + 1);
    }
    QList<RawBlock> kept;
    kept.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (!drop[std::size_t(i)])
            kept.append(std::move(blocks[i]));
    }
    blocks = std::move(kept);
}

// Inline forms the walk cannot see as elements: "[Pg 12]", "↩", "[12]" in the
// running text, and captions with no words of their own.
void cleanInline(QList<RawBlock> &blocks, const ScriptOptions &options, LeftOut &leftOut)
{
    static const QRegularExpression page(
        QStringLiteral("\\s*[\\[{]\\s*(?:pg|page|p)\\.?\\s*[0-9ivxlcdm]{1,6}\\s*[\\]}]"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression backLink(QStringLiteral("\\s*[↩]"));
    // "[12]" after a word: a reference to a note (a note itself starts with its label).
    static const QRegularExpression reference(QStringLiteral("(?<=\\S)\\[\\d{1,3}\\]"));
    static const QRegularExpression caption(
        QStringLiteral("^\\[\\s*illustration\\s*(?::\\s*(.*?))?\\s*\\]\\.?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression fileName(QStringLiteral("^[\\w.-]+\\.(jpe?g|png|gif|svg|bmp|tiff?)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    auto strip = [](QString &text, const QRegularExpression &pattern) {
        int count = 0;
        for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
            ++count;
        if (count > 0)
            text.remove(pattern);
        return count;
    };
    QList<RawBlock> kept;
    kept.reserve(blocks.size());
    QString pendingMark; // of a block left out whole: it moves on to the next block
    for (RawBlock &block : blocks) {
        QString &text = block.text;
        if (!options.keepPageNumbers)
            leftOut.pageNumbers += strip(text, page);
        if (!options.keepNoteMarkers) {
            leftOut.noteMarkers += strip(text, backLink);
            leftOut.noteMarkers += strip(text, reference);
        }
        const QRegularExpressionMatch match = caption.match(text.simplified());
        if (match.hasMatch() && !options.keepCaptions) {
            const QString words = match.captured(1).simplified();
            if (words.isEmpty() || fileName.match(words).hasMatch()) {
                ++leftOut.captions;
                text.clear();
            }
        }
        text = text.trimmed();
        if (text.isEmpty()) {
            if (pendingMark.isEmpty())
                pendingMark = block.mark;
            continue;
        }
        if (block.mark.isEmpty())
            block.mark = pendingMark;
        pendingMark.clear();
        kept.append(std::move(block));
    }
    blocks = std::move(kept);
}

std::optional<int> romanValue(const QString &roman);

const QString kDivisions = QStringLiteral("chapter|book|part|volume|canto|act|scene|section");

// A line that reads as a chapter heading: "CHAPTER I", "Chapter 12.", "BOOK II".
bool readsAsChapterHeading(const QString &text)
{
    static const QRegularExpression heading(
        QStringLiteral("^(%1)\\s+([0-9]{1,3}|[IVXLC]{1,7})\\b[.:]?(\\s.{0,100})?$").arg(kDivisions),
        QRegularExpression::CaseInsensitiveOption);
    // "IV. Which Treats Of ...": a numbered title on a short line of its own.
    static const QRegularExpression numbered(
        QStringLiteral("^([IVXLC]{1,7}|[0-9]{1,3})[.:]\\s+\\p{Lu}.{0,150}$"));
    if (text.contains(QLatin1Char('\n')) || text.size() > 160)
        return false;
    if (heading.match(text).hasMatch())
        return true;
    const QRegularExpressionMatch match = numbered.match(text);
    return match.hasMatch() && (match.captured(1).front().isDigit() || romanValue(match.captured(1)));
}

// "chapter" for "CHAPTER II. The Pool", empty for a text that does not start
// with a division and its number.
QString divisionOf(const QString &text)
{
    static const QRegularExpression heading(
        QStringLiteral("^(%1)\\s+([0-9]{1,3}|[IVXLC]{1,7})\\b").arg(kDivisions),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = heading.match(text);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// A table of contents that skips a heading its siblings share ("CHAPTER II" and
// "CHAPTER III" listed, "CHAPTER I" not): the heading is marked too.
void markSkippedSiblings(QList<RawBlock> &blocks)
{
    QHash<QString, int> marked;
    for (const RawBlock &block : std::as_const(blocks)) {
        const QString division = divisionOf(block.mark);
        if (!division.isEmpty())
            ++marked[division];
    }
    for (RawBlock &block : blocks) {
        const QString division = divisionOf(block.text);
        if (block.mark.isEmpty() && !division.isEmpty() && marked.value(division) >= 2 &&
            readsAsChapterHeading(block.text.section(QLatin1Char('\n'), 0, 0)))
            block.mark = block.text.simplified();
    }
}

std::optional<int> romanValue(const QString &roman)
{
    static const QRegularExpression valid(
        QStringLiteral("^M{0,3}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$"));
    const QString upper = roman.toUpper();
    if (upper.isEmpty() || !valid.match(upper).hasMatch())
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
    for (qsizetype i = 0; i < upper.size(); ++i) {
        const int v = value(upper[i]);
        total += i + 1 < upper.size() && value(upper[i + 1]) > v ? -v : v;
    }
    return total;
}

// "CHAPTER IV." is said "Chapter 4.": the word as a reader says it, the number as a
// number.
QString spokenHeading(const QString &text)
{
    static const QRegularExpression heading(
        QStringLiteral("^(%1)(\\s+)([IVXLC]{1,7}|[0-9]{1,3})\\b").arg(kDivisions),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = heading.match(text);
    if (!match.hasMatch()) {
        // A chapter titled by its numeral alone ("IV") is said as the number.
        const std::optional<int> alone = romanValue(text.trimmed().remove(QLatin1Char('.')));
        return alone && text.trimmed().size() <= 8 ? QString::number(*alone) : text;
    }
    QString number = match.captured(3);
    if (const std::optional<int> value = romanValue(number))
        number = QString::number(*value);
    const QString word = match.captured(1);
    return word.left(1).toUpper() + word.mid(1).toLower() + match.captured(2) + number +
           text.mid(match.capturedEnd(3));
}

} // namespace

bool LeftOut::isEmpty() const
{
    return licenceWords == 0 && contentsWords == 0 && indexWords == 0 && pageNumbers == 0 &&
           noteMarkers == 0 && captions == 0;
}

QString LeftOut::summary() const
{
    const QLocale english(QLocale::English);
    QStringList parts;
    if (licenceWords > 0)
        parts << QStringLiteral("licence %1 words").arg(english.toString(licenceWords));
    if (contentsWords > 0)
        parts << QStringLiteral("contents page");
    if (indexWords > 0)
        parts << QStringLiteral("index");
    auto counted = [&](int count, const QString &one, const QString &many) {
        if (count > 0)
            parts << english.toString(count) + QLatin1Char(' ') + (count == 1 ? one : many);
    };
    counted(pageNumbers, QStringLiteral("page number"), QStringLiteral("page numbers"));
    counted(noteMarkers, QStringLiteral("note marker"), QStringLiteral("note markers"));
    counted(captions, QStringLiteral("empty caption"), QStringLiteral("empty captions"));
    return parts.isEmpty() ? QString() : QStringLiteral("left out: ") + parts.join(QStringLiteral(", "));
}

QString LeftOut::details() const
{
    const QLocale english(QLocale::English);
    QString text;
    auto line = [&](const QString &what, int count, const QString &unit) {
        if (count > 0)
            text += QStringLiteral("left out: %1, %2 %3\n").arg(what, english.toString(count), unit);
    };
    line(QStringLiteral("licence and notices"), licenceWords, QStringLiteral("words"));
    line(QStringLiteral("contents page"), contentsWords, QStringLiteral("words"));
    line(QStringLiteral("index"), indexWords, QStringLiteral("words"));
    line(QStringLiteral("page numbers"), pageNumbers, QStringLiteral("found"));
    line(QStringLiteral("note markers"), noteMarkers, QStringLiteral("found"));
    line(QStringLiteral("captions without words"), captions, QStringLiteral("found"));
    return text;
}

int CountWords(QStringView text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool wordChar = c.isLetterOrNumber();
        words += wordChar && !inWord ? 1 : 0;
        inWord = wordChar || (inWord && (c == QLatin1Char('\'') || c == QChar(0x2019)));
    }
    return words;
}

QString BookScript::speechText() const
{
    QString text;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const ScriptBlock &block = blocks[i];
        if (block.kind == BlockKind::ChapterStart && i > 0)
            text += PauseLine(options.chapterPause) + QLatin1Char('\n');
        text += block.text + QLatin1Char('\n');
        const bool chapterNext = i + 1 < blocks.size() && blocks[i + 1].kind == BlockKind::ChapterStart;
        if (!chapterNext && i + 1 < blocks.size())
            text += PauseLine(block.kind == BlockKind::Paragraph ? options.paragraphPause
                                                                 : ScriptOptions::kHeadingPause) +
                    QLatin1Char('\n');
    }
    return text;
}

QList<ChapterStart> BookScript::chapters() const
{
    QList<ChapterStart> result;
    qsizetype offset = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const ScriptBlock &block = blocks[i];
        if (block.kind == BlockKind::ChapterStart && i > 0)
            offset += PauseLine(options.chapterPause).size() + 1;
        if (block.kind == BlockKind::ChapterStart)
            result.append({result.isEmpty() ? 0 : offset, block.chapterTitle});
        offset += block.text.size() + 1;
        const bool chapterNext = i + 1 < blocks.size() && blocks[i + 1].kind == BlockKind::ChapterStart;
        if (!chapterNext && i + 1 < blocks.size())
            offset += PauseLine(block.kind == BlockKind::Paragraph ? options.paragraphPause
                                                                   : ScriptOptions::kHeadingPause)
                          .size() +
                      1;
    }
    return result;
}

QString BookScript::printed() const
{
    QStringList parts;
    for (const ScriptBlock &block : blocks)
        parts << (block.kind == BlockKind::ChapterStart ? QStringLiteral("## ") : QString()) + block.text;
    return parts.join(QStringLiteral("\n\n")) + (parts.isEmpty() ? QString() : QStringLiteral("\n"));
}

Result<BookScript> ReadBookScript(const QString &htmlFile, const ScriptOptions &options)
{
    const QByteArray path = QFile::encodeName(htmlFile);
    std::unique_ptr<xmlDoc, DocDeleter> doc(htmlReadFile(path.constData(), "UTF-8",
                                                         HTML_PARSE_NONET | HTML_PARSE_RECOVER |
                                                             HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                             HTML_PARSE_COMPACT));
    if (!doc)
        return Failed(QStringLiteral("The HTML document cannot be loaded: ") + htmlFile);
    BookScript script;
    script.options = options;
    Walker walker(options, script.leftOut);
    if (const xmlNode *root = xmlDocGetRootElement(doc.get()))
        walker.walk(root, false);
    QList<RawBlock> blocks = walker.finish();

    if (!options.keepLicence)
        leaveOutLicence(blocks, script.leftOut);
    if (!options.keepContents)
        leaveOutContents(blocks, script.leftOut);
    cleanInline(blocks, options, script.leftOut);

    // Chapters: the book's own table of contents; else its headings; else lines
    // that read as chapter headings; else its page breaks.
    const auto any = [&](auto &&test) { return std::any_of(blocks.cbegin(), blocks.cend(), test); };
    const bool byMarks = any([](const RawBlock &b) { return !b.mark.isEmpty(); });
    if (byMarks)
        markSkippedSiblings(blocks);
    const bool byHeadings = !byMarks && any([](const RawBlock &b) { return b.heading; });
    const bool byLines =
        !byMarks && !byHeadings && any([](const RawBlock &b) { return readsAsChapterHeading(b.text); });
    for (const RawBlock &raw : std::as_const(blocks)) {
        ScriptBlock block;
        block.text = raw.text;
        QString title;
        if (byMarks)
            title = raw.mark;
        else if (byHeadings && raw.heading)
            title = raw.text.simplified();
        else if (byLines && readsAsChapterHeading(raw.text))
            title = raw.text.simplified();
        else if (!byHeadings && !byLines && raw.pageBreakBefore)
            title = raw.text.section(QLatin1Char('\n'), 0, 0).simplified().left(80);
        if (!title.isEmpty()) {
            block.kind = BlockKind::ChapterStart;
            block.chapterTitle = title;
        } else if (raw.heading) {
            block.kind = BlockKind::Heading;
        }
        if (block.kind != BlockKind::Paragraph)
            block.text = spokenHeading(block.text);
        ReadingOptions reading;
        reading.links = options.readLinks ? LinkReading::SiteName : LinkReading::LeaveOut;
        block.text = ApplyReadingRules(options.pronunciations.apply(block.text, options.language),
                                       options.language, reading)
                         .trimmed();
        if (block.text.isEmpty())
            continue; // a block that was only an address left out
        script.blocks.append(block);
    }
    return script;
}
