// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the application's pointer and icon files into the given folder.
#include "ui/artwork.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdio>

namespace {
// True only when the file opens and every byte of bytes is written; a short write counts as
// failure, and the file is closed when the QFile goes out of scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

int main(int argc, char *argv[])
{
    // Exit codes: 2 for a wrong argument count, 1 when a file cannot be written, 0 when all three
    // are.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: narravox-artwork FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The && chain stops at the first failure, so files written before it stay in the folder and
    // later ones are not attempted; the icon's format follows from the .png name.
    const bool ok =
        writeFile(folder + QStringLiteral("/HAND-M.CUR"),
                  Artwork::encodeCursorFile(Artwork::handPointer(), Artwork::kHandHotSpot, true)) &&
        writeFile(folder + QStringLiteral("/drag.ico"),
                  Artwork::encodeCursorFile(Artwork::dragPointer(), Artwork::kDragHotSpot, false)) &&
        Artwork::programIcon(256).save(folder + QStringLiteral("/narravox.png"));
    if (!ok) {
        std::fprintf(stderr, "narravox-artwork: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
