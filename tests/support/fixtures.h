// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mobiwriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

// Small books made by the project's own MOBI writer, and the shared real books
// when the folder beside the repository holds them.
namespace Fixtures {

inline QByteArray mobiBytes(const QString &title, const QStringList &paragraphs, bool compress = true,
                            bool english = true)
{
    MobiWriter::Book book;
    book.english = english;
    book.title = title;
    book.author = QStringLiteral("Test Author");
    book.compress = compress;
    QString body;
    for (const QString &p : paragraphs)
        body += QStringLiteral("<p>") + p + QStringLiteral("</p>\n");
    book.html = QStringLiteral("<html><head><guide></guide></head><body>\n") + body +
                QStringLiteral("</body></html>");
    return MobiWriter::build(book);
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A text file's contents, "<missing>" when it cannot be read.
inline QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

inline QString writeMobi(const QString &path, const QStringList &paragraphs)
{
    writeFile(path, mobiBytes(QStringLiteral("Test Book"), paragraphs));
    return path;
}

inline QString sharedBooks()
{
    return QStringLiteral(NARRAVOX_SHARED_BOOKS);
}

inline bool haveSharedBooks()
{
    return QFileInfo(sharedBooks() + QStringLiteral("/SOURCES.md")).exists();
}

} // namespace Fixtures

#define SKIP_WITHOUT_SHARED_BOOKS()                                                                          \
    if (!Fixtures::haveSharedBooks())                                                                        \
    QSKIP("the shared book fixtures (../shared/fixtures/books) are not beside this checkout")
