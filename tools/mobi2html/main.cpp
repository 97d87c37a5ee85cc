// SPDX-License-Identifier: GPL-3.0-or-later
// mobi2html BOOK OUTDIR: writes OUTDIR/<book name without its last extension>.html.
// On failure it writes no HTML, exits non-zero and says why in one line on
// standard error. It runs as its own process so that a malformed book can never
// bring down the window.
#include "convertermain.h"
#include "mobiconvert.h"

int main(int argc, char *argv[])
{
    return converter::RunConverter(argc, argv, "mobi2html", "MOBI", [](int fd) {
        converter::Conversion conversion;
        std::FILE *input = fdopen(fd, "rb");
        if (!input) {
            close(fd);
            conversion.reason = "the book cannot be read: " + std::string(std::strerror(errno));
            return conversion;
        }
        const MobiConversion result = ConvertMobiFile(input);
        std::fclose(input);
        conversion.ok = result.ok;
        conversion.reason = result.reason;
        conversion.html = result.html;
        conversion.metadata = result.metadata;
        conversion.cover = result.cover;
        return conversion;
    });
}
