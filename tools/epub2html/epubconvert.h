// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "convertermain.h"

// Reads an EPUB 2 or EPUB 3 book from an open file (the descriptor is taken
// over): the container, the package's spine in reading order, chapter marks
// from the navigation document or the NCX, the description and the cover. A
// damaged or oversized zip, a DRM-protected book or one without a package is
// refused with the reason; nothing in the zip is ever written to the disk.
converter::Conversion ConvertEpubFile(int fd);
