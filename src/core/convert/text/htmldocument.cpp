/*
 * Parses an HTML file with libxml2's HTML parser and walks its element tree depth first, feeding
 * text nodes to a TextBuilder that collapses white space and merges the line breaks blocks
 * require. While walking, Marks records three kinds of place in the built text: the converter's
 * contents marks, h1 to h3 headings and page breaks. HtmlInnerText then takes the chapter starts
 * from the first of these kinds that is non-empty. Every offset is a position in the returned
 * QString, counted in UTF-16 units.
 */
#include "core/convert/text/htmldocument.h"

#include "core/base/failure.h"

#include <QFile>
#include <algorithm>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <memory>

namespace {

bool nameIs(const xmlNode *node, std::initializer_list<const char *> names)
{
    const auto *name = reinterpret_cast<const char *>(node->name);
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return qstricmp(name, n) == 0; });
}

bool givesNoText(const xmlNode *node)
{
    return nameIs(node, {"script", "style", "head", "title", "noscript", "template", "object", "iframe"});
}

bool isBlock(const xmlNode *node)
{
    return nameIs(node,
                  {"address",  "article",    "aside",  "blockquote", "center",  "dd",   "div", "dl", "dt",
                   "fieldset", "figcaption", "figure", "footer",     "form",    "h1",   "h2",  "h3", "h4",
                   "h5",       "h6",         "header", "hr",         "li",      "main", "nav", "ol", "pre",
                   "section",  "table",      "tr",     "ul",         "caption", "body", "html"});
}

// Collects text the way innerText lays it out: required line breaks are merged
// (the larger count wins) and dropped at the very start and end.
class TextBuilder
{
public:
    void text(const QString &t, bool preformatted)
    {
        for (const QChar c : t) {
            if (preformatted && c == QLatin1Char('\n')) {
                lineBreak();
            } else if (!preformatted &&
                       (c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') ||
                        c == QLatin1Char('\r') || c == QLatin1Char('\f'))) {
                // Blanks only arm one pending space, so a run such as "a \n\t b" comes out as "a
                // b", and blanks at a line's start are dropped.
                m_pendingSpace = !m_atLineStart;
            } else {
                flushBreaks();
                // Flushing breaks first sets m_atLineStart, so a space pending before a required
                // break is never written after it.
                if (m_pendingSpace && !m_atLineStart)
                    m_out += QLatin1Char(' ');
                m_pendingSpace = false;
                m_out += c;
                m_atLineStart = false;
            }
        }
    }
    void requireBreaks(int count)
    {
        // The larger request wins: a closing p asks for 2 and a following div for 1, giving one
        // blank line rather than three breaks.
        m_pendingBreaks = std::max(m_pendingBreaks, count);
        m_pendingSpace = false;
    }
    void lineBreak()
    {
        flushBreaks();
        m_out += QLatin1Char('\n');
        m_atLineStart = true;
        m_pendingSpace = false;
    }
    QString result() const { return m_out; }
    // Where the next character will go, once the pending breaks are made.
    qsizetype nextOffset() const
    {
        // Mirrors flushBreaks without writing anything; while the output is empty, pending breaks
        // would be dropped, so the offset stays 0.
        if (m_pendingBreaks == 0 || m_out.isEmpty())
            return m_out.size();
        int have = 0;
        for (qsizetype i = m_out.size() - 1; i >= 0 && m_out[i] == QLatin1Char('\n'); --i)
            ++have;
        return m_out.size() + std::max(0, m_pendingBreaks - have);
    }

private:
    void flushBreaks()
    {
        // Breaks asked for before any text are discarded. Breaks still pending at the end are
        // never flushed, because result() does not flush, so the text neither starts nor ends with
        // required breaks.
        if (m_pendingBreaks > 0 && !m_out.isEmpty()) {
            // A <br> already ended the line: count it towards the breaks wanted.
            int have = 0;
            for (qsizetype i = m_out.size() - 1; i >= 0 && m_out[i] == QLatin1Char('\n'); --i)
                ++have;
            if (m_pendingBreaks > have)
                m_out += QString(m_pendingBreaks - have, QLatin1Char('\n'));
            m_atLineStart = true;
        }
        m_pendingBreaks = 0;
    }

    QString m_out;
    int m_pendingBreaks = 0;
    bool m_pendingSpace = false;
    bool m_atLineStart = true;
};

