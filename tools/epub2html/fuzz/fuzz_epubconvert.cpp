// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry for the EPUB converter, the input handed over as an open file
// as the program hands the book over. Build and run (the build line in
// tools/mobi2html/fuzz/fuzz_mobiconvert.cpp):
//   build-fuzz/tools/fuzz_epubconvert -max_total_time=30 CORPUS_FOLDER
#include "epubconvert.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = memfd_create("book", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == ssize_t(size) && lseek(fd, 0, SEEK_SET) == 0)
        ConvertEpubFile(fd); // the descriptor is the converter's to close
    else
        close(fd);
    return 0;
}
