// SPDX-License-Identifier: GPL-3.0-or-later
#include "fb2convert.h"

#include "xmlreader.h"
#include "zipreader.h"

#include <libxml/tree.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// A plain book is held to the bound of one zipped entry.
constexpr std::size_t kLargestBook = bookzip::kLargestEntry;

// A null node matches nothing, so the result of child() can be passed in without a check.
bool named(const xmlNode *node, const char *name)
{
    return node && node->type == XML_ELEMENT_NODE &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(name));
}

// Returns the first attribute whose local name matches, whatever its prefix; an absent attribute
// and an empty one both give an empty string.
std::string attribute(xmlNode *node, const char *name)
{
    // "l:href", "xlink:href": any namespace, by the local name.
    for (xmlAttr *a = node->properties; a; a = a->next) {
        if (xmlStrEqual(a->name, reinterpret_cast<const xmlChar *>(name))) {
            xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNode *>(a));
            std::string text = value ? reinterpret_cast<const char *>(value) : "";
            xmlFree(value);
            return text;
        }
    }
    return std::string();
}

std::string textOf(xmlNode *node)
{
    xmlChar *content = xmlNodeGetContent(node);
    std::string raw = content ? reinterpret_cast<const char *>(content) : "";
    xmlFree(content);
    return converter::oneSpacedLine(raw);
}

// The first direct child element of that name, or null; a null node gives null too, so lookups
// chain, as child(child(description, "publish-info"), "publisher") does.
xmlNode *child(xmlNode *node, const char *name)
{
    for (xmlNode *c = node ? node->children : nullptr; c; c = c->next) {
        if (named(c, name))
            return c;
    }
    return nullptr;
}

// Each alphabet character adds six bits, and a byte is emitted whenever eight or more are held.
// For example, "TWE=": T (19) and W (22) give 12 bits and emit 77 ('M'), E (4) brings 10 bits and
// emits 97 ('a'), and '=' is skipped, giving "Ma". Only the low bits of value are ever read, so
// its unsigned wrap on long input does not change the output.
std::string decodeBase64(const std::string &text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        const std::size_t digit = alphabet.find(c);
        if (digit == std::string::npos)
            continue; // white space, padding
        value = (value << 6) | unsigned(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xFF);
        }
    }
    return out;
}