struct Marks
{
    QList<ChapterStart> contents; // the book's own table of contents, marked by the converter
    QList<ChapterStart> headings;
    QList<qsizetype> pageBreaks;
};

void walk(const xmlNode *node, TextBuilder &builder, bool preformatted, Marks &marks)
{
    // Each sibling is handled in turn, and elements recurse into their children; preformatted mode
    // is inherited by descendants.
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            builder.text(QString::fromUtf8(reinterpret_cast<const char *>(node->content)), preformatted);
            continue;
        }
        if (node->type != XML_ELEMENT_NODE || givesNoText(node))
            continue;
        if (nameIs(node, {"br"})) {
            builder.lineBreak();
            continue;
        }
        if (const xmlChar *entry =
                xmlGetProp(node, reinterpret_cast<const xmlChar *>("data-narravox-chapter"))) {
            QString title = QString::fromUtf8(reinterpret_cast<const char *>(entry)).simplified();
            // Untitled marks are numbered by the marks found so far, so a third mark without words
            // is titled "Chapter 3".
            if (title.isEmpty()) // a table of contents entry without words still marks a chapter
                title = QStringLiteral("Chapter %1").arg(marks.contents.size() + 1);
            // The offset is taken before this element's own breaks are required.
            marks.contents.append({builder.nextOffset(), title});
            xmlFree(const_cast<xmlChar *>(entry));
        }
        if (nameIs(node, {"mbp:pagebreak", "pagebreak"})) {
            marks.pageBreaks << builder.nextOffset();
            // A page break's children are not walked.
            continue;
        }
        const bool heading = nameIs(node, {"h1", "h2", "h3"});
        // A paragraph is set off by a blank line, other blocks by one break, inline elements by
        // none; the breaks are required both before and after the content.
        const int breaks = nameIs(node, {"p"}) ? 2 : isBlock(node) ? 1 : 0;
        if (breaks)
            builder.requireBreaks(breaks);
        if (nameIs(node, {"td", "th"}))
            builder.text(QStringLiteral(" "), false);
        const qsizetype start = builder.nextOffset();
        walk(node->children, builder, preformatted || nameIs(node, {"pre", "textarea", "listing"}), marks);
        if (heading) {
            // start is taken after the leading breaks were required, so the title is exactly what
            // the heading's children produced; headings without words are skipped.
            const QString title = builder.result().mid(start).simplified();
            if (!title.isEmpty())
                marks.headings.append({start, title});
        }
        if (breaks)
            builder.requireBreaks(breaks);
    }
}

struct DocDeleter
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

} // namespace

Result<QString> HtmlInnerText(const QString &htmlFile, QList<ChapterStart> *chapters)
{
    const QByteArray path = QFile::encodeName(htmlFile);
    // Parsing uses UTF-8, never fetches over the network, and recovers from broken markup instead
    // of failing on it.
    std::unique_ptr<xmlDoc, DocDeleter> doc(htmlReadFile(path.constData(), "UTF-8",
                                                         HTML_PARSE_NONET | HTML_PARSE_RECOVER |
                                                             HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                             HTML_PARSE_COMPACT));
    // Only a parse that yields no document fails; a document without a root element gives empty
    // text.
    if (!doc)
        return Failed(QStringLiteral("The HTML document cannot be loaded: ") + htmlFile);
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    TextBuilder builder;
    Marks marks;
    if (root)
        walk(root, builder, false, marks);
    const QString text = builder.result();
    if (chapters) {
        chapters->clear();
        if (!marks.contents.isEmpty()) {
            *chapters = marks.contents;
        } else if (!marks.headings.isEmpty()) {
            *chapters = marks.headings;
        } else {
            for (const qsizetype offset : std::as_const(marks.pageBreaks)) {
                // Breaks with nothing between them, or after the last words, start nothing.
                const QString title =
                    text.mid(offset, text.indexOf(QLatin1Char('\n'), offset) - offset).simplified();
                // A break at or past the end, one with no words after it, or one at the same
                // offset as the previous start is skipped; titles are capped at 80 characters.
                if (offset < text.size() && !title.isEmpty() &&
                    (chapters->isEmpty() || chapters->last().offset != offset))
                    chapters->append({offset, title.left(80)});
            }
        }
    }
    return text;
}
