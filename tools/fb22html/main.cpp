// SPDX-License-Identifier: GPL-3.0-or-later
// fb22html BOOK OUTDIR: the FictionBook 2 converter (.fb2 and .fb2.zip), as
// mobi2html is the MOBI one (the converter contract:
// core/convert/contract/converter.h), in a process of its own.
#include "fb2convert.h"

int main(int argc, char *argv[])
{
    return converter::RunConverter(argc, argv, "fb22html", "FB2", ConvertFb2File);
}
