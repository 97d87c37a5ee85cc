// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "convertermain.h"

// Reads a FictionBook 2 book, plain (.fb2) or zipped (.fb2.zip), from an open
// file (the descriptor is taken over): its description (title, author,
// language, date, publisher, cover) and its bodies, each section with a title a
// chapter, the notes body spoken where it stands. The XML is read with no
// network and no entity beyond the standard ones; a zip is bounded as an EPUB's
// is.
converter::Conversion ConvertFb2File(int fd);
