// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmlreader.h"

#include "convertermain.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace bookxml {
namespace {

// libxml2 reads no network, no DTD and expands no entity: never XML_PARSE_NOENT,
// XML_PARSE_DTDLOAD or XML_PARSE_HUGE. RECOVER keeps the tree built before a
// damage; whether the damage is one a book may have is decided from the first
// fatal error.
constexpr int kXmlOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_RECOVER;
constexpr int kHtmlOptions = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;

// What one parse saw: its first fatal error and the entities declared.
struct Watch
{
    int firstError = XML_ERR_OK;
    bool firstErrorAtEnd = false;
    bool tooDeep = false; // the first error is libxml2's bound on depth
    bool plainEntities = false;
    bool expands = false;
};

// The parse is stopped at the first entity that could expand, before libxml2
// has stored it, so nothing is ever expanded however the book nests them.
// Plain ones are not stored either: the document is refused after the parse.
thread_local Watch *watching = nullptr;

void onEntity(void *context, const xmlChar *, int type, const xmlChar *, const xmlChar *, xmlChar *content)
{
    const bool refers = content && (xmlStrchr(content, '&') || xmlStrchr(content, '%'));
    if (type == XML_INTERNAL_GENERAL_ENTITY && !refers) {
        watching->plainEntities = true;
        return;
    }
    watching->expands = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

void onUnparsedEntity(void *context, const xmlChar *, const xmlChar *, const xmlChar *, const xmlChar *)
{
    watching->expands = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

void onError(void *, xmlErrorPtr error)
{
    if (!error || error->level != XML_ERR_FATAL || watching->firstError != XML_ERR_OK)
        return;
    watching->firstError = error->code;
    watching->tooDeep = error->code == XML_ERR_INTERNAL_ERROR && error->message &&
                        std::strstr(error->message, "depth") != nullptr;
    // At the end of the input, with nothing left to decode: the document was
    // well formed as far as it went.
    const auto *context = static_cast<xmlParserCtxtPtr>(error->ctxt);
    const xmlParserInputPtr input = context ? context->input : nullptr;
    watching->firstErrorAtEnd = input && input->cur >= input->end &&
                                (!input->buf || !input->buf->raw || xmlBufUse(input->buf->raw) == 0);
}

void watch(xmlParserCtxtPtr context, Watch &seen)
{
    watching = &seen;
    context->sax->entityDecl = onEntity;
    context->sax->unparsedEntityDecl = onUnparsedEntity;
    context->sax->serror = onError;
}

// The encoding the XML declaration names, or UTF-8 (XML's own default). A
// declaration stands at the start, after a UTF-8 byte-order mark if any.
std::string declaredEncoding(const std::string &bytes)
{
    const std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (bytes.compare(start, 5, "<?xml") != 0)
        return "UTF-8";
    const std::size_t close = bytes.find("?>", start);
    if (close == std::string::npos || close - start > 512)
        return "UTF-8";
    const std::string declaration = bytes.substr(start, close - start);
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos)
        return "UTF-8";
    at = declaration.find_first_of("\"'", at);
    const std::size_t end = at == std::string::npos ? at : declaration.find(declaration[at], at + 1);
    return end == std::string::npos ? "UTF-8" : declaration.substr(at + 1, end - at - 1);
}

bool isUtf8(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name == "UTF-8" || name == "UTF8";
}

// Where the first byte stands that starts no well-formed UTF-8 sequence, or npos.
std::size_t firstInvalidUtf8(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = converter::utf8SequenceAt(text, i);
        if (length == 0)
            return i;
        i += length;
    }
    return std::string::npos;
}

// Whether most bytes that are not UTF-8 come in runs of three or more, as the
// letters of a word in a one-byte encoding of another alphabet do.
bool inForeignWords(const std::string &text)
{
    std::size_t invalid = 0, inRuns = 0, run = 0;
    const auto endRun = [&] {
        if (run >= 3)
            inRuns += run;
        run = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = converter::utf8SequenceAt(text, i)) {
            endRun();
            i += length;
        } else {
            ++invalid;
            ++run;
            ++i;
        }
    }
    endRun();
    return inRuns * 2 > invalid;
}

