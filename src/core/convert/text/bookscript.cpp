// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/bookscript.h"

#include "core/convert/contract/converter.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <functional>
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

// The short text of an element, white space collapsed; it stops reading past
// limit characters (then the text is no marker), so looking costs little
// whatever the element holds.
QString shortTextOf(const xmlNode *node, qsizetype limit = 16)
{
    QString text;
    const std::function<void(const xmlNode *, int)> collect = [&](const xmlNode *n, int depth) {
        for (; n && text.size() <= limit && depth < 16; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
                text += QString::fromUtf8(reinterpret_cast<const char *>(n->content)).left(limit + 1);
            else if (n->type == XML_ELEMENT_NODE)
                collect(n->children, depth + 1);
        }
    };
    collect(node->children, 0);
    return text.simplified();
}

// Whether an element or one close inside it is a superscript.
bool holdsSuperscript(const xmlNode *node, int depth = 0)
{
    if (nameIs(node, {"sup"}))
        return true;
    for (const xmlNode *child = node->children; child && depth < 8; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && holdsSuperscript(child, depth + 1))
            return true;
    }
    return false;
}

// "12", "[1]", "*", "†", "a", "(3)", "↩": what a note marker or a note's back-link says.
bool looksLikeMarker(const QString &text)
{
    static const QRegularExpression marker(
        QStringLiteral("^[\\[\\(]?(\\d{1,4}|[a-z]|[ivxlc]{1,5}|[*†‡§¶]{1,3})[\\]\\)]?\\.?$|^[↩↑⤴]+$"));
    return marker.match(text).hasMatch();
}