// The FictionBook markup as HTML the text stage reads: sections as divisions,
// their titles as headings (a chapter mark before each), verse and epigraphs as
// their lines, note links as links. depth: of sections, for the heading level;
// marks: whether titled sections are chapters (not in the notes).
void writeHtml(xmlNode *node, int depth, std::string &out, bool marks = true)
{
    // Walks the siblings from node and descends into their children; text is escaped, and node
    // kinds other than text and element add nothing.
    for (xmlNode *n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE) {
            xmlChar *content = xmlNodeGetContent(n);
            out += converter::escapedHtml(content ? reinterpret_cast<const char *>(content) : "");
            xmlFree(content);
            continue;
        }
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const std::string name = reinterpret_cast<const char *>(n->name);
        const std::string id = attribute(n, "id");
        const std::string idAttribute = id.empty() ? "" : " id=\"" + converter::escapedHtml(id) + "\"";
        // The mark is written only while marks is set and the section has a direct title; a title
        // with no non-empty paragraphs still gives a mark, with an empty attribute.
        if (name == "section") {
            if (xmlNode *title = marks ? child(n, "title") : nullptr) {
                // A title's paragraphs are its lines: "I", "The Snow".
                std::string words;
                for (xmlNode *line = title->children; line; line = line->next) {
                    if (named(line, "p") && !textOf(line).empty())
                        words += (words.empty() ? "" : " ") + textOf(line);
                }
                out += "<span " + std::string(converter::kChapterMarkAttribute) + "=\"" +
                       converter::escapedHtml(words) + "\"></span>";
            }
            out += "<div" + idAttribute + ">";
            writeHtml(n->children, depth + 1, out, marks);
            out += "</div>\n";
        } else if (name == "title") {
            // A body's own title is at depth 0 and becomes h1, a section's title h2, and any title
            // at depth 5 or deeper stays h6.
            const std::string level = std::to_string(std::min(6, depth + 1));
            out += "<h" + level + idAttribute + ">";
            // A title's paragraphs are its lines.
            bool first = true;
            // Only the title's p children are written, joined by <br/>; anything else inside the
            // title is dropped.
            for (xmlNode *line = n->children; line; line = line->next) {
                if (named(line, "p")) {
                    out += first ? "" : "<br/>";
                    writeHtml(line->children, depth, out, marks);
                    first = false;
                }
            }
            out += "</h" + level + ">\n";
        } else if (name == "p" || name == "v" || name == "subtitle" || name == "text-author") {
            out += "<p" + idAttribute + ">";
            writeHtml(n->children, depth, out, marks);
            out += "</p>\n";
        } else if (name == "empty-line") {
            out += "<p></p>\n";
        } else if (name == "emphasis") {
            out += "<i>";
            writeHtml(n->children, depth, out, marks);
            out += "</i>";
        } else if (name == "strong") {
            out += "<b>";
            writeHtml(n->children, depth, out, marks);
            out += "</b>";
        } else if (name == "sup" || name == "sub") {
            out += "<" + name + ">";
            writeHtml(n->children, depth, out, marks);
            out += "</" + name + ">";
        } else if (name == "a") {
            const std::string href = attribute(n, "href");
            // A note link is raised in sup and given the noteref class, the same class the EPUB
            // converter gives its note references for the text stage.
            const bool note = attribute(n, "type") == "note";
            out += std::string(note ? "<sup>" : "") + "<a href=\"" + converter::escapedHtml(href) + "\"" +
                   (note ? " class=\"noteref\"" : "") + ">";
            writeHtml(n->children, depth, out, marks);
            out += std::string("</a>") + (note ? "</sup>" : "");
        } else if (name == "epigraph" || name == "cite" || name == "poem" || name == "stanza" ||
                   name == "annotation") {
            out += "<div" + idAttribute + ">";
            writeHtml(n->children, depth, out, marks);
            out += "</div>\n";
        } else if (name == "table" || name == "tr" || name == "td" || name == "th") {
            out += "<" + name + ">";
            writeHtml(n->children, depth, out, marks);
            out += "</" + name + ">";
        } else if (name == "image" || name == "binary") {
            continue; // pictures are not spoken
        } else {
            writeHtml(n->children, depth, out, marks);
        }
    }
}

} // namespace

