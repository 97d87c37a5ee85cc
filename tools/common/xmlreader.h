// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A book's XML (and the HTML of an EPUB's sloppy content documents), read with
// one set of bounds: no network, no DTD, no entity of the book's own ever
// expanded, elements no deeper than libxml2's own bound (256). A document
// damaged partway keeps what stands before the damage, and says what it was.

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace bookxml {

struct DocFreer
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFreer>;

// An entity whose expansion has no bound the book could be trusted with: a
// parameter entity, an external one, or one whose value names others.
inline constexpr char kExpands[] = "the book's XML expands without bound";
// Only plain text entities: harmless, but a book has no need of them.
inline constexpr char kDeclaresEntities[] = "the book's XML declares entities of its own, which are not read";

enum class Damage {
    None,
    Deep,     // elements nested past the bound
    CutShort, // the document ends inside its markup
    Encoding, // bytes that are not UTF-8, in a document that declares it (or no encoding)
};

struct Parsed
{
    Doc doc; // null when nothing could be read
    Damage damage = Damage::None;
    // Set when the document declares entities: the book is refused with it, and
    // doc is null.
    std::string refusal;
};

// Well-formed XML, or the part before a damage named in Damage (no document
// when nothing before it could be read); any other fault gives no document and
// no damage.
Parsed readXml(const std::string &bytes);
// HTML as libxml2's HTML parser recovers it, in UTF-8; Damage::Deep where it
// stopped at its bound on depth.
Parsed readHtml(const std::string &bytes);

// The damage as the reason for a whole book ("the book is cut short") and as
// what a part of one lost ("where it is cut short"); empty for none.
std::string bookDamage(const Parsed &parsed);
std::string partDamage(const Parsed &parsed);

} // namespace bookxml
