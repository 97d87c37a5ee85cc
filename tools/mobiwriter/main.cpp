// SPDX-License-Identifier: GPL-3.0-or-later
// narravox-mobiwriter [--uncompressed] [--no-language] [--truncate BYTES] TEXT BOOK
// Turns a text in the sample format into a MOBI book.
#include "mobiwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool compress = true;
    bool english = true;
    qint64 truncate = -1;
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString option = args.takeFirst();
        if (option == QStringLiteral("--uncompressed"))
            compress = false;
        else if (option == QStringLiteral("--no-language"))
            english = false;
        else if (option == QStringLiteral("--truncate") && !args.isEmpty())
            truncate = args.takeFirst().toLongLong();
        else
            args.clear();
    }
    if (args.size() != 2) {
        std::fprintf(
            stderr,
            "usage: narravox-mobiwriter [--uncompressed] [--no-language] [--truncate BYTES] TEXT BOOK\n");
        return 2;
    }
    QFile input(args[0]);
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[0]));
        return 1;
    }
    MobiWriter::Book book = MobiWriter::fromSampleText(QString::fromUtf8(input.readAll()));
    book.compress = compress;
    book.english = english;
    QByteArray bytes = MobiWriter::build(book);
    if (truncate >= 0)
        bytes.truncate(truncate);
    QFile output(args[1]);
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
