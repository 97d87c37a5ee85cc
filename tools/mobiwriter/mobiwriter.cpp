// SPDX-License-Identifier: GPL-3.0-or-later
#include "mobiwriter.h"

#include <QList>
#include <QStringList>
#include <QtEndian>
#include <algorithm>

namespace MobiWriter {
namespace {

constexpr int kRecordSize = 4096;

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void padTo4(QByteArray &out)
{
    while (out.size() % 4)
        out.append('\0');
}

QString escape(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// Splits text into records of at most 4096 bytes without cutting a UTF-8 sequence.
QList<QByteArray> splitRecords(const QByteArray &text)
{
    QList<QByteArray> records;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = std::min(pos + kRecordSize, text.size());
        while (end < text.size() && end > pos && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        records << text.mid(pos, end - pos);
        pos = end;
    }
    return records;
}

QByteArray exthRecord(quint32 type, const QByteArray &data)
{
    QByteArray r;
    put32(r, type);
    put32(r, quint32(8 + data.size()));
    return r + data;
}

} // namespace

QByteArray palmDocCompress(const QByteArray &in)
{
    const auto *s = reinterpret_cast<const unsigned char *>(in.constData());
    const int n = int(in.size());
    QByteArray out;
    out.reserve(n);
    int i = 0;
    while (i < n) {
        // The longest earlier match of 3 to 10 bytes within 2047 bytes back.
        int bestLength = 0;
        int bestDistance = 0;
        if (i + 3 <= n) {
            const int maxLength = std::min(10, n - i);
            for (int d = 1; d <= std::min(i, 2047); ++d) {
                int length = 0;
                while (length < maxLength && s[i - d + length] == s[i + length])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = d;
                    if (length == maxLength)
                        break;
                }
            }
        }
        if (bestLength >= 3) {
            const quint16 pair = quint16(0x8000 | (bestDistance << 3) | (bestLength - 3));
            out.append(char(pair >> 8));
            out.append(char(pair & 0xFF));
            i += bestLength;
        } else if (s[i] == ' ' && i + 1 < n && s[i + 1] >= 0x40 && s[i + 1] <= 0x7F) {
            out.append(char(s[i + 1] ^ 0x80));
            i += 2;
        } else if (s[i] == 0 || (s[i] >= 0x09 && s[i] <= 0x7F)) {
            out.append(char(s[i]));
            ++i;
        } else {
            // Bytes 1 to 8 and above 127 travel behind a count byte.
            int count = 0;
            while (count < 8 && i + count < n &&
                   (s[i + count] >= 0x80 || (s[i + count] >= 1 && s[i + count] <= 8)))
                ++count;
            out.append(char(count));
            out.append(in.mid(i, count));
            i += count;
        }
    }
    return out;
}

QByteArray build(const Book &book)
{
    const QByteArray text = book.html.toUtf8();
    const QList<QByteArray> plain = splitRecords(text);
    QList<QByteArray> records;
    for (const QByteArray &record : plain)
        records << (book.compress ? palmDocCompress(record) : record);
    const quint32 textRecords = quint32(records.size());

    const QByteArray title = book.title.toUtf8();
    QByteArray exth;
    QList<QByteArray> exthRecords = {exthRecord(100, book.author.toUtf8()), exthRecord(503, title)};
    if (!book.cover.isEmpty()) {
        QByteArray offset; // the cover is the first resource record
        put32(offset, 0);
        exthRecords << exthRecord(201, offset);
    }
    for (const auto &[type, value] : book.exth)
        exthRecords << exthRecord(type, value);
    qsizetype exthLength = 12;
    for (const QByteArray &r : exthRecords)
        exthLength += r.size();
    const qsizetype exthPadding = (4 - exthLength % 4) % 4;
    exth += "EXTH";
    put32(exth, quint32(exthLength + exthPadding));
    put32(exth, quint32(exthRecords.size()));
    for (const QByteArray &r : exthRecords)
        exth += r;
    exth.append(QByteArray(exthPadding, '\0'));

    constexpr quint32 kMobiHeaderLength = 232;
    QByteArray record0;
    put16(record0, book.compress ? 2 : 1);
    put16(record0, 0);
    put32(record0, quint32(text.size()));
    put16(record0, quint16(textRecords));
    put16(record0, kRecordSize);
    put16(record0, 0); // no encryption
    put16(record0, 0);
    record0 += "MOBI";
    put32(record0, kMobiHeaderLength);
    put32(record0, 2);     // a book
    put32(record0, 65001); // UTF-8
    put32(record0, 0x4E415252);
    put32(record0, 6);
    for (int i = 0; i < 10; ++i)
        put32(record0, 0xFFFFFFFF); // no indexes
    put32(record0, textRecords + 1);
    put32(record0, quint32(16 + kMobiHeaderLength + exth.size())); // full name offset
    put32(record0, quint32(title.size()));
    put32(record0, book.english ? 9 : 0); // the locale: English, or none
    put32(record0, 0);
    put32(record0, 0);
    put32(record0, 6);
    put32(record0, textRecords + 1); // first resource record: the cover, when there is one
    for (int i = 0; i < 4; ++i)
        put32(record0, 0); // no HUFF/CDIC
    put32(record0, 0x50);  // EXTH present
    record0.append(QByteArray(32, '\0'));
    put32(record0, 0xFFFFFFFF);
    put32(record0, 0xFFFFFFFF); // no DRM
    put32(record0, 0);
    put32(record0, 0);
    put32(record0, 0);
    record0.append(QByteArray(8, '\0'));
    put16(record0, 1);
    put16(record0, quint16(textRecords));
    put32(record0, 1);
    put32(record0, 0xFFFFFFFF); // no FCIS
    put32(record0, 1);
    put32(record0, 0xFFFFFFFF); // no FLIS
    put32(record0, 1);
    record0.append(QByteArray(8, '\0'));
    put32(record0, 0xFFFFFFFF);
    put32(record0, 0);
    put32(record0, 0xFFFFFFFF);
    put32(record0, 0xFFFFFFFF);
    put32(record0, 0); // no trailing entries in the text records
    put32(record0, 0xFFFFFFFF);
    record0 += exth;
    record0 += title;
    record0.append(QByteArray(2, '\0'));
    padTo4(record0);

    records.prepend(record0);
    if (!book.cover.isEmpty())
        records.append(book.cover);
    records.append(QByteArray("\xE9\x8E\x0D\x0A", 4)); // end of file

    QByteArray file;
    QByteArray name = book.title.toLatin1().left(31);
    name.replace(' ', '_');
    file += name;
    file.append(QByteArray(32 - name.size(), '\0'));
    put16(file, 0);
    put16(file, 0);
    constexpr quint32 kFixedDate = 0xE0A1B2C3; // seconds since 1904; fixed for reproducible builds
    put32(file, kFixedDate);
    put32(file, kFixedDate);
    put32(file, 0);
    put32(file, 0);
    put32(file, 0);
    put32(file, 0);
    file += "BOOKMOBI";
    put32(file, quint32(records.size() * 2 - 1));
    put32(file, 0);
    put16(file, quint16(records.size()));
    quint32 offset = quint32(78 + records.size() * 8 + 2);
    for (int i = 0; i < records.size(); ++i) {
        put32(file, offset);
        put32(file, quint32(i * 2) & 0x00FFFFFF);
        offset += quint32(records[i].size());
    }
    file.append(QByteArray(2, '\0'));
    for (const QByteArray &record : records)
        file += record;
    return file;
}

Book fromSampleText(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    Book book;
    book.title = lines.value(0);
    book.author = lines.value(1);
    QString body = QStringLiteral("<h1>") + escape(book.title) + QStringLiteral("</h1>\n<p>") +
                   escape(book.author) + QStringLiteral("</p>\n");
    QString paragraph;
    auto flush = [&] {
        if (!paragraph.isEmpty())
            body += QStringLiteral("<p>") + escape(paragraph) + QStringLiteral("</p>\n");
        paragraph.clear();
    };
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QStringLiteral("# "))) {
            flush();
            body +=
                QStringLiteral("<mbp:pagebreak/>\n<h2>") + escape(line.mid(2)) + QStringLiteral("</h2>\n");
        } else if (line.isEmpty()) {
            flush();
        } else {
            paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + line;
        }
    }
    flush();
    book.html = QStringLiteral("<html><head><guide></guide></head><body>\n") + body +
                QStringLiteral("</body></html>");
    return book;
}

} // namespace MobiWriter
