// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/outputformats.h"

#include "core/convert/audio/mp3format.h"

const QList<const OutputFormat *> &OutputFormats()
{
    static const Mp3Format mp3;
    static const QList<const OutputFormat *> formats = {&mp3};
    return formats;
}

const OutputFormat &BookOutputFormat()
{
    return *OutputFormats().front();
}
