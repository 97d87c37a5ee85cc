// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The zip of a book (an EPUB, an .fb2.zip), read entry by entry within one set
// of bounds: a zip refused is refused, not unpacked, and nothing is written to the
// disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zip;
struct zip_source;

namespace bookzip {

inline constexpr std::int64_t kMostEntries = 20000;
inline constexpr std::uint64_t kLargestEntry = 64ull << 20;
inline constexpr std::uint64_t kLargestTotal = 512ull << 20;
inline constexpr std::uint64_t kHighestRatio = 200; // unpacked to packed, of an entry above kRatioFrom
inline constexpr std::uint64_t kRatioFrom = 1ull << 20;

class ZipReader
{
public:
    // The zip in an open file (the descriptor is taken over) or in memory; a zip
    // that cannot be read, or that holds too many entries, gives no reader and
    // the reason: "its zip cannot be read" or "the book unpacks to too much (too
    // many files)". kind names the format ("EPUB").
    static std::unique_ptr<ZipReader> open(int fd, const char *kind, std::string &reason);
    static std::unique_ptr<ZipReader> open(std::string bytes, const char *kind, std::string &reason);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    bool has(const std::string &name) const;
    std::vector<std::string> names() const;
    // An entry's bytes, checked against its CRC; nullopt and the reason when it
    // is missing, damaged or beyond the bounds. A zip bomb sets refused: such a
    // book is refused, not read in part.
    std::optional<std::string> read(const std::string &name);

    std::string reason;
    bool refused = false;

private:
    ZipReader() = default;
    static std::unique_ptr<ZipReader> opened(std::unique_ptr<ZipReader> reader, zip_source *source,
                                             const char *kind, std::string &reason);
    zip *m_zip = nullptr;
    std::string m_bytes; // the zip itself, when it came in memory
    std::uint64_t m_total = 0;
};

} // namespace bookzip
