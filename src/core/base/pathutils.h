// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFile;

// Stateless path and file helpers shared by every subsystem. Paths are plain text
// with "/" as the separator; "last separator" and "last dot" mean the right-most
// one in the whole text, folder part included.

QString SpecialFolderPath(int folderId);
inline constexpr int kDesktopFolderId = 0;
Result<QString> DesktopFolder();

bool FileExistsSafe(const QString &path);
bool FolderExists(const QString &path);
bool FileExistsStrict(const QString &path);

QString FileNameOfPath(const QString &path);
QString StripExtension(const QString &name);
QString FolderOfPath(const QString &path);
// Collapses doubled separators in one left-to-right pass; a leading run of
// separators becomes one.
QString NormalizeBackslashes(const QString &path);

void DeleteFileRobust(const QString &path);
Result<void> WriteTextFile(const QString &text, const QString &path);
Result<QString> ReadWholeFile(const QString &path);
// Opens a user's file for reading only when it is a regular file: a pipe or a
// device put in its place would otherwise block the reader for ever. Fails with
// the file's name and why.
Result<void> OpenRegularFile(QFile &file, const QString &path);
void CopyFiles(const QString &source, const QString &destination);
bool ListContainsText(const QStringList &entries, const QString &text);
