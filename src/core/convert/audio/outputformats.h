// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/contract/outputformat.h"

#include <QList>

// Every output format, one line each in outputformats.cpp.
const QList<const OutputFormat *> &OutputFormats();

// The format books are made in.
const OutputFormat &BookOutputFormat();
