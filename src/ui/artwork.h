// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>

// The application's own pictures, drawn here so the build needs no binary files:
// the program icon, the hand pointer shipped as HAND-M.CUR and the drag pointer
// shipped as drag.ico.
namespace Artwork {

QImage programIcon(int size);
QIcon programIconSet(); // 32, 48, 128 and 256 pixels

QImage handPointer();
inline constexpr QPoint kHandHotSpot{9, 1};
QImage dragPointer();
inline constexpr QPoint kDragHotSpot{15, 15};

// A Windows .cur (type 2) or .ico (type 1) file holding one 32-bit image.
QByteArray encodeCursorFile(const QImage &image, QPoint hotSpot, bool asCursor);

// Reads a .cur or .ico file of the kind above into a cursor; a null pixmap
// cursor (Qt::ArrowCursor) when the file is missing or unreadable.
bool loadCursorFile(const QString &path, QCursor *cursor);

} // namespace Artwork
