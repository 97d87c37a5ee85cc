#pragma once

#include "prompt.h"

#include <QString>

// The private per-user folder that stands for TEMP: every intermediate file of the
// application lives here, never under a fixed name in a folder other users share.
// "narravox-<uid>" under $TEMP, else $TMPDIR, else /tmp, mode 0700. When that
// name is a link, belongs to someone else or is open to others, a fresh folder
// made by mkdtemp is used instead. Returned without a trailing separator.
QString WorkFolder();

// Writes, reads back and deletes a small file in the work folder; on failure shows
// the TEMP message (naming the folder) and returns false.
bool TempFolderCheck(Prompt &prompt, const QString &title);
