// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/audio/speechsegments.h"
#include "core/convert/contract/outputformat.h"

#include <QList>

// Every output format, one line each in outputformats.cpp.
const QList<const OutputFormat *> &OutputFormats();

// The format books are made in.
const OutputFormat &BookOutputFormat();

// How a book's segments are encoded at a bit rate (kbps); at 0 they hold the
// samples themselves, raw, cut without joints (speech played, not saved).
SegmentEncoding BookSegmentEncoding(int bitRate);
