// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Turns one MOBI, AZW3, hybrid or PalmDOC book into a single UTF-8 HTML document
// holding its whole text in reading order. Plain C++ over libmobi, so the fuzzer
// can drive it without Qt.
struct MobiConversion
{
    bool ok = false;
    std::string html;   // on success
    std::string reason; // on failure: one plain line, such as "the book is DRM-protected"
    // The book's own description, one "key=value" line each (title, author,
    // publisher, date, language), values on one line; keys without a value are left out.
    std::string metadata;
    std::string cover; // the cover image's bytes, empty when the book has none
};

MobiConversion ConvertMobiFile(std::FILE *book);
MobiConversion ConvertMobiBuffer(const std::uint8_t *data, std::size_t size);
