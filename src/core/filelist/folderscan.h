// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/errorreport.h"
#include "core/base/pump.h"
#include "core/base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Turns a folder into the files of its whole tree. Runs on the caller's thread and
// pumps at every folder.

// Extends the list (folders ending in "/") with every subfolder, level by level.
// Folders whose listing is refused are dropped; dot-folders below the given ones
// are neither expanded nor listed; a folder reached twice (through a link) is
// visited once.
void GetSubDirectories2016(QStringList &folderList, bool recurse, const Pump &pump = {});

// Names of the files in one folder matching a wildcard pattern (case-insensitive,
// "*.*" meaning every file), in directory order. Empty for a missing folder;
// fails when the listing is refused.
Result<QStringList> ListFilesInFolder(const QString &folder, const QString &pattern);

// True for a name the scan refuses: control characters (below 32, 127 to 159), "?",
// or bytes that are not valid UTF-8.
bool HasUnsafeNameChars(const QByteArray &name);

// Appends every accepted file of the folder tree through append. A folder whose
// files cannot be listed is reported through trap and the scan goes on.
void AddFilesFromFolderTree(const QString &folder, const QString &pattern,
                            const std::function<void(const QString &)> &append, ErrorTrap &trap,
                            const Pump &pump = {});
