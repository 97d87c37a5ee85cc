// SPDX-License-Identifier: GPL-3.0-or-later
// epub2html BOOK OUTDIR: the EPUB book converter, as mobi2html is the MOBI one
// (the converter contract: core/convert/contract/converter.h). It runs as its
// own process so that a malformed book can never bring down the window.
#include "epubconvert.h"

int main(int argc, char *argv[])
{
    return converter::RunConverter(argc, argv, "epub2html", "EPUB", ConvertEpubFile);
}
