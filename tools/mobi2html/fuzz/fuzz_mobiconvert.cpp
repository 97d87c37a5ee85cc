// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry for the converter's parse-and-convert step. Built with the
// EPUB and FB2 ones, in a build folder of their own:
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNARRAVOX_FUZZERS=ON
//   cmake --build build-fuzz --target fuzz_mobiconvert fuzz_epubconvert fuzz_fb2convert
//   build-fuzz/tools/fuzz_mobiconvert -max_total_time=30 CORPUS_FOLDER
#include "mobiconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    ConvertMobiBuffer(data, size);
    return 0;
}
