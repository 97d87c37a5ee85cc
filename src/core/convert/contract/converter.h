// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a book converter is and what it hands over: the one place both sides
// read, the converter programs (plain C++, no Qt) and the text stage and tags.
//
// A converter is a program of its own, run as
//     <converter> <book> <output folder>
// For a book "<name>.<extension>" it writes into the output folder, in this order:
//   <name>.meta   the book's own description, one "key=value" line each (the keys
//                 below), values on one line, keys without a value left out;
//   <name>.cover  the cover image's bytes (JPEG, PNG or GIF), only when the book has one;
//   <name>.html   the whole text in reading order as one UTF-8 HTML document,
//                 written last, so whoever finds it finds the other two whole.
// On failure it writes no HTML and its last line on standard error is the
// reason, in plain words ("the book is DRM-protected").
//
// In the HTML:
//   - an empty <span data-narravox-chapter="TITLE"></span> stands where a chapter
//     of the book's own table of contents starts, in the table's order where
//     several start at one place (an empty title: the chapter has none);
//   - <mbp:pagebreak/> or <pagebreak/> is a page break of the book;
//   - everything else is the book's own markup, read as HTML.

namespace converter {

inline constexpr char kChapterMarkAttribute[] = "data-narravox-chapter";
inline constexpr char kMetadataExtension[] = ".meta";
inline constexpr char kCoverExtension[] = ".cover";
inline constexpr char kHtmlExtension[] = ".html";

// The keys of the .meta file.
inline constexpr char kTitleKey[] = "title";
inline constexpr char kAuthorKey[] = "author";
inline constexpr char kPublisherKey[] = "publisher";
inline constexpr char kDateKey[] = "date";         // as the book has it: "2008-06-27T04:00:00+00:00", "1865"
inline constexpr char kLanguageKey[] = "language"; // "en", "en-us"
inline constexpr char kSeriesKey[] = "series";     // the series the book belongs to
inline constexpr char kSeriesIndexKey[] = "series_index"; // its place in it, as the book has it: "2", "2.0"
// What the book is about as it names it ("Fantasy fiction"), one "subject" line
// each, at most kMostSubjects.
inline constexpr char kSubjectKey[] = "subject";
inline constexpr int kMostSubjects = 16;
// Parts of the book the converter could not read (the rest is in the HTML), one
// "missing" line each.
inline constexpr char kMissingKey[] = "missing";

// The most HTML a converter hands over, and the reason it gives for a book with
// more: the text stage takes some twelve times the HTML's size in memory while
// it reads it (1.5 GB for 128 MB), so a larger book is refused before memory
// runs out.
inline constexpr long long kLargestHtml = 128ll << 20;
inline constexpr char kTooLargeReason[] = "the book is too large: more than 128 MB of text";

} // namespace converter
