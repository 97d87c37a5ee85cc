// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program around a book converter: its arguments, a time limit, the book
// opened as a regular file only, and the contract's files written whole, the
// HTML last. Shared by every converter program.

#include "core/convert/contract/converter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace converter {

// What a converter makes of a book: on failure the reason, else the contract's
// three parts.
struct Conversion
{
    bool ok = false;
    std::string reason;
    std::string html;
    std::string metadata; // the .meta file's lines
    std::string cover;    // the cover image's bytes, or empty
};

inline constexpr unsigned kTimeLimitSeconds = 600;

inline void tooSlow(int)
{
    static const char message[] = "the book took too long to convert\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

inline int fail(const std::string &reason)
{
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
}

inline std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

inline bool makeFolders(const std::string &folder)
{
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            const std::string part = folder.substr(0, pos);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes a file whole under a temporary name and renames it into place, so no
// half file ever has the final name; an empty text on success, else the reason.
inline std::string writeWhole(const std::string &outDir, const std::string &target, const std::string &data)
{
    std::string partial = outDir + "/.converter-XXXXXX";
    const int fd = mkstemp(partial.data());
    if (fd < 0)
        return "cannot write the output: " + outDir + ": " + std::strerror(errno);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask); // an ordinary file, not mkstemp's private one
    std::FILE *out = fdopen(fd, "wb");
    const bool written = out && std::fwrite(data.data(), 1, data.size(), out) == data.size();
    const bool closed = out && std::fclose(out) == 0;
    if (!written || !closed || std::rename(partial.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(partial.c_str());
        return "cannot write the output: " + target + ": " + std::strerror(error);
    }
    return std::string();
}

// Text on one line with single spaces, as a title or a description item is kept.
inline std::string oneSpacedLine(const std::string &text)
{
    std::string line;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !line.empty();
            continue;
        }
        if (space)
            line += ' ';
        space = false;
        line += c;
    }
    return line;
}

// Text made safe inside HTML, in content or in a quoted attribute.
inline std::string escapedHtml(const std::string &text)
{
    std::string out;
    for (const char c : text) {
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
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0 when the byte
// there starts none: no overlong forms, surrogates or code points past U+10FFFF.
inline std::size_t utf8SequenceAt(const std::string &text, std::size_t i)
{
    const auto *b = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char c = b[i];
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k)
        ok = (b[i + k] & 0xC0) == 0x80;
    if (ok && length == 2)
        ok = c >= 0xC2;
    if (ok && length == 3)
        ok = !(c == 0xE0 && b[i + 1] < 0xA0) && !(c == 0xED && b[i + 1] >= 0xA0);
    if (ok && length == 4)
        ok = c <= 0xF4 && !(c == 0xF0 && b[i + 1] < 0x90) && !(c == 0xF4 && b[i + 1] >= 0x90);
    return ok ? length : 0;
}

// The text as valid UTF-8: a byte that starts no well-formed sequence (a book
// in another encoding, binary junk) becomes U+FFFD.
inline std::string validUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = utf8SequenceAt(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The character a Windows-1252 byte stands for: Latin-1's, but for 0x80 to
// 0x9F, where the five bytes it leaves unassigned are U+FFFD.
inline char32_t windows1252Character(unsigned char byte)
{
    static constexpr char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    return high[byte - 0x80] ? high[byte - 0x80] : char32_t(0xFFFD);
}

// Appends a character of the Basic Multilingual Plane as UTF-8.
inline void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Runs a converter: "<program> BOOK OUTDIR". convert gets the book open as a
// regular, non-empty file; kind names the format in messages ("MOBI").
template <typename Convert>
int RunConverter(int argc, char *argv[], const char *program, const char *kind, Convert convert)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BOOK OUTDIR\n", program);
        return 2;
    }
    std::signal(SIGALRM, tooSlow);
    alarm(kTimeLimitSeconds);

    const std::string book = argv[1];
    const std::string outDir = argv[2];
    // Without O_NONBLOCK a named pipe would hold the open until someone writes
    // to it; only a regular file is read.
    const int bookFd = open(book.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (bookFd < 0)
        return fail("the book cannot be read: " + std::string(std::strerror(errno)));
    struct stat info;
    if (fstat(bookFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(bookFd);
        return fail(std::string("not a ") + kind + " book (not a regular file)");
    }
    if (info.st_size == 0) {
        close(bookFd);
        return fail("an empty file");
    }
    fcntl(bookFd, F_SETFL, fcntl(bookFd, F_GETFL) & ~O_NONBLOCK);
    const Conversion result = convert(bookFd); // the descriptor is convert's to close
    if (!result.ok)
        return fail(result.reason);

    if (!makeFolders(outDir))
        return fail("cannot write the output: " + outDir + ": " + std::strerror(errno));
    // The description and the cover first, the HTML last: whoever finds the HTML
    // finds the others beside it.
    const std::string stem = outDir + "/" + baseNameOf(book);
    std::string failed = writeWhole(outDir, stem + kMetadataExtension, validUtf8(result.metadata));
    if (failed.empty() && !result.cover.empty())
        failed = writeWhole(outDir, stem + kCoverExtension, result.cover);
    if (failed.empty())
        failed = writeWhole(outDir, stem + kHtmlExtension, validUtf8(result.html));
    return failed.empty() ? 0 : fail(failed);
}

} // namespace converter