// The text with each byte that is not UTF-8 read as Windows-1252, and every
// well-formed sequence kept.
std::string windows1252Mended(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = converter::utf8SequenceAt(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            converter::appendUtf8(out,
                                  converter::windows1252Character(static_cast<unsigned char>(text[i++])));
        }
    }
    return out;
}

Parsed parse(const std::string &bytes)
{
    Parsed parsed;
    xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(bytes.data(), int(bytes.size()));
    if (!context)
        return parsed;
    xmlCtxtUseOptions(context, kXmlOptions);
    Watch seen;
    watch(context, seen);
    xmlParseDocument(context);
    Doc doc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
    watching = nullptr;
    if (seen.expands || seen.plainEntities) {
        parsed.refusal = seen.expands ? kExpands : kDeclaresEntities;
        return parsed;
    }
    if (seen.tooDeep)
        parsed.damage = Damage::Deep;
    else if (seen.firstError != XML_ERR_OK && seen.firstErrorAtEnd)
        parsed.damage = Damage::CutShort;
    else if (seen.firstError != XML_ERR_OK)
        return parsed;
    parsed.doc = std::move(doc);
    return parsed;
}

} // namespace

Parsed readXml(const std::string &bytes)
{
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max()))
        return Parsed();
    const std::string encoding = declaredEncoding(bytes);
    // libxml2 would read on in Latin-1 past a byte that is not UTF-8; the text
    // after it would be spoken as nonsense, so it is not read.
    const bool bom16 = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
    const std::size_t invalid = !bom16 && isUtf8(encoding) ? firstInvalidUtf8(bytes) : std::string::npos;
    if (invalid == std::string::npos)
        return parse(bytes);
    // The bytes that are not UTF-8 in text said to be: a Western book's accented
    // letters in Windows-1252 (or Latin-1, its subset) stand alone between
    // ASCII letters, and are read so; the letters of Cyrillic or Greek in their
    // own one-byte encodings come in words, and such text is not guessed at.
    if (!inForeignWords(bytes))
        return parse(windows1252Mended(bytes));
    // The part before it is read as a document cut short there.
    Parsed parsed = parse(bytes.substr(0, invalid));
    if (parsed.refusal.empty() && parsed.damage != Damage::Deep) // the deep part comes first
        parsed.damage = Damage::Encoding;
    return parsed;
}

Parsed readHtml(const std::string &bytes)
{
    Parsed parsed;
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max()))
        return parsed;
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (!context)
        return parsed;
    Watch seen;
    watch(context, seen);
    Doc doc(htmlCtxtReadMemory(context, bytes.data(), int(bytes.size()), nullptr, "UTF-8", kHtmlOptions));
    const bool deep = doc && context->errNo == XML_ERR_INTERNAL_ERROR;
    htmlFreeParserCtxt(context);
    watching = nullptr;
    if (seen.expands || seen.plainEntities) {
        parsed.refusal = seen.expands ? kExpands : kDeclaresEntities;
        return parsed;
    }
    parsed.doc = std::move(doc);
    parsed.damage = deep ? Damage::Deep : Damage::None;
    return parsed;
}

std::string bookDamage(const Parsed &parsed)
{
    switch (parsed.damage) {
    case Damage::Deep:
        return "the book nests too deeply";
    case Damage::CutShort:
        return "the book is cut short";
    case Damage::Encoding:
        return "the book's text is not in its declared encoding (UTF-8)";
    case Damage::None:
        break;
    }
    return std::string();
}

std::string partDamage(const Parsed &parsed)
{
    switch (parsed.damage) {
    case Damage::Deep:
        return "where it nests too deeply";
    case Damage::CutShort:
        return "where it is cut short";
    case Damage::Encoding:
        return "where its text is not in its declared encoding (UTF-8)";
    case Damage::None:
        break;
    }
    return std::string();
}

} // namespace bookxml
