// SPDX-License-Identifier: GPL-3.0-or-later
#include "epubconvert.h"

#include "xmlreader.h"
#include "zipreader.h"

#include <algorithm>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

using bookxml::Doc;
using Book = bookzip::ZipReader;

// The book's own files (container, package, NCX): one damaged in any way is not
// read. A refusal of its entities is kept for the whole book.
Doc parseXml(const std::string &bytes, std::string &refusal)
{
    bookxml::Parsed parsed = bookxml::readXml(bytes);
    // Plain entities make that file unread; only those that could expand are
    // made to harm, and refuse the book.
    if (refusal.empty() && parsed.refusal == bookxml::kExpands)
        refusal = parsed.refusal;
    return parsed.damage == bookxml::Damage::None ? std::move(parsed.doc) : Doc();
}

// A content document: XML first, as EPUB wants it, with what stands before a
// damage; HTML where it is not well formed. lost: what a damage cost it ("where
// it is cut short"), empty when it was read whole.
Doc parseContent(const std::string &bytes, std::string &lost, std::string &refusal)
{
    bookxml::Parsed parsed = bookxml::readXml(bytes);
    // Plain entities of its own harm nothing: the HTML parser, which expands
    // none, reads the document instead.
    if (!parsed.doc && (parsed.refusal.empty() || parsed.refusal == bookxml::kDeclaresEntities))
        parsed = bookxml::readHtml(bytes);
    if (parsed.refusal == bookxml::kDeclaresEntities) {
        lost = "whose XML declares entities of its own";
        return Doc();
    }
    if (refusal.empty())
        refusal = parsed.refusal;
    lost = bookxml::partDamage(parsed);
    return std::move(parsed.doc);
}

std::string attribute(xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value) // "epub:type", "opf:role": a namespaced attribute by its local name
        value = xmlGetNsProp(node, reinterpret_cast<const xmlChar *>(name), nullptr);
    if (!value) {
        for (xmlAttr *a = node->properties; a && !value; a = a->next) {
            if (xmlStrEqual(a->name, reinterpret_cast<const xmlChar *>(name)))
                value = xmlNodeGetContent(reinterpret_cast<xmlNode *>(a));
        }
    }
    std::string text = value ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return text;
}

std::string textOf(xmlNode *node)
{
    xmlChar *content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char *>(content) : "";
    xmlFree(content);
    return converter::oneSpacedLine(text);
}

bool named(xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(name));
}

template <typename Visit> void walk(xmlNode *node, Visit &&visit)
{
    for (xmlNode *child = node; child; child = child->next) {
        // Only elements are entered: an entity reference's children are its
        // declaration, linked to the other declarations.
        if (!visit(child) || child->type != XML_ELEMENT_NODE)
            continue;
        walk(child->children, visit);
    }
}

// A path inside the zip, relative to the file that names it; empty when it
// climbs out of the book or is absolute or odd.
std::string resolve(const std::string &base, const std::string &href)
{
    std::string path = href.substr(0, href.find('#'));
    // Percent-encoded names ("chapter%201.xhtml").
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded += char(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    if (decoded.empty() || decoded.front() == '/' || decoded.find(':') != std::string::npos)
        return std::string();
    const std::size_t slash = base.rfind('/');
    std::vector<std::string> parts;
    std::string whole = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + decoded;
    std::size_t start = 0;
    while (start <= whole.size()) {
        const std::size_t end = std::min(whole.find('/', start), whole.size());
        const std::string part = whole.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return std::string();
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string &part : parts)
        result += (result.empty() ? "" : "/") + part;
    return result;
}

std::string fragmentOf(const std::string &href)
{
    const std::size_t hash = href.find('#');
    return hash == std::string::npos ? std::string() : href.substr(hash + 1);
}

struct Mark
{
    std::string document;
    std::string fragment;
    std::string title;
};

// The EPUB 3 navigation document's table of contents, in its order.
std::vector<Mark> marksOfNav(xmlNode *root, const std::string &navPath)
{
    std::vector<Mark> marks;
    xmlNode *toc = nullptr;
    walk(root, [&](xmlNode *node) {
        if (!toc && named(node, "nav") && attribute(node, "type").find("toc") != std::string::npos)
            toc = node;
        return !toc;
    });
    if (!toc)
        return marks;
    walk(toc->children, [&](xmlNode *node) {
        if (named(node, "a")) {
            const std::string href = attribute(node, "href");
            const std::string document = resolve(navPath, href);
            if (!document.empty())
                marks.push_back({document, fragmentOf(href), textOf(node)});
            return false;
        }
        return true;
    });
    return marks;
}

// The EPUB 2 NCX's navigation points, in document order.
std::vector<Mark> marksOfNcx(xmlNode *root, const std::string &ncxPath)
{
    std::vector<Mark> marks;
    walk(root, [&](xmlNode *node) {
        if (!named(node, "navPoint"))
            return true;
        std::string title;
        std::string src;
        for (xmlNode *child = node->children; child; child = child->next) {
            if (named(child, "navLabel"))
                title = textOf(child);
            else if (named(child, "content"))
                src = attribute(child, "src");
        }
        const std::string document = resolve(ncxPath, src);
        if (!document.empty())
            marks.push_back({document, fragmentOf(src), title});
        return true; // nested points follow their parent
    });
    return marks;
}

std::string oneLine(std::string value)
{
    for (char &c : value) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return value;
}

bool protectedBook(Book &book, std::string &refusal)
{
    if (book.has("META-INF/rights.xml"))
        return true;
    if (!book.has("META-INF/encryption.xml"))
        return false;
    const std::optional<std::string> bytes = book.read("META-INF/encryption.xml");
    if (!bytes)
        return true; // an encryption file that cannot be read encrypts something
    const Doc doc = parseXml(*bytes, refusal);
    if (!doc)
        return true;
    // Fonts obfuscated by the IDPF or Adobe algorithm are no protection of the text.
    bool content = false;
    walk(xmlDocGetRootElement(doc.get()), [&](xmlNode *node) {
        if (named(node, "EncryptionMethod")) {
            const std::string algorithm = attribute(node, "Algorithm");
            content = content || (algorithm != "http://www.idpf.org/2008/embedding" &&
                                  algorithm != "http://ns.adobe.com/pdf/enc#RC");
        }
        return true;
    });
    return content;
}

} // namespace

