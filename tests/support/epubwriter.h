// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test books in EPUB: a zip of named files written with libzip, and the usual
// parts of an EPUB 2 or EPUB 3 book to fill it with.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <zip.h>

namespace Epub {

using Files = QList<QPair<QString, QByteArray>>; // name in the zip, bytes; in order

// Writes the files as a zip (the first stored, as EPUB wants "mimetype"); true
// when it was written.
inline bool write(const QString &path, const Files &files)
{
    int error = 0;
    zip_t *zip = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    QList<QByteArray> kept = {}; // libzip reads the buffers when the zip is closed
    for (const auto &[name, bytes] : files) {
        kept << bytes;
        zip_source_t *source =
            zip_source_buffer(zip, kept.last().constData(), zip_uint64_t(kept.last().size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
                   : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        if (name == QLatin1String("mimetype"))
            zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(zip) == 0;
}

inline QByteArray container(const QString &opf = QStringLiteral("OEBPS/content.opf"))
{
    return "<?xml version=\"1.0\"?><container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"" +
           opf.toUtf8() + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

inline QByteArray xhtml(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title></head><body>" +
           body + "</body></html>";
}

// A book's usual first files: the mimetype and the container.
inline Files start()
{
    return {{QStringLiteral("mimetype"), "application/epub+zip"},
            {QStringLiteral("META-INF/container.xml"), container()}};
}

} // namespace Epub
