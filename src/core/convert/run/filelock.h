// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A live run holds an flock on its folder's lock file and on its partial files,
// which tells live runs in other PID namespaces (containers) too. True when
// anyone can take the lock of the file at path: it belongs to no run any more.
bool LockIsFree(const QString &path);
