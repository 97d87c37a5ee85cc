// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/artwork.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtEndian>

namespace Artwork {
namespace {

// Appends the value as two bytes, low byte first, which is the byte order the icon and bitmap
// headers use.
void putLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void putLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

// Draws on a 64-by-64 design grid scaled to the requested size, so size 32 halves every
// coordinate. The background is a square inset 2 units with 12-unit corners.
QImage programIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // An open book...
    p.setBrush(Qt::white);
    QPainterPath left;
    left.moveTo(10, 20);
    left.cubicTo(18, 16, 26, 17, 31, 21);
    left.lineTo(31, 48);
    left.cubicTo(26, 44, 18, 44, 10, 47);
    left.closeSubpath();
    p.drawPath(left);
    // The right page is the left path mirrored about x = 32. After the flip, the translation by 64
    // maps x = 10 to 54.
    p.drawPath(QTransform().translate(64, 0).scale(-1, 1).map(left));
    // ...with sound rising from it.
    QPen wave(QColor(0xff, 0xc8, 0x3d), 3.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    // Three arcs centred at (32, 14) with radii 5, 10 and 15. Qt measures these angles in
    // sixteenths of a degree, so each arc starts at 35 degrees and spans 110, which centres it on
    // straight up.
    for (int i = 0; i < 3; ++i) {
        const double r = 5 + i * 5;
        p.drawArc(QRectF(32 - r, 14 - r, 2 * r, 2 * r), 35 * 16, 110 * 16);
    }
    return image;
}

QIcon programIconSet()
{
    QIcon icon;
    for (int size : {32, 48, 128, 256})
        icon.addPixmap(QPixmap::fromImage(programIcon(size)));
    return icon;
}

QImage handPointer()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    QPainterPath hand;
    hand.moveTo(7.5, 14);
    hand.lineTo(7.5, 3);
    hand.cubicTo(7.5, 0.5, 11.5, 0.5, 11.5, 3);
    hand.lineTo(11.5, 12);
    hand.cubicTo(11.5, 10, 15.5, 10, 15.5, 12.5);
    hand.cubicTo(15.5, 10.5, 19.5, 10.5, 19.5, 13);
    hand.cubicTo(19.5, 11.5, 23.5, 11.5, 23.5, 14);
    hand.lineTo(23.5, 22);
    hand.cubicTo(23.5, 26, 21, 29, 17, 29);
    hand.lineTo(13, 29);
    hand.cubicTo(10, 29, 9, 27, 7, 24);
    hand.lineTo(3.5, 18.5);
    hand.cubicTo(2.5, 16.5, 5.5, 14.5, 7.5, 17);
    hand.closeSubpath();
    p.drawPath(hand);
    return image;
}

QImage dragPointer()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    QPolygonF up({{16, 2}, {24, 11}, {19, 11}, {19, 14}, {13, 14}, {13, 11}, {8, 11}});
    p.drawPolygon(up);
    // The lower arrow is the upper one flipped about y = 16, so the tip at y = 2 lands at y = 30.
    p.drawPolygon(QTransform().translate(0, 32).scale(1, -1).map(up));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 14.5, 14, 3));
    return image;
}

// Builds a file with one image: a 6-byte header, one 16-byte directory entry, then a DIB with a
// 40-byte header. The DIB therefore starts at offset 22.
QByteArray encodeCursorFile(const QImage &source, QPoint hotSpot, bool asCursor)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Each mask row is padded to a whole number of 32-bit words. A width of 32 gives 4 bytes per
    // row and a width of 33 gives 8.
    const int maskStride = ((w + 31) / 32) * 4;

    QByteArray dib;
    putLe32(dib, 40);
    putLe32(dib, quint32(w));
    // The height field counts the colour rows and the mask rows together, so a 32-pixel image
    // records 64.
    putLe32(dib, quint32(h * 2)); // colour rows plus mask rows
    putLe16(dib, 1);
    putLe16(dib, 32);
    putLe32(dib, 0);
    // The image size is the colour bytes plus the mask bytes. For 32 by 32 that is 4096 + 128 =
    // 4224.
    putLe32(dib, quint32(w * h * 4 + maskStride * h));
    for (int i = 0; i < 4; ++i)
        putLe32(dib, 0);
    // DIB rows run bottom-up, so the last scan line is written first, for the colours and again
    // for the mask.
    for (int y = h - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            putLe32(dib, row[x]); // ARGB32 in memory is BGRA, as the DIB wants
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray mask(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            // A set mask bit marks a fully transparent pixel. Bits fill each byte from the most
            // significant end, so x = 9 sets 0x40 in byte 1.
            if (qAlpha(image.pixel(x, y)) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        }
        dib += mask;
    }

    QByteArray file;
    putLe16(file, 0);
    putLe16(file, asCursor ? 2 : 1);
    putLe16(file, 1);
    // One byte holds at most 255, so the directory entry stores 0 for 256 pixels and above.
    file.append(char(w >= 256 ? 0 : w));
    file.append(char(h >= 256 ? 0 : h));
    file.append('\0');
    file.append('\0');
    // For a cursor these two fields hold the hot spot. For an icon they hold the colour planes (1)
    // and the bits per pixel (32).
    putLe16(file, asCursor ? quint16(hotSpot.x()) : 1);
    putLe16(file, asCursor ? quint16(hotSpot.y()) : 32);
    putLe32(file, quint32(dib.size()));
    putLe32(file, 22);
    return file + dib;
}

bool loadCursorFile(const QString &path, QCursor *cursor)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QImage image;
    // Tries the ICO decoder first, then lets Qt detect the format from the bytes.
    if (!image.loadFromData(bytes, "ICO") && !image.loadFromData(bytes))
        return false;
    QPoint hotSpot(-1, -1);
    // Only a type-2 (cursor) header supplies a hot spot, read from offsets 10 and 12 of the first
    // entry. Otherwise (-1, -1) makes QCursor put the hot spot at the image centre.
    if (bytes.size() >= 14 && qFromLittleEndian<quint16>(bytes.constData() + 2) == 2) {
        hotSpot = QPoint(qFromLittleEndian<quint16>(bytes.constData() + 10),
                         qFromLittleEndian<quint16>(bytes.constData() + 12));
    }
    *cursor = QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
    return true;
}

} // namespace Artwork