converter::Conversion ConvertEpubFile(int fd)
{
    converter::Conversion result;
    const std::unique_ptr<Book> opened = Book::open(fd, "EPUB", result.reason);
    if (!opened)
        return result;
    Book &book = *opened;
    // A document whose entities could expand refuses the whole book: it is made
    // to harm, and whatever else it holds is not worth the risk.
    std::string refusal;
    const bool drm = protectedBook(book, refusal);
    if (book.refused || !refusal.empty()) {
        result.reason = oneLine(book.refused ? book.reason : refusal);
        return result;
    }
    if (drm) {
        result.reason = "the book is DRM-protected";
        return result;
    }
    const auto failed = [&](const std::string &reason) {
        result.reason = oneLine(book.refused ? book.reason : !refusal.empty() ? refusal : reason);
        return result;
    };

    // The container names the package.
    const std::optional<std::string> container = book.read("META-INF/container.xml");
    if (!container)
        return failed(book.has("META-INF/container.xml") ? book.reason
                                                         : "not an EPUB book (no META-INF/container.xml)");
    std::string opfPath;
    if (const Doc doc = parseXml(*container, refusal)) {
        walk(xmlDocGetRootElement(doc.get()), [&](xmlNode *node) {
            if (opfPath.empty() && named(node, "rootfile"))
                opfPath = resolve(std::string(), attribute(node, "full-path"));
            return opfPath.empty();
        });
    }
    if (opfPath.empty())
        return failed("not an EPUB book (its container names no package)");
    const std::optional<std::string> opfBytes = book.read(opfPath);
    const Doc opf = opfBytes ? parseXml(*opfBytes, refusal) : Doc();
    if (!opf)
        return failed(!opfBytes && book.has(opfPath) ? book.reason
                                                     : "the book's package " + opfPath + " cannot be read");

    struct Item
    {
        std::string path;
        std::string type;
        std::string properties;
    };
    std::map<std::string, Item> manifest;
    std::vector<std::pair<std::string, bool>> spine; // idref, linear
    std::string ncxId;
    std::string coverId;
    std::map<std::string, std::string> meta;
    struct Creator
    {
        std::string name;
        std::string id;
        std::string role; // "aut", "trl", ...; empty when the book says none
    };
    std::vector<Creator> creators;
    std::vector<std::string> subjects;
    std::map<std::string, std::string> roles; // EPUB 3: "#id" -> the role a meta refines it with
    // The series: EPUB 3's collections (their type and place refine them), else
    // the series calibre writes into EPUB 2.
    std::vector<std::pair<std::string, std::string>> collections; // "#id", name
    std::map<std::string, std::string> collectionTypes, positions;
    std::string calibreSeries, calibreIndex;
    walk(xmlDocGetRootElement(opf.get()), [&](xmlNode *node) {
        if (node->type != XML_ELEMENT_NODE)
            return true;
        const std::string name = reinterpret_cast<const char *>(node->name);
        if (name == "item") {
            manifest[attribute(node, "id")] = {resolve(opfPath, attribute(node, "href")),
                                               attribute(node, "media-type"), attribute(node, "properties")};
        } else if (name == "itemref") {
            spine.emplace_back(attribute(node, "idref"), attribute(node, "linear") != "no");
        } else if (name == "spine") {
            ncxId = attribute(node, "toc");
        } else if (name == "meta" && attribute(node, "name") == "cover") {
            coverId = attribute(node, "content");
        } else if (name == "meta" && attribute(node, "property") == "role") {
            roles[attribute(node, "refines")] = textOf(node);
        } else if (name == "meta" && attribute(node, "property") == "belongs-to-collection") {
            collections.emplace_back("#" + attribute(node, "id"), textOf(node));
        } else if (name == "meta" && attribute(node, "property") == "collection-type") {
            collectionTypes[attribute(node, "refines")] = textOf(node);
        } else if (name == "meta" && attribute(node, "property") == "group-position") {
            positions[attribute(node, "refines")] = textOf(node);
        } else if (name == "meta" && attribute(node, "name") == "calibre:series") {
            calibreSeries = attribute(node, "content");
        } else if (name == "meta" && attribute(node, "name") == "calibre:series_index") {
            calibreIndex = attribute(node, "content");
        } else if (name == "subject" && node->ns) {
            if (const std::string subject = oneLine(textOf(node));
                !subject.empty() && subjects.size() < converter::kMostSubjects &&
                std::find(subjects.begin(), subjects.end(), subject) == subjects.end())
                subjects.push_back(subject);
        } else if (name == "creator") {
            creators.push_back({textOf(node), attribute(node, "id"), attribute(node, "role")});
        } else if ((name == "title" || name == "language" || name == "publisher" || name == "date") &&
                   node->ns && !meta.count(name)) {
            meta[name] = textOf(node);
        }
        return true;
    });
    if (spine.empty())
        return failed("the book's package lists nothing to read");

    // The description: the first creator in the role of author, else the first
    // without a role, else the first.
    std::string author;
    for (const int pass : {0, 1, 2}) {
        for (Creator &creator : creators) {
            if (creator.role.empty() && roles.count("#" + creator.id))
                creator.role = roles["#" + creator.id];
            const bool fits = pass == 0 ? creator.role == "aut" : pass == 1 ? creator.role.empty() : true;
            if (author.empty() && fits)
                author = creator.name;
        }
    }
    // A collection typed "series" first, then one of no type ("set" is a
    // publisher's set, not a series).
    std::string series = calibreSeries, seriesIndex = calibreSeries.empty() ? "" : calibreIndex;
    bool chosen = false;
    for (const std::string wanted : {"series", ""}) {
        for (const auto &[id, collection] : collections) {
            if (chosen || collection.empty() || collectionTypes[id] != wanted)
                continue;
            series = collection;
            seriesIndex = positions[id];
            chosen = true;
        }
    }
    const std::pair<const char *, std::string> description[] = {
        {converter::kTitleKey, meta["title"]},
        {converter::kAuthorKey, author},
        {converter::kPublisherKey, meta["publisher"]},
        {converter::kDateKey, meta["date"]},
        {converter::kLanguageKey, meta["language"]},
        {converter::kSeriesKey, series},
        {converter::kSeriesIndexKey, series.empty() ? "" : seriesIndex}};
    for (const auto &[key, value] : description) {
        if (!value.empty())
            result.metadata += std::string(key) + "=" + oneLine(value) + "\n";
    }
    for (const std::string &subject : subjects)
        result.metadata += std::string(converter::kSubjectKey) + "=" + subject + "\n";

    // The cover: EPUB 3's cover-image, else EPUB 2's <meta name="cover">.
    std::string coverPath;
    for (const auto &[id, item] : manifest) {
        if (item.properties.find("cover-image") != std::string::npos)
            coverPath = item.path;
    }
    if (coverPath.empty() && manifest.count(coverId))
        coverPath = manifest[coverId].path;
    if (!coverPath.empty()) {
        const std::string type = [&] {
            for (const auto &[id, item] : manifest) {
                if (item.path == coverPath)
                    return item.type;
            }
            return std::string();
        }();
        if (type == "image/jpeg" || type == "image/png" || type == "image/gif") {
            if (std::optional<std::string> cover = book.read(coverPath))
                result.cover = std::move(*cover);
            else if (book.refused)
                return failed(book.reason);
        }
    }

    // The table of contents: EPUB 3's navigation document, else the NCX.
    std::vector<Mark> marks;
    for (const auto &[id, item] : manifest) {
        if (marks.empty() && item.properties.find("nav") != std::string::npos) {
            if (std::optional<std::string> nav = book.read(item.path); nav) {
                std::string lost; // a navigation document read in part still gives its marks
                if (const Doc doc = parseContent(*nav, lost, refusal))
                    marks = marksOfNav(xmlDocGetRootElement(doc.get()), item.path);
            }
        }
    }
    if (marks.empty() && manifest.count(ncxId)) {
        if (std::optional<std::string> ncx = book.read(manifest[ncxId].path); ncx) {
            if (const Doc doc = parseXml(*ncx, refusal))
                marks = marksOfNcx(xmlDocGetRootElement(doc.get()), manifest[ncxId].path);
        }
    }
    if (book.refused || !refusal.empty())
        return failed(book.reason);

    // The spine in reading order: linear items, then those the book keeps aside.
    // A document listed twice is read once.
    std::vector<std::string> order;
    std::set<std::string> listed;
    std::vector<std::string> missing; // said in the description: the rest is spoken
    for (const bool linear : {true, false}) {
        for (const auto &[idref, isLinear] : spine) {
            if (isLinear != linear)
                continue;
            if (!manifest.count(idref) || manifest[idref].path.empty())
                missing.push_back(idref);
            else if (listed.insert(manifest[idref].path).second)
                order.push_back(manifest[idref].path);
        }
    }
    std::string body;
    for (const std::string &path : order) {
        const std::optional<std::string> bytes = book.read(path);
        if (book.refused)
            return failed(book.reason);
        std::string lost = !bytes && book.has(path) ? "damaged in the book's zip" : "";
        const Doc doc = bytes ? parseContent(*bytes, lost, refusal) : Doc();
        if (!refusal.empty())
            return failed(refusal);
        if (!doc) {
            missing.push_back(lost.empty() ? path : path + ", " + lost);
            continue;
        }
        if (!lost.empty())
            missing.push_back(path + ", " + lost);
        xmlNode *root = xmlDocGetRootElement(doc.get());
        xmlNode *bodyNode = nullptr;
        walk(root, [&](xmlNode *node) {
            if (!bodyNode && named(node, "body"))
                bodyNode = node;
            return !bodyNode;
        });
        if (!bodyNode)
            continue;
        // EPUB 3's page breaks carry the printed edition's page numbers, and its
        // note references are note markers: each gets the class the text stage
        // knows them by.
        walk(bodyNode->children, [&](xmlNode *node) {
            if (node->type != XML_ELEMENT_NODE)
                return true;
            const std::string type = attribute(node, "type");
            const char *known = type.find("pagebreak") != std::string::npos ? "pagenum"
                                : type.find("noteref") != std::string::npos ? "noteref"
                                                                            : nullptr;
            if (known) {
                const std::string classes = attribute(node, "class");
                xmlSetProp(node, reinterpret_cast<const xmlChar *>("class"),
                           reinterpret_cast<const xmlChar *>(
                               (classes.empty() ? "" : classes + " ").append(known).c_str()));
            }
            return true;
        });
        // Each mark stands before the element its fragment names, or at the
        // document's start, in the table's order.
        // The document's ids, looked up once for all its marks.
        std::map<std::string, xmlNode *> ids;
        walk(bodyNode->children, [&](xmlNode *node) {
            if (node->type == XML_ELEMENT_NODE) {
                if (const std::string id = attribute(node, "id"); !id.empty())
                    ids.emplace(id, node);
            }
            return true;
        });
        std::string head;
        for (const Mark &mark : marks) {
            if (mark.document != path)
                continue;
            const auto found = mark.fragment.empty() ? ids.end() : ids.find(mark.fragment);
            xmlNode *target = found == ids.end() ? nullptr : found->second;
            if (!target) {
                head += "<span " + std::string(converter::kChapterMarkAttribute) + "=\"" +
                        converter::escapedHtml(mark.title);
                head += "\"></span>";
                continue;
            }
            xmlNode *span = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("span"));
            xmlSetProp(span, reinterpret_cast<const xmlChar *>(converter::kChapterMarkAttribute),
                       reinterpret_cast<const xmlChar *>(mark.title.c_str()));
            xmlAddPrevSibling(target, span);
        }
        body += head;
        xmlBuffer *buffer = xmlBufferCreate();
        for (xmlNode *child = bodyNode->children; child; child = child->next)
            xmlNodeDump(buffer, doc.get(), child, 0, 0);
        body += std::string(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                            size_t(xmlBufferLength(buffer)));
        xmlBufferFree(buffer);
        body += "\n";
        if (body.size() > std::size_t(converter::kLargestHtml))
            return failed(converter::kTooLargeReason);
    }
    if (body.empty())
        return failed(missing.empty() ? "no text found in the book"
                                      : "the book's text is missing (" + missing.front() + ")");
    for (const std::string &part : missing)
        result.metadata += std::string(converter::kMissingKey) + "=" + oneLine(part) + "\n";
    result.html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + body + "</body></html>\n";
    result.ok = true;
    return result;
}
