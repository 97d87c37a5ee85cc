// SPDX-License-Identifier: GPL-3.0-or-later
#include "zipreader.h"

#include <cstdio>
#include <unistd.h>
#include <zip.h>

namespace bookzip {

// Shared tail of both open overloads: it takes over source. A null source gives the same "cannot
// be read" reason as a zip that fails to open. On failure libzip leaves source with the caller, so
// it is freed here.
std::unique_ptr<ZipReader> ZipReader::opened(std::unique_ptr<ZipReader> reader, zip_source *source,
                                             const char *kind, std::string &reason)
{
    zip_error_t error;
    zip_error_init(&error);
    reader->m_zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!reader->m_zip) {
        if (source)
            zip_source_free(source);
        reason = std::string("not an ") + kind + " book (its zip cannot be read)";
        return nullptr;
    }
    // Once the zip is open, returning null destroys the reader, whose destructor discards m_zip
    // and the source with it.
    if (zip_get_num_entries(reader->m_zip, 0) > kMostEntries) {
        reason = "the book unpacks to too much (too many files)";
        return nullptr;
    }
    return reader;
}

std::unique_ptr<ZipReader> ZipReader::open(int fd, const char *kind, std::string &reason)
{
    // The descriptor passes to the FILE here, and it is closed even when fdopen fails, so the
    // caller never closes it.
    std::FILE *file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        reason = "the book cannot be read";
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    // Start 0 with length -1 covers the whole file; without a source the FILE is closed here.
    zip_source_t *source = zip_source_filep_create(file, 0, -1, &error);
    zip_error_fini(&error);
    if (!source)
        std::fclose(file);
    return opened(std::unique_ptr<ZipReader>(new ZipReader), source, kind, reason);
}

std::unique_ptr<ZipReader> ZipReader::open(std::string bytes, const char *kind, std::string &reason)
{
    // The bytes move into the reader before the buffer source points at them, and freep 0 leaves
    // them with the reader. The destructor body discards the zip before m_bytes itself is freed.
    std::unique_ptr<ZipReader> reader(new ZipReader);
    reader->m_bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(reader->m_bytes.data(), reader->m_bytes.size(), 0, &error);
    zip_error_fini(&error);
    return opened(std::move(reader), source, kind, reason);
}

ZipReader::~ZipReader()
{
    if (m_zip)
        zip_discard(m_zip);
}

bool ZipReader::has(const std::string &name) const
{
    return zip_name_locate(m_zip, name.c_str(), 0) >= 0;
}

std::vector<std::string> ZipReader::names() const
{
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char *name = zip_get_name(m_zip, zip_uint64_t(i), 0))
            names.emplace_back(name);
    }
    return names;
}

std::optional<std::string> ZipReader::read(const std::string &name)
{
    const zip_int64_t index = zip_name_locate(m_zip, name.c_str(), 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(m_zip, zip_uint64_t(index), 0, &stat) != 0) {
        reason = "the book lacks " + name;
        return std::nullopt;
    }
    // Example: 2 MiB unpacked from 8 KiB is a ratio of 256, above 200, so it is refused. Entries
    // of 1 MiB or less skip the ratio test, and a comp_size of 0 skips it to avoid dividing by
    // zero.
    if (stat.size > kLargestEntry || m_total + stat.size > kLargestTotal ||
        (stat.size > kRatioFrom && stat.comp_size > 0 && stat.size / stat.comp_size > kHighestRatio)) {
        reason = "the book unpacks to too much (" + name + ")";
        refused = true;
        return std::nullopt;
    }
    // A damaged entry is that entry's loss: the book's other files may still be
    // read whole, and what is missing is said.
    zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!file) {
        reason = "the book's zip is damaged (" + name + ")";
        return std::nullopt;
    }
    // The size the zip claims is read, and not a byte more.
    std::string bytes(stat.size, '\0');
    zip_uint64_t got = 0;
    // A read of zero or less (an error or an early end) stops the loop; the short count is then
    // reported as damage.
    while (got < stat.size) {
        const zip_int64_t n = zip_fread(file, bytes.data() + got, stat.size - got);
        if (n <= 0)
            break;
        got += zip_uint64_t(n);
    }
    // One read more reaches the end, where libzip checks the CRC; data longer
    // than the size the zip claims is damage too.
    char beyond = 0;
    const zip_int64_t tail = got == stat.size ? zip_fread(file, &beyond, 1) : -1;
    zip_fclose(file);
    if (got != stat.size || tail != 0) {
        reason = "the book's zip is damaged (" + name + ")";
        return std::nullopt;
    }
    // Only entries read whole count toward the total, and reading the same entry again counts it
    // again.
    m_total += stat.size;
    return bytes;
}

} // namespace bookzip
