// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry for the converter's parse-and-convert step. Build with
//   clang++ -g -O1 -fsanitize=fuzzer,address,undefined -I.. fuzz_mobiconvert.cpp ../mobiconvert.cpp -lmobi
#include "mobiconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    ConvertMobiBuffer(data, size);
    return 0;
}