// Either way the descriptor ends up closed: the zip reader takes it, fclose closes the stream made
// from it, or close() is called when fdopen fails.
converter::Conversion ConvertFb2File(int fd)
{
    converter::Conversion result;
    std::string bytes;
    char magic[4] = {};
    // The local file header signature marks a zip; pread at offset 0 leaves the file position at
    // the start for the later fread.
    if (pread(fd, magic, sizeof magic, 0) == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0) {
        // A zipped book: the first .fb2 inside, read as an EPUB's files are.
        const std::unique_ptr<bookzip::ZipReader> zip = bookzip::ZipReader::open(fd, "FB2", result.reason);
        if (!zip)
            return result;
        std::string inner;
        for (const std::string &name : zip->names()) {
            // Takes the first name in the zip's listing that ends in ".fb2", matched case by case;
            // a name that is only ".fb2" does not count.
            if (inner.empty() && name.size() > 4 && name.compare(name.size() - 4, 4, ".fb2") == 0)
                inner = name;
        }
        if (inner.empty()) {
            result.reason = "not an FB2 book (no .fb2 in its zip)";
            return result;
        }
        std::optional<std::string> unpacked = zip->read(inner);
        if (!unpacked) {
            result.reason = zip->reason;
            return result;
        }
        bytes = std::move(*unpacked);
    } else {
        std::FILE *file = fdopen(fd, "rb");
        if (!file) {
            close(fd);
            result.reason = "the book cannot be read";
            return result;
        }
        char buffer[1 << 16];
        std::size_t got;
        // The size is checked before each append, so a file exactly at the bound is accepted, and
        // reading stops at the first chunk that would take it past.
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() <= kLargestBook)
            bytes.append(buffer, got);
        std::fclose(file);
        if (bytes.size() > kLargestBook) {
            result.reason = "the book is too large";
            return result;
        }
    }

    const bookxml::Parsed parsed = bookxml::readXml(bytes);
    // Any refusal from the XML reader ends the conversion; unlike EPUB content documents, there is
    // no HTML reading to fall back on.
    if (!parsed.refusal.empty()) {
        result.reason = parsed.refusal;
        return result;
    }
    xmlNode *root = parsed.doc ? xmlDocGetRootElement(parsed.doc.get()) : nullptr;
    // A damaged book is spoken as far as it goes, and says where it ends.
    const std::string damage = bookxml::bookDamage(parsed);
    // A book damaged before its root is reached has no FictionBook root, so its reason is the
    // damage text.
    if (!named(root, "FictionBook")) {
        result.reason = damage.empty() ? "not an FB2 book" : damage;
        return result;
    }
    xmlNode *description = child(root, "description");
    xmlNode *titleInfo = child(description, "title-info");
    std::string author;
    // Only the first author counts. Its name parts are joined by spaces and empty ones skipped, so
    // first "A" and last "B" give "A B"; the nickname is used only when all three parts are empty.
    if (xmlNode *a = child(titleInfo, "author")) {
        for (const char *part : {"first-name", "middle-name", "last-name"}) {
            if (xmlNode *p = child(a, part); p && !textOf(p).empty())
                author += (author.empty() ? "" : " ") + textOf(p);
        }
        if (author.empty())
            author = textOf(child(a, "nickname"));
    }
    // The series: the first <sequence name="..." number="..."/>.
    xmlNode *sequence = child(titleInfo, "sequence");
    const std::string series = sequence ? converter::oneSpacedLine(attribute(sequence, "name")) : "";
    const std::string seriesIndex = sequence ? converter::oneSpacedLine(attribute(sequence, "number")) : "";
    // The series index is written only with a series, so a sequence with a number but no name adds
    // neither.
    const std::pair<const char *, std::string> items[] = {
        {converter::kTitleKey, textOf(child(titleInfo, "book-title"))},
        {converter::kAuthorKey, author},
        {converter::kPublisherKey, textOf(child(child(description, "publish-info"), "publisher"))},
        {converter::kDateKey, textOf(child(titleInfo, "date"))},
        {converter::kLanguageKey, textOf(child(titleInfo, "lang"))},
        {converter::kSeriesKey, series},
        {converter::kSeriesIndexKey, series.empty() ? "" : seriesIndex}};
    for (const auto &[key, value] : items) {
        if (!value.empty())
            result.metadata += std::string(key) + "=" + value + "\n";
    }
    // The cover: the coverpage's image names a binary by its id.
    if (xmlNode *image = child(child(titleInfo, "coverpage"), "image")) {
        const std::string href = attribute(image, "href");
        // Only a local "#id" reference is followed, among root's direct binary children; a later
        // binary with the same id overwrites an earlier one, and an unlisted image type leaves no
        // cover.
        if (href.size() > 1 && href[0] == '#') {
            for (xmlNode *n = root->children; n; n = n->next) {
                if (named(n, "binary") && attribute(n, "id") == href.substr(1)) {
                    const std::string type = attribute(n, "content-type");
                    if (type == "image/jpeg" || type == "image/png" || type == "image/gif")
                        result.cover = decodeBase64(textOf(n));
                }
            }
        }
    }
    std::string body;
    // Bodies are written in document order; a body named notes or comments still gets its
    // headings, but no chapter marks.
    for (xmlNode *n = root->children; n; n = n->next) {
        // The notes are spoken where they stand, with no chapter marks of their own.
        if (named(n, "body"))
            writeHtml(n->children, 0, body,
                      attribute(n, "name") != "notes" && attribute(n, "name") != "comments");
    }
    // Words outside the markup, or none.
    bool words = false;
    bool inTag = false;
    // Any character outside angle brackets other than a space or a newline counts as a word, so
    // "<p></p>\n" has none, while an escaped "&amp;" has some.
    for (const char c : body) {
        if (c == '<' || c == '>')
            inTag = c == '<';
        else if (!inTag && c != ' ' && c != '\n')
            words = true;
    }
    if (!words) {
        result.reason = damage.empty() ? "no text found in the book" : damage;
        return result;
    }
    // The bound applies to the rendered body alone, after all bodies are written.
    if (body.size() > std::size_t(converter::kLargestHtml)) {
        result.reason = converter::kTooLargeReason;
        return result;
    }
    // A damaged book that still has words is converted, with its damage recorded among the missing
    // parts.
    if (!damage.empty())
        result.metadata += std::string(converter::kMissingKey) + "=" + damage + "\n";
    result.html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + body + "</body></html>\n";
    result.ok = true;
    return result;
}