// A link whose target or own name says it is a note ("#fn3", "#note-3", "#ref3"),
// or whose text is bracketed or a sign ("[3]", "*", "↩").
bool isNoteLink(const xmlNode *node, const QString &href)
{
    static const QRegularExpression note(QStringLiteral("note|fn|foot|ref"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sign(QStringLiteral("^[\\[\\(].*[\\]\\)]$|^[*†‡§¶↩↑⤴]+$"));
    return note.match(href).hasMatch() || note.match(attribute(node, "id")).hasMatch() ||
           note.match(attribute(node, "class")).hasMatch() || sign.match(shortTextOf(node)).hasMatch();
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
    bool contents = false;    // of the contents page: kept when asked, it is spoken but starts no chapter
};

class Walker
{
public:
    Walker(const ScriptOptions &options, const LanguageRules *rules, LeftOut &leftOut)
        : m_options(options)
        , m_untitled(rules && !rules->untitledChapter.isEmpty() ? rules->untitledChapter
                                                                : Languages().front().untitledChapter)
        , m_leftOut(leftOut)
    {
    }

    void walk(const xmlNode *node, bool preformatted)
    {
        // However deep a book nests its elements, the walk's own depth is bounded:
        // past it, the text inside is read in one flat pass.
        if (m_depth >= kDeepest) {
            flatText(node);
            return;
        }
        ++m_depth;
        walkSiblings(node, preformatted);
        --m_depth;
    }

    QList<RawBlock> finish()
    {
        endBlock();
        return m_blocks;
    }

private:
    static constexpr int kDeepest = 400;

    // The text of these nodes and all inside them, without recursion.
    void flatText(const xmlNode *first)
    {
        const xmlNode *parent = first ? first->parent : nullptr;
        for (const xmlNode *n = first; n;) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
                text(QString::fromUtf8(reinterpret_cast<const char *>(n->content)), false);
            if (n->type == XML_ELEMENT_NODE && n->children && !givesNoText(n)) {
                n = n->children;
                continue;
            }
            while (n && n != parent && !n->next)
                n = n->parent;
            n = (n && n != parent) ? n->next : nullptr;
        }
    }

    void walkSiblings(const xmlNode *node, bool preformatted)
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

    void element(const xmlNode *node, bool preformatted)
    {
        if (nameIs(node, {"br"})) {
            lineBreak();
            return;
        }
        const QString chapter = attribute(node, converter::kChapterMarkAttribute);
        if (!chapter.isNull()) {
            endBlock(); // a chapter starts a block of its own
            m_pendingMark =
                chapter.simplified().isEmpty() ? m_untitled.arg(++m_untitledMarks) : chapter.simplified();
        }
        if (nameIs(node, {"mbp:pagebreak", "pagebreak"})) {
            endBlock();
            m_pendingPageBreak = true;
            return;
        }
        const QString href = attribute(node, "href");
        const QString className = attribute(node, "class").toLower();
        // "#note3", or "part0001.html#note3" in a book made of several files.
        const bool internalLink = nameIs(node, {"a"}) && href.contains(QLatin1Char('#')) &&
                                  !href.contains(QLatin1String("://")) &&
                                  !href.startsWith(QLatin1String("mailto:"));
        // Page numbers printed in the margin of the source edition.
        if (className.contains(QLatin1String("pagenum")) || className.contains(QLatin1String("page-num")) ||
            className.contains(QLatin1String("pageno"))) {
            if (looksLikePageNumber(shortTextOf(node)) && !m_options.keepPageNumbers) {
                ++m_leftOut.pageNumbers;
                return;
            }
        }
        // Note markers: a link to or from a note that says only its number or sign.
        // A superscript without a link is the author's ("x²", "Mᶜ"), and so is a
        // link that reads as a word or a plain cross-reference ("chapter 3").
        if (internalLink && hasText() && looksLikeMarker(shortTextOf(node)) &&
            (holdsSuperscript(node) || (m_parentIsSuperscript > 0) || isNoteLink(node, href))) {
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
        const bool superscript = nameIs(node, {"sup"});
        m_parentIsSuperscript += superscript ? 1 : 0;
        walk(node->children, preformatted || nameIs(node, {"pre", "textarea", "listing"}));
        m_parentIsSuperscript -= superscript ? 1 : 0;
        if (internalLink)
            m_current.linkedCharacters += int(m_current.text.size() - before);
        if (heading)
            m_current.heading = true;
        if (block)
            endBlock();
    }

    bool hasText() const { return !m_current.text.trimmed().isEmpty(); }

    // A no-break, narrow no-break, thin or figure space between a digit and a
    // group of three: typesetting's digit grouping ("1 500", "25 000"), which a
    // plain blank would turn into two numbers.
    bool isDigitGroupSpace(const QString &t, qsizetype i) const
    {
        static const QString groupSpaces = QStringLiteral("\u00A0\u202F\u2009\u2007");
        const auto digit = [&](qsizetype k) { return k < t.size() && t[k] >= u'0' && t[k] <= u'9'; };
        const QChar before = i > 0 ? t[i - 1] : (m_current.text.isEmpty() ? QChar() : m_current.text.back());
        return groupSpaces.contains(t[i]) && before >= u'0' && before <= u'9' && !m_pendingSpace &&
               digit(i + 1) && digit(i + 2) && digit(i + 3) && !digit(i + 4);
    }

    void text(const QString &t, bool preformatted)
    {
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t[i];
            if (isDigitGroupSpace(t, i)) {
                continue; // "1 500" is the number 1500, however the language groups its digits
            } else if (preformatted && c == QLatin1Char('\n')) {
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
    QString m_untitled; // what an untitled chapter is called: "Chapter %1"
    LeftOut &m_leftOut;
    QList<RawBlock> m_blocks;
    RawBlock m_current;
    bool m_pendingSpace = false;
    QString m_pendingMark;
    bool m_pendingPageBreak = false;
    int m_untitledMarks = 0;
    int m_parentIsSuperscript = 0; // inside how many <sup>
    int m_depth = 0;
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

enum class DroppedMarks { Dropped, HandedOn };

// Keeps the blocks not dropped, in order. HandedOn: the first chapter mark among
// dropped blocks moves on to the next kept block that has none of its own, so a
// chapter whose first block was left out still starts where its words do.
// Dropped: a left-out section's own marks ("Contents", "Licence") go with it.
void keepBlocks(QList<RawBlock> &blocks, const std::vector<bool> &drop, DroppedMarks marks)
{
    QList<RawBlock> kept;
    kept.reserve(blocks.size());
    QString pending;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        RawBlock &block = blocks[i];
        if (drop[std::size_t(i)]) {
            if (marks == DroppedMarks::HandedOn && pending.isEmpty())
                pending = block.mark;
            continue;
        }
        if (block.mark.isEmpty())
            block.mark = pending;
        pending.clear();
        kept.append(std::move(block));
    }
    blocks = std::move(kept);
}

// The sections the book itself titles as its imprint, colophon or licence.
void leaveOutMatterSections(QList<RawBlock> &blocks, LeftOut &leftOut)
{
    static const QRegularExpression matter(QStringLiteral("^(imprint|colophon|uncopyright|licen[cs]e)\\.?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // A section runs from its mark to the next one.
    std::vector<bool> drop(std::size_t(blocks.size()), false);
    bool inMatter = false;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].mark.isEmpty())
            inMatter = matter.match(blocks[i].mark).hasMatch();
        if (inMatter)
            leftOut.licenceWords += CountWords(blocks[i].text);
        drop[std::size_t(i)] = inMatter;
    }
    keepBlocks(blocks, drop, DroppedMarks::Dropped);
}

// The distributor's licence, notices and credit line: before "*** START OF ..."
// and from "*** END OF ..." on, and "Produced by ..." at the start. Without those lines, only sections the
// book itself titles as its imprint, colophon or licence.
void leaveOutLicence(QList<RawBlock> &blocks, const ScriptOptions &options, LeftOut &leftOut)
{
    if (options.keepLicence)
        return;
    static const QRegularExpression start(QStringLiteral("^\\*{3}\\s*START OF (THE|THIS) PROJECT"),
                                          QRegularExpression::CaseInsensitiveOption);
    // "*** END OF THE PROJECT GUTENBERG EBOOK", and the notice line just before it
    // ("End of the Project Gutenberg EBook of ...").
    static const QRegularExpression end(QStringLiteral("^(\\*{3}\\s*)?END OF (THE |THIS )?PROJECT GUTENBERG"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Line by line, for a plain-text edition's header is one block; an omnibus of
    // several texts has a START and an END around each. A START counts only in the
    // first half of the book and a lone END only in the second: where one stands
    // elsewhere, it is no edition's frame, and nothing is cut by it.
    const qsizetype half = blocks.size() / 2;
    bool anyStart = false;
    for (qsizetype i = 0; i < half && !anyStart; ++i) {
        for (const QString &line : blocks[i].text.split(QLatin1Char('\n')))
            anyStart = anyStart || start.match(line.trimmed()).hasMatch();
    }
    enum class State { Header, Book, After } state = anyStart ? State::Header : State::Book;
    // The header's lines go, not always whole blocks; the header's last mark is
    // the book's own title, which the first kept block takes.
    QList<RawBlock> kept;
    kept.reserve(blocks.size());
    QString headerMark;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        RawBlock &block = blocks[i];
        QStringList keptLines;
        bool startsHere = false;
        for (const QString &line : block.text.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (anyStart && start.match(trimmed).hasMatch()) {
                leftOut.licenceWords += CountWords(line);
                startsHere = state != State::Book;
                state = State::Book;
                continue;
            }
            if (state == State::Book && end.match(trimmed).hasMatch() && (anyStart || i >= half))
                state = State::After;
            if (state == State::Book)
                keptLines << line;
            else
                leftOut.licenceWords += CountWords(line);
        }
        if (state == State::Header && !block.mark.isEmpty())
            headerMark = block.mark;
        const QString text = keptLines.join(QLatin1Char('\n')).trimmed();
        if (text.isEmpty()) {
            if (startsHere && !block.mark.isEmpty())
                headerMark = block.mark;
            continue;
        }
        block.text = text;
        if (block.mark.isEmpty() && !headerMark.isEmpty())
            block.mark = headerMark;
        headerMark.clear();
        kept.append(std::move(block));
    }
    blocks = std::move(kept);
    // A distributor's credit line at the book's start ("Produced by Sue Asscher,
    // and David Widger"): a short block of its own among the first, no more.
    static const QRegularExpression credit(QStringLiteral("^Produced by\\s"));
    constexpr qsizetype kFirstBlocks = 5;
    constexpr int kLongestCredit = 40; // words
    std::vector<bool> credits(std::size_t(blocks.size()), false);
    for (qsizetype i = 0; i < std::min(blocks.size(), kFirstBlocks); ++i) {
        const int words = CountWords(blocks[i].text);
        if (credit.match(blocks[i].text).hasMatch() && words <= kLongestCredit) {
            leftOut.licenceWords += words;
            credits[std::size_t(i)] = true;
        }
    }
    // A distributor's notes heading the book ends on, with nothing of its own
    // after it ("Project Gutenberg Notes").
    static const QRegularExpression notes(QStringLiteral("^Project Gutenberg(?:['’]s)? Notes?:?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (!blocks.isEmpty() && notes.match(blocks.back().text).hasMatch()) {
        leftOut.licenceWords += CountWords(blocks.back().text);
        credits.back() = true;
    }
    keepBlocks(blocks, credits, DroppedMarks::HandedOn);
    leaveOutMatterSections(blocks, leftOut);
}

// A link-heavy short block: an entry of a contents page.
bool isContentsEntry(const RawBlock &block)
{
    return block.text.size() <= 150 && block.linkedCharacters > 0 &&
           block.linkedCharacters * 4 >= block.text.size();
}

// Every language's words for one kind of title, as one alternation of patterns.
QString alternation(QStringList LanguageRules::*words)
{
    QStringList all;
    for (const LanguageRules &rules : Languages())
        all << rules.*words;
    return all.join(QLatin1Char('|'));
}

// The words a book names its divisions by, in any language Narravox knows.
const QString &divisions()
{
    static const QString words = alternation(&LanguageRules::divisionWords);
    return words;
}

// Every block's section and what its lines are, for judging where a contents
// page or an index runs. Each count is a running sum over the blocks before a
// place, so any run of blocks is judged at once, whatever a book holds.
struct Sections
{
    std::vector<qsizetype> end;     // where the section after each block ends
    std::vector<qsizetype> prose;   // blocks of prose (a line over 200 characters: the book, not a list)
    std::vector<qsizetype> lines;   // lines
    std::vector<qsizetype> entries; // lines that read as entries of a contents page

    static qsizetype between(const std::vector<qsizetype> &sums, qsizetype from, qsizetype to)
    {
        return sums[std::size_t(to)] - sums[std::size_t(from)];
    }
};

Sections findSections(const QList<RawBlock> &blocks)
{
    const qsizetype count = blocks.size();
    const bool byMarks =
        std::any_of(blocks.cbegin(), blocks.cend(), [](const RawBlock &b) { return !b.mark.isEmpty(); });
    Sections sections;
    // A section ends at the next chapter mark or, in a book without marks, the
    // next heading.
    sections.end.assign(std::size_t(count) + 1, count);
    for (qsizetype i = count - 1; i >= 0; --i) {
        const bool boundary =
            i + 1 < count && (byMarks ? !blocks[i + 1].mark.isEmpty() : blocks[i + 1].heading);
        sections.end[std::size_t(i)] = boundary ? i + 1 : sections.end[std::size_t(i) + 1];
    }
    // An entry: a link, a numbered or capital title, a page number at the end, or
    // a chapter title of the book.
    QSet<QString> titles;
    for (const RawBlock &block : blocks) {
        if (!block.mark.isEmpty())
            titles.insert(block.mark.simplified().toLower());
    }
    static const QRegularExpression entryLine(
        QStringLiteral("^(?:(?:%1)\\s+\\w+|[IVXLC]+\\.|\\d+\\.)|\\d+\\.?$").arg(divisions()),
        QRegularExpression::CaseInsensitiveOption);
    sections.prose.assign(std::size_t(count) + 1, 0);
    sections.lines.assign(std::size_t(count) + 1, 0);
    sections.entries.assign(std::size_t(count) + 1, 0);
    for (qsizetype i = 0; i < count; ++i) {
        const QStringList blockLines = blocks[i].text.split(QLatin1Char('\n'));
        bool isProse = false;
        qsizetype entryLines = 0;
        for (const QString &line : blockLines) {
            const QString plain = line.simplified();
            isProse = isProse || line.size() > 200;
            const bool capitals = plain.size() >= 3 && plain == plain.toUpper() && plain != plain.toLower();
            entryLines += (blocks[i].linkedCharacters > 0 || capitals || entryLine.match(plain).hasMatch() ||
                           titles.contains(plain.toLower()))
                              ? 1
                              : 0;
        }
        const auto at = std::size_t(i);
        sections.prose[at + 1] = sections.prose[at] + (isProse ? 1 : 0);
        sections.lines[at + 1] = sections.lines[at] + blockLines.size();
        sections.entries[at + 1] = sections.entries[at] + entryLines;
    }
    return sections;
}

// Where the book holds a title its contents page names: the entry's block and
// the title's.
using ListedTitles = QList<std::pair<qsizetype, qsizetype>>;

// What starts at a block: a contents page or an index to leave out, up to end;
// or neither, and the next block worth judging is end.
struct Judged
{
    qsizetype end = 0;
    bool leftOut = false;
    bool index = false;
};

// A line's words as a title is compared: "Chapter 1. Mr. Holmes" and "CHAPTER I
// MR HOLMES" are alike, for a contents page may number in other figures than
// the headings.
QStringList titleWords(const QString &text)
{
    static const QRegularExpression between(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QStringList words = text.toLower().split(between, Qt::SkipEmptyParts);
    for (QString &word : words) {
        const bool roman = word.size() <= 7 && std::all_of(word.cbegin(), word.cend(), [](QChar c) {
                               return QStringView(u"ivxlc").contains(c);
                           });
        if (const std::optional<int> value = roman ? RomanValue(word.toUpper()) : std::nullopt)
            word = QString::number(*value);
    }
    return words;
}

bool wordsStart(const QStringList &words, const QStringList &start)
{
    return !start.isEmpty() && start.size() <= words.size() &&
           std::equal(start.cbegin(), start.cend(), words.cbegin());
}

bool wordsEnd(const QStringList &words, const QStringList &end)
{
    return !end.isEmpty() && end.size() <= words.size() &&
           std::equal(end.cbegin(), end.cend(), words.cend() - end.size());
}

// A block short enough to be a title or an entry of a contents page.
bool titleSized(const RawBlock &block)
{
    constexpr qsizetype kLongestTitle = 200; // characters
    return block.text.size() <= kLongestTitle;
}

// Whether a title is where the book takes up an entry again: the same words, or
// the one starting the other ("Chapter 1." and "Chapter 1. Mr. Sherlock Holmes").
// One word must be the whole title: "I" is not "I think so".
bool restates(const QStringList &title, const QStringList &entry)
{
    if (title.size() == 1 || entry.size() == 1)
        return title == entry;
    return wordsStart(title, entry) || wordsStart(entry, title);
}

// Whether a title holds an entry of the contents page: its start ("Chapter 1."),
// its end ("Mr. Sherlock Holmes"), or a first line the entry goes on from.
bool holdsEntry(const QStringList &title, const QStringList &entry)
{
    return wordsStart(title, entry) || wordsEnd(title, entry) || wordsStart(entry, title);
}

// How the entries of a contents page (the blocks of [first, end)) are found, in
// order, among the titles of [from, to): a line may name a title's start
// ("Chapter 1."), its end ("Mr. Sherlock Holmes") or the whole.
struct EntriesFound
{
    qsizetype found = 0;
    qsizetype missedBeforeLast = 0; // entries not found before the last that was
    qsizetype last = -1;            // the last entry found
    bool gaveUp = false;            // too many not found to be a contents page
    ListedTitles titles;
};

EntriesFound findEntries(const QList<RawBlock> &blocks, qsizetype first, qsizetype end, qsizetype from,
                         qsizetype to, qsizetype &budget)
{
    EntriesFound result;
    qsizetype missed = 0;
    for (qsizetype e = first; e < end; ++e) {
        const QStringList entry = titleWords(blocks[e].text);
        if (entry.isEmpty())
            continue;
        qsizetype k = from;
        // A contents page found before holds no title of the book.
        while (k < to && budget > 0 &&
               !(titleSized(blocks[k]) && !blocks[k].contents &&
                 holdsEntry(titleWords(blocks[k].text), entry))) {
            ++k;
            --budget;
        }
        if (k < to && budget > 0) {
            from = k; // the same title may hold the next entry too
            ++result.found;
            result.missedBeforeLast = missed;
            result.last = e;
            result.titles.append({e, k});
        } else if (++missed > result.found / 4 + 8) {
            // Each one missing costs a search to the end: a page of few found is
            // given up early.
            result.gaveUp = true;
            return result;
        }
    }
    return result;
}

constexpr qsizetype kFewestEntries = 3;

// A contents page of plain lines under its title, with no section or link to
// tell it from the book (an FB2 as calibre writes one: headings and links become
// plain paragraphs). It is the short lines after the title that name, in order,
// titles the book takes up again after them, starting with the first line's.
// Nearly all up to the last found must be: a list that names its chapters with
// lines between (a synopsis) is no page of titles, and is kept whole rather than
// cut where its titles end. It ends at the last line found, so an unlisted
// dedication or epigraph before the first chapter is spoken. Returns the end of
// the page, or title when there is none. budget: blocks the whole book's search
// may still look at, so a book of many such titles costs no more than a few
// passes.
qsizetype plainContentsEnd(const QList<RawBlock> &blocks, qsizetype title, qsizetype &budget,
                           ListedTitles &titles)
{
    const qsizetype count = blocks.size();
    const qsizetype first = title + 1;
    if (first >= count || budget <= 0 || !titleSized(blocks[first]) || !blocks[first].mark.isEmpty())
        return title;
    const QStringList firstEntry = titleWords(blocks[first].text);
    if (firstEntry.isEmpty())
        return title;
    const auto takenUp = [&](qsizetype k) {
        return titleSized(blocks[k]) && restates(titleWords(blocks[k].text), firstEntry);
    };
    // The entries: short lines up to the book's own start (a chapter mark, a
    // heading, prose) or the first entry taken up again.
    qsizetype runEnd = first + 1;
    while (runEnd < count && budget > 0 && titleSized(blocks[runEnd]) && blocks[runEnd].mark.isEmpty() &&
           !blocks[runEnd].heading && !takenUp(runEnd)) {
        ++runEnd;
        --budget;
    }
    qsizetype start = runEnd;
    while (start < count && budget > 0 && !takenUp(start)) {
        ++start;
        --budget;
    }
    if (start >= count || budget <= 0)
        return title;
    const EntriesFound entries = findEntries(blocks, first, runEnd, start, count, budget);
    if (entries.gaveUp || entries.found < kFewestEntries || entries.missedBeforeLast * 5 > entries.found)
        return title;
    titles = entries.titles;
    return entries.last + 1;
}

// The same at the book's end (calibre adds one there from the book's table of
// contents): a titled list of short lines that ends the book or its section,
// naming in order titles that came before it. Nearly all must be found: it runs
// to its end, with nothing of the book after it.
qsizetype plainContentsAtEnd(const QList<RawBlock> &blocks, qsizetype title, qsizetype &budget,
                             ListedTitles &titles)
{
    const qsizetype count = blocks.size();
    const qsizetype first = title + 1;
    qsizetype runEnd = first;
    while (runEnd < count && budget > 0 && titleSized(blocks[runEnd]) && blocks[runEnd].mark.isEmpty() &&
           !blocks[runEnd].heading) {
        ++runEnd;
        --budget;
    }
    if (runEnd == first || budget <= 0 ||
        (runEnd < count && blocks[runEnd].mark.isEmpty() && !blocks[runEnd].heading))
        return title;
    const EntriesFound entries = findEntries(blocks, first, runEnd, 0, title, budget);
    const qsizetype missed = entries.gaveUp ? runEnd - first : runEnd - first - entries.found;
    if (entries.found < kFewestEntries || missed * 5 > entries.found)
        return title;
    titles = entries.titles;
    return runEnd;
}

// titles: where the book holds those a contents page of plain lines names.
Judged judgeMatterAt(const QList<RawBlock> &blocks, const Sections &sections, qsizetype i, qsizetype &budget,
                     ListedTitles &titles)
{
    static const QRegularExpression contents(
        QStringLiteral("^(%1|%2)\\.?$")
            .arg(alternation(&LanguageRules::contentsTitles), alternation(&LanguageRules::indexTitles)),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression indexTitle(
        QStringLiteral("^(%1)").arg(alternation(&LanguageRules::indexTitles)),
        QRegularExpression::CaseInsensitiveOption);
    const qsizetype count = blocks.size();
    const RawBlock &block = blocks[i];
    const QString title = (block.mark.isEmpty() ? block.text : block.mark).simplified();
    const bool titled = (block.heading || !block.mark.isEmpty() || block.text.size() <= 40) &&
                        contents.match(title).hasMatch();
    const bool index = titled && indexTitle.match(title).hasMatch();
    const qsizetype sectionEnd = sections.end[std::size_t(i)];
    if (titled && index && i * 3 >= count * 2) {
        // An index, at the end of the book: its short entries up to the next
        // section or the first paragraph of prose.
        qsizetype end = i + 1;
        while (end < sectionEnd && Sections::between(sections.prose, end, end + 1) == 0)
            ++end;
        if (end > i + 1)
            return {end, true, true};
    } else if (titled && !index) {
        // A contents page: a section with no prose, whose lines read as entries
        // often enough at the front of the book (where it ends at the next
        // section, never at the book's end), or nearly all of them elsewhere
        // (the list of links some converters add at the end).
        const qsizetype inside = Sections::between(sections.lines, i + 1, sectionEnd);
        const qsizetype entryLines = Sections::between(sections.entries, i + 1, sectionEnd);
        const bool front = i * 3 < count && sectionEnd < count && entryLines * 5 >= inside;
        if (sectionEnd > i + 1 && Sections::between(sections.prose, i + 1, sectionEnd) == 0 &&
            (front || entryLines * 5 >= inside * 4))
            return {sectionEnd, true, false};
        const qsizetype end = i * 3 < count        ? plainContentsEnd(blocks, i, budget, titles)
                              : i * 3 >= count * 2 ? plainContentsAtEnd(blocks, i, budget, titles)
                                                   : i;
        if (end > i)
            return {end, true, false};
    }
    // Untitled: a run of five or more entries that link to the book's own
    // places, at the front or the end of the book; a list of links in the
    // story's middle is the author's, and is passed over whole.
    qsizetype run = i;
    while (run < count && isContentsEntry(blocks[run]))
        ++run;
    if (run - i >= 5 && (i * 5 < count || run * 5 > count * 4))
        return {run, true, false};
    return {std::max(run, i + 1), false, false};
}

// A book with no table of contents and no headings of its own (an FB2 as
// calibre writes one) has its chapters where the titles its contents page names
// stand, called as the page calls them. Two lines of the page are one title
// ("Chapter 1." and "Mr. Sherlock Holmes") where one title of the book holds
// both, or where the first is only a number and the book's next line holds the
// second.
bool markListedTitles(QList<RawBlock> &blocks, const ListedTitles &titles)
{
    static const QRegularExpression number(
        QStringLiteral("^(?:(?:%1)\\s+)?(?:[0-9]{1,3}|[IVXLC]{1,7})\\.?$").arg(divisions()),
        QRegularExpression::CaseInsensitiveOption);
    const auto any = [&](auto &&test) { return std::any_of(blocks.cbegin(), blocks.cend(), test); };
    if (titles.isEmpty() || any([](const RawBlock &b) { return !b.mark.isEmpty() || b.heading; }))
        return false;
    for (qsizetype t = 0; t < titles.size(); ++t) {
        const auto [entry, at] = titles[t];
        QString name = blocks[entry].text.simplified();
        while (t + 1 < titles.size() && titles[t + 1].first == entry + 1 &&
               (titles[t + 1].second == at ||
                (titles[t + 1].second == at + 1 && number.match(name).hasMatch()))) {
            ++t;
            name += QLatin1Char(' ') + blocks[titles[t].first].text.simplified();
        }
        if (blocks[at].mark.isEmpty())
            blocks[at].mark = name;
    }
    return true;
}

// The book's own contents page (a section titled so, a titled run of lines
// naming the book's titles, or a run of entries that link to the book's places)
// and an index at its end. Linear in the blocks. Kept when asked, a contents
// page is spoken as it stands, but its lines start no chapter.
void leaveOutContents(QList<RawBlock> &blocks, const ScriptOptions &options, LeftOut &leftOut)
{
    const Sections sections = findSections(blocks);
    std::vector<bool> drop(std::size_t(blocks.size()), false);
    qsizetype budget = blocks.size() * 8 + 10000;
    ListedTitles titles;
    for (qsizetype i = 0; i < blocks.size();) {
        ListedTitles listed;
        const Judged judged = judgeMatterAt(blocks, sections, i, budget, listed);
        for (qsizetype k = i; judged.leftOut && !judged.index && k < judged.end; ++k)
            blocks[k].contents = true;
        if (judged.leftOut && !options.keepContents) {
            (judged.index ? leftOut.indexWords : leftOut.contentsWords) += wordsOf(blocks, i, judged.end);
            std::fill(drop.begin() + i, drop.begin() + judged.end, true);
        }
        if (titles.isEmpty())
            titles = listed; // the first page found; a second at the end names the same
        i = judged.end;
    }
    const bool marked = markListedTitles(blocks, titles);
    keepBlocks(blocks, drop, DroppedMarks::Dropped);
    // Titles marked so are the book's table of contents, which only now shows
    // its imprint, colophon and licence.
    if (marked && !options.keepLicence)
        leaveOutMatterSections(blocks, leftOut);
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
    // Only where a reference stands: after a word or its punctuation, before a space,
    // a stop or the end ("array[10];" in a listing is the author's).
    static const QRegularExpression reference(
        QStringLiteral("(?<=[\\p{L}.,;:!?'\"”’)])\\[\\d{1,3}\\](?=[\\s.,!?]|$)"));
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
    std::vector<bool> drop(std::size_t(blocks.size()), false);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        QString &text = blocks[i].text;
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
        drop[std::size_t(i)] = text.isEmpty();
    }
    keepBlocks(blocks, drop, DroppedMarks::HandedOn);
}

// A line that reads as a chapter heading: "CHAPTER I", "Chapter 12.", "BOOK II".
bool readsAsChapterHeading(const QString &text)
{
    // "CHAPTER IV", "Chapter 12.", "BOOK II: The Return"; not "Part I was easy".
    static const QRegularExpression heading(
        QStringLiteral(
            "^(%1)\\s+([0-9]{1,3}|[IVXLC]{1,7})\\b(?:[.:](?:\\s.{0,250})?|\\s+[\\p{Lu}\\d“\"'‘].{0,250})?$")
            .arg(divisions()),
        QRegularExpression::CaseInsensitiveOption);
    // "IV. Which Treats Of ...": a title numbered in Roman figures on a line of
    // its own (Arabic ones number lists as often as chapters).
    static const QRegularExpression numbered(QStringLiteral("^([IVXLC]{1,7})[.:]\\s+\\p{Lu}.{0,250}$"));
    if (text.contains(QLatin1Char('\n')) || text.size() > 300)
        return false;
    if (heading.match(text).hasMatch())
        return true;
    const QRegularExpressionMatch match = numbered.match(text);
    return match.hasMatch() && RomanValue(match.captured(1));
}

// "chapter" for "CHAPTER II. The Pool", empty for a text that does not start
// with a division and its number.
QString divisionOf(const QString &text)
{
    static const QRegularExpression heading(
        QStringLiteral("^(%1)\\s+([0-9]{1,3}|[IVXLC]{1,7})\\b").arg(divisions()),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = heading.match(text);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// A table of contents that skips a heading its siblings share ("CHAPTER II" and
// "CHAPTER III" listed, "CHAPTER I" not): the heading is marked too.
void markSkippedSiblings(QList<RawBlock> &blocks, const ScriptOptions &, LeftOut &)
{
    if (std::none_of(blocks.cbegin(), blocks.cend(), [](const RawBlock &b) { return !b.mark.isEmpty(); }))
        return;
    QHash<QString, int> marked;
    for (const RawBlock &block : std::as_const(blocks)) {
        const QString division = divisionOf(block.mark);
        if (!division.isEmpty())
            ++marked[division];
    }
    for (RawBlock &block : blocks) {
        const QString division = divisionOf(block.text);
        if (block.mark.isEmpty() && block.heading && !division.isEmpty() && marked.value(division) >= 2 &&
            readsAsChapterHeading(block.text.section(QLatin1Char('\n'), 0, 0)))
            block.mark = block.text.section(QLatin1Char('\n'), 0, 0).simplified();
    }
}

// "XXXVIII. Which Treats Of ...": a heading numbered in Roman figures before its
// title, in a book whose headings count ("II." among them); a numeral of one
// letter only beside its neighbour ("L." after "XLIX."): elsewhere "I.", "L." or
// "CLI:" may be an initial or a word.
const QRegularExpression &numberedTitle()
{
    static const QRegularExpression numbered(
        QStringLiteral("^([IVXLC]{1,7})([.:])(\\s+)(?=[\\p{Lu}\\d“\"'‘])"));
    return numbered;
}

// The numbers of a book's headings numbered so.
QSet<int> headingNumbers(const QList<ScriptBlock> &blocks)
{
    QSet<int> numbers;
    for (const ScriptBlock &block : blocks) {
        const QRegularExpressionMatch match = numberedTitle().match(block.text);
        if (block.kind != BlockKind::Paragraph && match.hasMatch()) {
            if (const std::optional<int> value = RomanValue(match.captured(1)))
                numbers.insert(*value);
        }
    }
    return numbers;
}

// A whole chapter before the first mark (a table of contents that lists only
// the later chapters) is a chapter of its own, named by its first line; the
// first mark would otherwise cover it from the start and the first listed
// chapter lose its own place. Less than that is front matter the first mark
// covers.
void markChapterBeforeFirstMark(QList<ScriptBlock> &blocks)
{
    constexpr int kChapterBefore = 60; // words
    int words = 0;
    for (const ScriptBlock &block : std::as_const(blocks)) {
        if (block.kind == BlockKind::ChapterStart)
            break;
        words += CountWords(block.text);
    }
    const bool marked = std::any_of(blocks.cbegin(), blocks.cend(), [](const ScriptBlock &block) {
        return block.kind == BlockKind::ChapterStart;
    });
    if (!marked || words < kChapterBefore || blocks.front().kind == BlockKind::ChapterStart)
        return;
    blocks.front().kind = BlockKind::ChapterStart;
    blocks.front().chapterTitle = blocks.front().text.section(QLatin1Char('\n'), 0, 0).simplified().left(80);
}

// Front matter a book's table of contents or headings may mark: the title page,
// half-title, epigraph, edition, author and credit lines at the book's start.
// They keep no mark of their own: the first chapter's mark covers them (the
// first mark is placed at the start), or, where nothing but front matter is
// marked, the first mark alone stays. A short section counts as front matter
// only in a book that has long chapters after it (a book of short poems keeps
// every poem's mark).
void unmarkFrontMatter(QList<ScriptBlock> &blocks)
{
    // Titles no chapter has; and titles a short section has only as front matter
    // ("By the Sea" may be a chapter, "By: Unknown" is a credit).
    static const QRegularExpression creditTitle(
        QStringLiteral(
            "^(?:by:|author of\\b|title ?page$|half-?title$|epigraph$|frontispiece$|copyright\\b|"
            "credits$|produced "
            "by\\b)|^(?=.{0,60}$).*\\b(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|"
            "tenth|new|revised|\\d+(?:st|nd|rd|th))\\b.{0,20}\\bedition\\b|^(?=.{0,60}$).*\\bedition\\s+\\d"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression frontTitle(
        QStringLiteral("^(?:by\\b|author\\b|or\\.?$|(?=.{0,60}$).*\\bedition\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    constexpr int kShortSection = 60;   // words: a title page, an epigraph
    constexpr int kLongChapter = 500;   // words: the book's own chapters have begun
    constexpr qsizetype kMostFront = 8; // marks a front matter may have
    QList<qsizetype> starts;
    QList<int> words;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (blocks[i].kind == BlockKind::ChapterStart) {
            starts << i;
            words << 0;
        }
        if (!words.isEmpty())
            words.last() += CountWords(blocks[i].text);
    }
    if (starts.size() < 2)
        return;
    const bool longChapters =
        std::any_of(words.cbegin(), words.cend(), [](int w) { return w >= kLongChapter; });
    const auto titledFront = [&](qsizetype c) {
        const QString title = blocks[starts[c]].chapterTitle.simplified();
        return creditTitle.match(title).hasMatch() ||
               (words[c] < kShortSection && frontTitle.match(title).hasMatch());
    };
    qsizetype front = 0;
    while (front < starts.size() && front < kMostFront &&
           (titledFront(front) || (longChapters && words[front] < kShortSection)))
        ++front;
    const auto unmark = [&](qsizetype c) {
        blocks[starts[c]].kind = BlockKind::Heading;
        blocks[starts[c]].chapterTitle.clear();
    };
    // Nothing but front matter: the first mark is the book's only start.
    for (qsizetype c = front == starts.size() ? 1 : 0; c < front; ++c)
        unmark(c);
    // An author or edition line after the book's first start ("By: Unknown"
    // after the title) is no chapter either, nor a half-title there: a section
    // that holds its title and nothing more, in a book of long chapters.
    for (qsizetype c = std::max<qsizetype>(front, 1); c < std::min(starts.size(), kMostFront); ++c) {
        const bool halfTitle = longChapters && c + 1 < starts.size() &&
                               words[c] <= CountWords(blocks[starts[c]].chapterTitle) + 2;
        if (titledFront(c) || halfTitle)
            unmark(c);
    }
}

// "CHAPTER IV." is said "Chapter 4.", "XXXVIII. Which Treats Of" "38. Which Treats
// Of": the word as a reader says it, the number as a number.
QString spokenHeading(const QString &text, const QSet<int> &numbers)
{
    static const QRegularExpression heading(
        QStringLiteral("^(%1)(\\s+)([IVXLC]{1,7}|[0-9]{1,3})\\b").arg(divisions()),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = heading.match(text);
    if (const QRegularExpressionMatch titled = numberedTitle().match(text);
        !match.hasMatch() && titled.hasMatch()) {
        const std::optional<int> value = RomanValue(titled.captured(1));
        const bool counts =
            value && numbers.contains(2) &&
            (titled.captured(1).size() > 1 || numbers.contains(*value - 1) || numbers.contains(*value + 1));
        if (counts)
            return QString::number(*value) + text.mid(titled.capturedStart(2));
    }
    if (!match.hasMatch()) {
        // A chapter titled by its numeral alone ("IV", "XII.") is said as the
        // number; a word that only looks like one ("Mix", "CD") is not.
        static const QRegularExpression numeral(QStringLiteral("^([IVX]{1,7}|[IVXLC]{3,7})\\.?$"));
        const QRegularExpressionMatch alone = numeral.match(text.trimmed());
        const std::optional<int> value = alone.hasMatch() ? RomanValue(alone.captured(1)) : std::nullopt;
        return value ? QString::number(*value) : text;
    }
    QString number = match.captured(3);
    if (const std::optional<int> value = RomanValue(number))
        number = QString::number(*value);
    const QString word = match.captured(1);
    return word.left(1).toUpper() + word.mid(1).toLower() + match.captured(2) + number +
           text.mid(match.capturedEnd(3));
}

} // namespace

bool LeftOut::isEmpty() const
{
    return licenceWords == 0 && contentsWords == 0 && indexWords == 0 && pageNumbers == 0 &&
           noteMarkers == 0 && captions == 0 && unreadable.isEmpty() && unvoicedPhonemes == 0;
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
    if (!unreadable.isEmpty())
        parts << QStringLiteral("unreadable: ") + unreadable.join(QStringLiteral(", "));
    counted(unvoicedPhonemes, QStringLiteral("phoneme the voice has no sound for"),
            QStringLiteral("phonemes the voice has no sound for"));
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
    for (const QString &part : unreadable)
        text += QStringLiteral("left out: a part of the book that could not be read, %1\n").arg(part);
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

// The speech text and, when asked, where its chapters start: one layout for both,
// so the offsets always point into the text spoken.
static QString layOut(const BookScript &script, QList<ChapterStart> *chapters)
{
    QString text;
    qsizetype counted = 0; // code points of text, as chapter starts count them
    auto line = [&](const QString &words) {
        text += words + QLatin1Char('\n');
        counted += CodePoints(words) + 1;
    };
    const QList<ScriptBlock> &blocks = script.blocks;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const ScriptBlock &block = blocks[i];
        if (block.kind == BlockKind::ChapterStart && i > 0)
            line(PauseLine(script.options.chapterPause));
        if (block.kind == BlockKind::ChapterStart && chapters)
            chapters->append({chapters->isEmpty() ? 0 : counted, block.chapterTitle});
        line(block.text);
        const bool chapterNext = i + 1 < blocks.size() && blocks[i + 1].kind == BlockKind::ChapterStart;
        if (!chapterNext && i + 1 < blocks.size())
            line(PauseLine(block.kind == BlockKind::Paragraph ? script.options.paragraphPause
                                                              : ScriptOptions::kHeadingPause));
    }
    return text;
}

QString BookScript::speechText(QList<ChapterStart> *chapters) const
{
    return layOut(*this, chapters);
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
                                                             HTML_PARSE_COMPACT | XML_PARSE_HUGE));
    // HUGE: sloppy books leave elements open, and the parser's default depth of 256
    // would end the book there. The walk bounds its own depth instead.
    if (!doc)
        return Failed(QStringLiteral("The HTML document cannot be loaded: ") + htmlFile);
    BookScript script;
    script.options = options;
    // The book's language decides how it is read, once for the whole book.
    const LanguageRules *rules = LanguageRulesFor(options.language);
    Walker walker(options, rules, script.leftOut);
    if (const xmlNode *root = xmlDocGetRootElement(doc.get()))
        walker.walk(root, false);
    QList<RawBlock> blocks = walker.finish();

    const QList<RawBlock> whole = blocks;
    const LeftOut leftOutBefore = script.leftOut;
    // Each pass takes what it needs of the options. A chapter its table skips is
    // marked before the contents page is looked for: it is a section of its own,
    // never the end of the contents page.
    using ScriptPass = void (*)(QList<RawBlock> &, const ScriptOptions &, LeftOut &);
    for (const ScriptPass pass :
         {ScriptPass(leaveOutLicence), ScriptPass(markSkippedSiblings), ScriptPass(leaveOutContents)})
        pass(blocks, options, script.leftOut);
    // A book that would be left with no words at all (one long "Contents"
    // section, a text that is all notices) was misjudged: it is spoken whole.
    const auto hasWords = [](const QList<RawBlock> &list) {
        return std::any_of(list.cbegin(), list.cend(),
                           [](const RawBlock &b) { return CountWords(b.text) > 0; });
    };
    if (!hasWords(blocks) && hasWords(whole)) {
        blocks = whole;
        script.leftOut = leftOutBefore;
    }
    cleanInline(blocks, options, script.leftOut);

    // Chapters: the book's own table of contents; else its headings; else lines
    // that read as chapter headings; else its page breaks.
    const auto any = [&](auto &&test) { return std::any_of(blocks.cbegin(), blocks.cend(), test); };
    const bool byMarks = any([](const RawBlock &b) { return !b.mark.isEmpty(); });
    const bool byHeadings = !byMarks && any([](const RawBlock &b) { return b.heading; });
    // At least three such lines: one alone is a sentence that happens to start so.
    const bool byLines =
        !byMarks && !byHeadings && std::count_if(blocks.cbegin(), blocks.cend(), [](const RawBlock &b) {
                                       return !b.contents && readsAsChapterHeading(b.text);
                                   }) >= 3;
    for (const RawBlock &raw : std::as_const(blocks)) {
        ScriptBlock block;
        block.text = raw.text;
        QString title;
        if (byMarks)
            title = raw.mark;
        else if (raw.contents)
            title.clear(); // a kept contents page names chapters, and starts none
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
        script.blocks.append(block);
    }
    if (byMarks)
        markChapterBeforeFirstMark(script.blocks);
    unmarkFrontMatter(script.blocks);
    // Then each block as a reader says it.
    const QSet<int> numbers = headingNumbers(script.blocks);
    ReadingOptions reading;
    reading.links = options.readLinks ? LinkReading::SiteName : LinkReading::LeaveOut;
    QList<ScriptBlock> spoken;
    spoken.reserve(script.blocks.size());
    for (ScriptBlock &block : script.blocks) {
        if (block.kind != BlockKind::Paragraph)
            block.text = spokenHeading(block.text, numbers);
        block.text =
            ApplyReadingRules(options.pronunciations.apply(block.text, options.language), rules, reading)
                .trimmed();
        if (!block.text.isEmpty()) // a block that was only an address left out is no block
            spoken.append(std::move(block));
    }
    script.blocks = std::move(spoken);
    return script;
}
