// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A small MOBI writer: PalmDB container, PalmDOC-compressed (or uncompressed)
// text records, a MOBI 6 header and EXTH title and author. Used to build the
// sample books and the test books; it writes nothing a reader would need to guess.
namespace MobiWriter {

struct Book
{
    QString title;
    QString author;
    QString html; // the whole document, <html> to </html>
    bool compress = true;
    QByteArray cover;    // image bytes; written as the first resource record, named by EXTH 201
    bool english = true; // the header's locale; false: the book declares no language
    // Further EXTH records (type, value), after the author and title; a value may
    // be empty, as some tools write them.
    QList<QPair<quint32, QByteArray>> exth = {};
};

QByteArray palmDocCompress(const QByteArray &record);
QByteArray build(const Book &book);

// A plain text in the sample format: first line the title, second line the author,
// then paragraphs separated by blank lines; a line starting "# " is a chapter heading.
Book fromSampleText(const QString &text);

} // namespace MobiWriter
