// SPDX-License-Identifier: GPL-3.0-or-later
#include "mobiconvert.h"

#include "convertermain.h"
#include "core/convert/contract/converter.h"

#include <mobi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace {

struct MobiDataDeleter
{
    void operator()(MOBIData *m) const { mobi_free(m); }
};
struct RawmlDeleter
{
    void operator()(MOBIRawml *r) const { mobi_free_rawml(r); }
};

std::string cp1252ToUtf8(const std::string &in)
{
    std::string out;
    out.reserve(in.size() + in.size() / 8);
    for (const unsigned char c : in)
        converter::appendUtf8(out, converter::windows1252Character(c));
    return out;
}

// Replaces bytes that are not valid UTF-8, so the HTML parser downstream never
// has to guess an encoding.
std::string sanitizeUtf8(const std::string &in)
{
    std::string out;
    out.reserve(in.size());
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = len > 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (s[i + k] & 0xC0) == 0x80;
        if (c == 0)
            valid = false;
        if (valid) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// A string libmobi made for the caller, freed, as valid UTF-8 on one line;
// empty for none.
std::string takeLine(char *value)
{
    if (!value)
        return std::string();
    std::string text = sanitizeUtf8(value);
    std::free(value);
    for (char &c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

std::size_t findCaseless(const std::string &text, const char *needle, std::size_t from = 0)
{
    const std::size_t len = std::strlen(needle);
    for (std::size_t i = from; i + len <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, needle, len) == 0)
            return i;
    }
    return std::string::npos;
}

std::size_t rfindCaseless(const std::string &text, const char *needle)
{
    const std::size_t len = std::strlen(needle);
    for (std::size_t i = text.size() >= len ? text.size() - len + 1 : 0; i-- > 0;) {
        if (strncasecmp(text.data() + i, needle, len) == 0)
            return i;
    }
    return std::string::npos;
}

// The content of a part's <body>, or the whole part when it has none.
std::string bodyOf(const std::string &part)
{
    const std::size_t open = findCaseless(part, "<body");
    if (open == std::string::npos)
        return part;
    const std::size_t start = part.find('>', open);
    if (start == std::string::npos)
        return std::string();
    std::size_t end = rfindCaseless(part, "</body");
    if (end == std::string::npos || end < start)
        end = part.size();
    return part.substr(start + 1, end - start - 1);
}

std::string escapeHtml(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            break;
        case '\n':
            out += "<br>\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One entry of the book's own table of contents (its NCX): the title, and where
// it points: a markup part and, within it, an element id (empty: the part's start).
struct TocEntry
{
    std::string title;
    std::size_t part = 0;
    std::string anchor;
};

std::string between(const std::string &text, std::size_t from, const char *open, const char *close,
                    std::size_t *end)
{
    const std::size_t start = text.find(open, from);
    if (start == std::string::npos)
        return std::string();
    const std::size_t contentStart = start + std::strlen(open);
    const std::size_t stop = text.find(close, contentStart);
    if (stop == std::string::npos)
        return std::string();
    *end = stop;
    return text.substr(contentStart, stop - contentStart);
}

std::string xmlText(std::string text)
{
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &[entity, plain] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    }
    return text;
}

// The NCX libmobi rebuilds: navPoints in document order, each a label and a
// "partNNNNN.html#anchor" target.
std::vector<TocEntry> tableOfContents(const MOBIRawml *rawml)
{
    std::vector<TocEntry> entries;
    for (const MOBIPart *part = rawml->resources; part; part = part->next) {
        if (part->type != T_NCX || !part->data)
            continue;
        const std::string ncx(reinterpret_cast<const char *>(part->data), part->size);
        std::size_t at = ncx.find("<navMap");
        while (at != std::string::npos && (at = ncx.find("<navLabel", at)) != std::string::npos) {
            std::size_t end = at;
            const std::string title = xmlText(between(ncx, at, "<text>", "</text>", &end));
            const std::string src = between(ncx, end, "<content src=\"", "\"", &end);
            at = std::max(end, at + 1); // never the same place twice, whatever the NCX holds
            const std::size_t digits = src.find_first_of("0123456789");
            if (src.rfind("part", 0) != 0 || digits == std::string::npos)
                continue;
            TocEntry entry;
            entry.title = title;
            entry.part = std::strtoul(src.c_str() + digits, nullptr, 10);
            const std::size_t hash = src.find('#');
            if (hash != std::string::npos)
                entry.anchor = src.substr(hash + 1);
            entries.push_back(entry);
        }
        break;
    }
    return entries;
}

std::string escapeAttribute(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::string out = escapeHtml(text);
    for (std::size_t at = out.find('"'); at != std::string::npos; at = out.find('"', at))
        out.replace(at, 1, "&quot;");
    return out;
}

// Puts an empty marker element where each table-of-contents entry of this part
// points: before the element that carries the entry's id, or at the start of the
// part's body. The text layer turns the markers into chapter starts.
std::string markChapters(const std::string &html, std::size_t partUid, const std::vector<TocEntry> &toc)
{
    const std::size_t bodyOpen = findCaseless(html, "<body");
    const std::size_t bodyStart = bodyOpen == std::string::npos ? 0 : html.find('>', bodyOpen) + 1;
    // Every id attribute of the part once, so a long table of contents over a long
    // part costs one pass, not one search per entry.
    std::unordered_map<std::string, std::size_t> ids;
    for (std::size_t at = html.find("id=", bodyStart); at != std::string::npos;
         at = html.find("id=", at + 3)) {
        const char before = at > 0 ? html[at - 1] : ' ';
        const char quote = at + 3 < html.size() ? html[at + 3] : '\0';
        if ((before != ' ' && before != '\t' && before != '\n') || (quote != '"' && quote != '\''))
            continue; // "aid=", "data-id=" and unquoted values name nothing here
        const std::size_t end = html.find(quote, at + 4);
        if (end == std::string::npos)
            break;
        ids.emplace(html.substr(at + 4, end - at - 4), at);
    }
    std::vector<std::pair<std::size_t, std::string>> marks; // position, marker
    for (const TocEntry &entry : toc) {
        if (entry.part != partUid)
            continue;
        std::size_t at = bodyStart;
        if (!entry.anchor.empty()) {
            const auto id = ids.find(entry.anchor);
            if (id == ids.end())
                continue;
            at = html.rfind('<', id->second);
            if (at == std::string::npos || at < bodyStart)
                continue;
        }
        marks.emplace_back(at, std::string("<span ") + converter::kChapterMarkAttribute + "=\"" +
                                   escapeAttribute(entry.title) + "\"></span>");
    }
    // One pass in text order; entries at one place keep the table's order.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string out;
    out.reserve(html.size() + marks.size() * 64);
    std::size_t copied = 0;
    for (const auto &[at, marker] : marks) {
        out.append(html, copied, at - copied);
        out += marker;
        copied = at;
    }
    out.append(html, copied, std::string::npos);
    return out;
}

MobiConversion failure(const char *reason)
{
    MobiConversion result;
    result.reason = reason;
    return result;
}

// A metadata record of no bytes (some tools write an empty title or language)
// is no value; libmobi would fail to lay out the book around it.
void dropEmptyExthRecords(MOBIData *m)
{
    // A hybrid book's KF8 part has EXTH records of its own.
    for (MOBIData *part : {m, m->next == m ? nullptr : m->next}) {
        if (!part)
            continue;
        for (MOBIExthHeader **link = &part->eh; *link;) {
            MOBIExthHeader *record = *link;
            if (record->size == 0) {
                *link = record->next;
                std::free(record->data);
                std::free(record);
            } else {
                link = &record->next;
            }
        }
    }
}

MobiConversion convert(MOBIData *m)
{
    dropEmptyExthRecords(m);
    std::unique_ptr<MOBIRawml, RawmlDeleter> rawml(mobi_init_rawml(m));
    if (!rawml)
        return failure("the book is damaged");
    MOBI_RET parsed = mobi_parse_rawml_opt(rawml.get(), m, true, false, true);
    if (parsed != MOBI_SUCCESS && parsed != MOBI_FILE_ENCRYPTED) {
        // A damaged table of contents must not cost the book its text.
        rawml.reset(mobi_init_rawml(m));
        if (!rawml)
            return failure("the book is damaged");
        parsed = mobi_parse_rawml_opt(rawml.get(), m, false, false, true);
    }
    if (parsed == MOBI_FILE_ENCRYPTED)
        return failure("the book is DRM-protected");
    if (parsed != MOBI_SUCCESS)
        return failure("the book is damaged");

    const bool cp1252 = m->mh && m->mh->text_encoding && *m->mh->text_encoding == MOBI_CP1252;
    const bool palmDocOnly = !mobi_is_mobipocket(m);
    const std::vector<TocEntry> toc = tableOfContents(rawml.get());
    std::string body;
    for (const MOBIPart *part = rawml->markup; part; part = part->next) {
        if (part->type != T_HTML || !part->data)
            continue;
        std::string html(reinterpret_cast<const char *>(part->data), part->size);
        body += bodyOf(markChapters(html, part->uid, toc));
        body += '\n';
    }
    // libmobi hands out the rebuilt markup in UTF-8 whatever the book's encoding;
    // only the raw text flow is still in the book's own code page.
    if (body.empty() && rawml->flow && rawml->flow->data) {
        std::string flow(reinterpret_cast<const char *>(rawml->flow->data), rawml->flow->size);
        if (palmDocOnly || cp1252)
            flow = cp1252ToUtf8(flow);
        body = palmDocOnly ? escapeHtml(flow) : bodyOf(flow);
    }
    body = sanitizeUtf8(body);
    if (body.find_first_not_of(" \t\r\n") == std::string::npos)
        return failure("no text found in the book");

    std::string title;
    if (char *t = mobi_meta_get_title(m)) {
        title = escapeHtml(sanitizeUtf8(t));
        std::free(t);
    }
    MobiConversion result;
    result.ok = true;
    const struct
    {
        const char *key;
        char *(*read)(const MOBIData *);
    } fields[] = {{converter::kTitleKey, mobi_meta_get_title},
                  {converter::kAuthorKey, mobi_meta_get_author},
                  {converter::kPublisherKey, mobi_meta_get_publisher},
                  {converter::kDateKey, mobi_meta_get_publishdate},
                  {converter::kLanguageKey, mobi_meta_get_language}};
    for (const auto &field : fields) {
        if (const std::string text = takeLine(field.read(m)); !text.empty())
            result.metadata += std::string(field.key) + "=" + text + "\n";
    }
    // Calibre writes one subject record each.
    int subjects = 0;
    for (const MOBIExthHeader *record = m->eh; record && subjects < converter::kMostSubjects;
         record = record->next) {
        if (record->tag != EXTH_SUBJECT || !record->data || record->size == 0)
            continue;
        const std::string text = takeLine(
            mobi_decode_exthstring(m, static_cast<const unsigned char *>(record->data), record->size));
        if (text.find_first_not_of(' ') != std::string::npos) {
            result.metadata += std::string(converter::kSubjectKey) + "=" + text + "\n";
            ++subjects;
        }
    }
    // The cover is the resource record the EXTH cover offset points at.
    if (const MOBIExthHeader *exth = mobi_get_exthrecord_by_tag(m, EXTH_COVEROFFSET)) {
        const uint32_t offset =
            mobi_decode_exthvalue(static_cast<const unsigned char *>(exth->data), exth->size);
        const size_t first = mobi_get_first_resource_record(m);
        if (offset != MOBI_NOTSET && first != MOBI_NOTSET) {
            if (const MOBIPdbRecord *record = mobi_get_record_by_seqnumber(m, first + offset)) {
                if (record->data && record->size > 4)
                    result.cover.assign(reinterpret_cast<const char *>(record->data), record->size);
            }
        }
    }
    result.html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                  "</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
    return result;
}

MobiConversion loadAndConvert(std::FILE *book)
{
    std::unique_ptr<MOBIData, MobiDataDeleter> m(mobi_init());
    if (!m)
        return failure("out of memory");
    const MOBI_RET loaded = mobi_load_file(m.get(), book);
    if (loaded == MOBI_FILE_ENCRYPTED)
        return failure("the book is DRM-protected");
    if (loaded != MOBI_SUCCESS) {
        // A file without the PalmDB book signature is something else altogether.
        return failure(
            m->ph && (std::strcmp(m->ph->type, "BOOK") == 0 || std::strcmp(m->ph->type, "TEXt") == 0)
                ? "the book is damaged"
                : "not a MOBI book");
    }
    if (!m->ph || (std::strcmp(m->ph->type, "BOOK") != 0 && std::strcmp(m->ph->type, "TEXt") != 0))
        return failure("not a MOBI book");
    return convert(m.get());
}

} // namespace

MobiConversion ConvertMobiFile(std::FILE *book)
{
    if (!book)
        return failure("the book cannot be read");
    return loadAndConvert(book);
}

MobiConversion ConvertMobiBuffer(const std::uint8_t *data, std::size_t size)
{
    std::FILE *memory = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (!memory)
        return failure("not a MOBI book");
    MobiConversion result = loadAndConvert(memory);
    std::fclose(memory);
    return result;
}
