// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The private per-user folder that stands for TEMP: every intermediate file of the
// application lives here, never under a fixed name in a folder other users share.
// "narravox-<uid>" under $TEMP, else $TMPDIR, else /tmp, mode 0700. When that
// name is a link, belongs to someone else or is open to others, a fresh folder
// made by mkdtemp is used instead; the caller keeps the answer for its whole
// session (every call may make a new fresh folder). Returned without a trailing
// separator.
QString WorkFolder();

// A folder that is no link, belongs to this user and is closed to everyone else.
bool IsPrivateFolder(const QString &path);

// Writes, reads back and deletes a small file in the work folder; false when
// that did not work whole.
bool TempFolderCheck(const QString &workFolder);
// What the user is told when the check fails.
QString TempFolderMessage(const QString &workFolder);

// Call first in main(), before any library starts. When the folder TEMP names
// is one another user controls, Narravox makes nothing there, and neither may
// the libraries it loads (the sound library's client makes a "pulse-..." folder
// in the first of TMPDIR, TMP and TEMP): they are pointed at a folder that is
// safe ($XDG_RUNTIME_DIR, else /tmp). Narravox's own choice of base, and so its
// TEMP check, stay as they were.
void KeepLibrariesOutOfUnsafeTemp();
