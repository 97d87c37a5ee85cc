// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/pathutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

// Tests the path helpers on names and on real files in m_dir, which QTemporaryDir removes when the
// test object is destroyed.
class PathUtilsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Joins a name to the temporary folder, so relative names like "src/one.bin" land inside it.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Writes the bytes, replacing any old content; the file is closed when f goes out of scope.
    void writeBytes(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // A failing QVERIFY here returns only from this helper, and the calling slot goes on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void pathParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("stripped");
        // The file name is the part after the last '/', the folder is everything up to and
        // including that '/', and stripping drops the last extension.
        QTest::newRow("full path") << "/a/b.mobi"
                                   << "b.mobi"
                                   << "/a/"
                                   << "/a/b";
        QTest::newRow("bare name") << "b.mobi"
                                   << "b.mobi"
                                   << ""
                                   << "b";
        // A path ending in '/' has an empty file name, is its own folder, and has no extension to
        // drop.
        QTest::newRow("ends in separator") << "/a/b/"
                                           << ""
                                           << "/a/b/"
                                           << "/a/b/";
        // A name that is only a dot and an extension keeps it: ".mobi" is not stripped to nothing.
        QTest::newRow("dot file keeps its name") << ".mobi"
                                                 << ".mobi"
                                                 << ""
                                                 << ".mobi";
        QTest::newRow("no dot") << "README"
                                << "README"
                                << ""
                                << "README";
        // Only the text after the last dot goes: "a.b.c" becomes "a.b".
        QTest::newRow("only the last extension") << "a.b.c"
                                                 << "a.b.c"
                                                 << ""
                                                 << "a.b";
        // StripExtension looks at the whole path, not just the file name: its last dot is in
        // "my.dir", so "/my.dir/book" becomes "/my".
        QTest::newRow("dot in a folder part") << "/my.dir/book"
                                              << "book"
                                              << "/my.dir/"
                                              << "/my";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void pathParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        QFETCH(QString, stripped);
        QCOMPARE(FileNameOfPath(path), fileName);
        QCOMPARE(FolderOfPath(path), folder);
        QCOMPARE(StripExtension(path), stripped);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // A run of two separators inside the path becomes one.
        QTest::newRow("double separator collapses") << "/home//me/book.mp3"
                                                    << "/home/me/book.mp3";
        QTest::newRow("relative double") << "a//b"
                                         << "a/b";
        // A run of three, like a run of four, becomes two rather than one.
        QTest::newRow("run of three becomes two") << "a///b"
                                                  << "a//b";
        QTest::newRow("run of four becomes two") << "a////b"
                                                 << "a//b";
        // At the start any run becomes one, so "//server//share" keeps no double slash.
        QTest::newRow("leading run becomes one") << "//server//share"
                                                 << "/server/share";
        QTest::newRow("leading single stays") << "/tmp"
                                              << "/tmp";
        // A path of separators alone becomes a single '/'.
        QTest::newRow("only separators") << "////"
                                         << "/";
        QTest::newRow("clean path unchanged") << "a/b/c"
                                              << "a/b/c";
    }
    void normalize()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(NormalizeBackslashes(path), expected);
    }

    // FileExistsSafe is true for a file or a folder and false for a missing path or an empty
    // string; FolderExists accepts only folders; FileExistsStrict only files.
    void existence()
    {
        const QString file = path(QStringLiteral("exists.txt"));
        writeBytes(file, "x");
        QVERIFY(FileExistsSafe(file));
        QVERIFY(FileExistsSafe(m_dir.path()));
        QVERIFY(!FileExistsSafe(path(QStringLiteral("missing"))));
        QVERIFY(!FileExistsSafe(QString()));
        QVERIFY(FolderExists(m_dir.path()));
        QVERIFY(!FolderExists(file));
        QVERIFY(FileExistsStrict(file));
        QVERIFY(!FileExistsStrict(m_dir.path()));
        QVERIFY(!FileExistsStrict(path(QStringLiteral("missing"))));
    }

    void readWholeFile()
    {
        // A missing file still reads as a value, the empty string.
        QCOMPARE(ReadWholeFile(path(QStringLiteral("nothing-here"))).value(), QString());
        const QString empty = path(QStringLiteral("empty.txt"));
        writeBytes(empty, QByteArray());
        // A zero-byte file reads as the literal text "empty file", not as an empty string.
        QCOMPARE(ReadWholeFile(empty).value(), QStringLiteral("empty file"));
        const QString word = path(QStringLiteral("word.txt"));
        // The UTF-8 bytes are decoded, and the CR LF is kept as it is.
        writeBytes(word, "caf\xc3\xa9\r\n");
        QCOMPARE(ReadWholeFile(word).value(), QStringLiteral("caf\u00e9\r\n"));
        const QString utf16 = path(QStringLiteral("utf16.txt"));
        // A UTF-16 little-endian file with a byte order mark is decoded, but the mark stays as the
        // first character of the text.
        writeBytes(utf16, QByteArray("\xff\xfeh\0i\0", 6));
        QCOMPARE(ReadWholeFile(utf16).value(), QStringLiteral("\ufeffhi"));
    }

    void writeFiles()
    {
        const QString text = path(QStringLiteral("text.txt"));
        // WriteTextFile ends the text with CR LF, as the read-back shows.
        QVERIFY(WriteTextFile(QStringLiteral("hello"), text).ok());
        QCOMPARE(ReadWholeFile(text).value(), QStringLiteral("hello\r\n"));
        // A write into a missing folder fails, and its reason names the full target path.
        QCOMPARE(WriteTextFile(QStringLiteral("x"), path(QStringLiteral("no/such/folder.txt"))).reason(),
                 QStringLiteral("Path/File access error: ") + path(QStringLiteral("no/such/folder.txt")));
    }

    void deleteFileRobust()
    {
        // Deleting a file that never existed must not fail or stop the test.
        DeleteFileRobust(path(QStringLiteral("never-existed.txt")));
        const QString readOnly = path(QStringLiteral("ro.txt"));
        writeBytes(readOnly, "x");
        // The file is left readable by its owner only; it is still deleted.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
        DeleteFileRobust(readOnly);
        QVERIFY(!QFile::exists(readOnly));
        QDir().mkpath(path(QStringLiteral("wild")));
        for (const char *name : {"wild/a.mp3", "wild/b.mp3", "wild/keep.txt"})
            writeBytes(path(QLatin1String(name)), "x");
        // A wildcard deletes every match in that folder and nothing else: keep.txt stays.
        DeleteFileRobust(path(QStringLiteral("wild/*.mp3")));
        QCOMPARE(QDir(path(QStringLiteral("wild"))).entryList(QDir::Files), QStringList{"keep.txt"});
    }

    void copyFiles()
    {
        QDir().mkpath(path(QStringLiteral("src")));
        QDir().mkpath(path(QStringLiteral("dst")));
        writeBytes(path(QStringLiteral("src/one.bin")), "1");
        writeBytes(path(QStringLiteral("src/two.bin")), "2");
        // The execute bit on the source must carry over to the copy.
        QFile::setPermissions(path(QStringLiteral("src/one.bin")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        CopyFiles(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/copy.bin")));
        QVERIFY(QFileInfo(path(QStringLiteral("dst/copy.bin"))).isExecutable());
        writeBytes(path(QStringLiteral("src/one.bin")), "changed");
        // Copying again over an existing target replaces its content.
        CopyFiles(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/copy.bin")));
        QCOMPARE(ReadWholeFile(path(QStringLiteral("dst/copy.bin"))).value(), QStringLiteral("changed"));

        // With a wildcard source the target's file name is ignored; each match keeps its own name
        // in the target's folder.
        CopyFiles(path(QStringLiteral("src/*.bin")), path(QStringLiteral("dst/ignored-name")));
        QVERIFY(QFile::exists(path(QStringLiteral("dst/two.bin"))));

        // A copy into a missing folder makes nothing.
        CopyFiles(path(QStringLiteral("src/two.bin")), path(QStringLiteral("nowhere/two.bin")));
        QVERIFY(!QFile::exists(path(QStringLiteral("nowhere/two.bin"))));
        // A blank source is ignored; the call only has to return.
        CopyFiles(QStringLiteral("  "), path(QStringLiteral("dst/x")));

        // A copy that fails half-way (here: past the file size limit) keeps the old target.
        writeBytes(path(QStringLiteral("src/big.bin")), QByteArray(64 * 1024, 'b'));
        writeBytes(path(QStringLiteral("dst/big.bin")), "old");
        // The old size limit is kept so it can be restored right after the copy.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // 4096 bytes is well under the 64 KiB source, so the copy fails part of the way through.
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        CopyFiles(path(QStringLiteral("src/big.bin")), path(QStringLiteral("dst/big.bin")));
        ::setrlimit(RLIMIT_FSIZE, &old);
        // The target still holds "old": the failed copy did not overwrite it.
        QCOMPARE(ReadWholeFile(path(QStringLiteral("dst/big.bin"))).value(), QStringLiteral("old"));
        // The failed copy leaves no .copying file in the target folder.
        QVERIFY(QDir(path(QStringLiteral("dst")))
                    .entryList({QStringLiteral("*.copying")}, QDir::Files)
                    .isEmpty());
    }

    void listContainsText()
    {
        // An empty list holds nothing; matching is exact and case-sensitive, so "A" does not match
        // "a".
        QVERIFY(!ListContainsText({}, QStringLiteral("a")));
        QVERIFY(ListContainsText({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("b")));
        QVERIFY(!ListContainsText({QStringLiteral("A")}, QStringLiteral("a")));
    }

    void desktopFolder()
    {
        // The desktop folder is given with a trailing '/'.
        QVERIFY(DesktopFolder().value().endsWith(QLatin1Char('/')));
        // The path for the desktop id is always 512 characters long, and an unknown id gives an
        // empty string.
        QCOMPARE(SpecialFolderPath(kDesktopFolderId).size(), 512);
        QCOMPARE(SpecialFolderPath(-5), QString());
    }
};

QTEST_GUILESS_MAIN(PathUtilsTest)
#include "pathutils_test.moc"
