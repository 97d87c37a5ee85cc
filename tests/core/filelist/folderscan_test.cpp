// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/settingsstore.h"
#include "core/filelist/folderscan.h"
#include "core/filelist/samplefiles.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// init clears the recorded errors and the settings before every test, so the slots share only the
// environment's root folder.
class FolderScanTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    // Collects what the ErrorTrap in scan passes on; several tests expect it to stay empty.
    RecordingContext m_errors;

    // The static counter gives each call a fresh treeN folder under the root, so trees from
    // earlier tests never mix. Every file holds "x".
    QString makeTree(const QStringList &files)
    {
        static int counter = 0;
        const QString root = m_env.root() + QStringLiteral("/tree%1").arg(++counter);
        for (const QString &f : files)
            Fixtures::writeFile(root + QLatin1Char('/') + f, "x");
        return root;
    }

    // Returns the added paths relative to root: mid(root.size() + 1) drops the root and its
    // separator, so root/sub/fine.mobi becomes sub/fine.mobi.
    QStringList scan(const QString &root, const QString &pattern)
    {
        ErrorTrap trap(m_errors, QStringLiteral("in test "));
        QStringList added;
        AddFilesFromFolderTree(
            root, pattern, [&](const QString &p) { added << p.mid(root.size() + 1); }, trap);
        return added;
    }

private slots:
    void init()
    {
        m_errors = RecordingContext();
        m_env.clearSettings();
    }

    // The folders are the root plus a, a/b, a/b/c, z and z/b2, six in all. Depth counts the
    // slashes after the root, and a depth that never falls means every level is listed before the
    // next. The file scan follows that order, with top.mobi first and a/b/c/deep.mobi last.
    void foldersComeLevelByLevel()
    {
        const QString root = makeTree({QStringLiteral("a/b/c/deep.mobi"), QStringLiteral("a/mid.mobi"),
                                       QStringLiteral("top.mobi"), QStringLiteral("z/b2/other.mobi")});
        QStringList folders{root + QLatin1Char('/')};
        // The list is extended in place from its single root entry, which keeps its trailing
        // slash.
        GetSubDirectories2016(folders, true);
        QCOMPARE(folders.size(), 6);
        QCOMPARE(folders.first(), root + QLatin1Char('/'));
        auto depth = [&](const QString &f) { return f.mid(root.size()).count(QLatin1Char('/')); };
        for (int i = 1; i < folders.size(); ++i)
            QVERIFY2(depth(folders[i - 1]) <= depth(folders[i]), qPrintable(folders.join(QLatin1Char(' '))));
        const QStringList files = scan(root, QStringLiteral("*.mobi"));
        QCOMPARE(files.first(), QStringLiteral("top.mobi"));
        QCOMPARE(files.last(), QStringLiteral("a/b/c/deep.mobi"));
        QCOMPARE(files.size(), 4);
    }

    // LOUD.MOBI shows that the pattern ignores case. The ~lock and .hidden names, everything below
    // a dot-folder at any depth (.cache, sub/.git), and the folder whose name holds a control
    // character are left out. Even "*.*" brings in only notes.txt besides the books.
    void filtersOfTheScan()
    {
        const QString root =
            makeTree({QStringLiteral("book.mobi"), QStringLiteral("LOUD.MOBI"), QStringLiteral("notes.txt"),
                      QStringLiteral("~lock.mobi"), QStringLiteral(".hidden.mobi"),
                      QStringLiteral(".cache/inside.mobi"), QStringLiteral("sub/.git/objects/x.mobi"),
                      QStringLiteral("sub/fine.mobi"), QStringLiteral("bad\x01name/lost.mobi")});
        QStringList files = scan(root, QStringLiteral("*.mobi"));
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("LOUD.MOBI"), QStringLiteral("book.mobi"),
                                     QStringLiteral("sub/fine.mobi")}));
        // Every format read, in one scan.
        Fixtures::writeFile(root + QStringLiteral("/sub/tale.epub"), "x");
        QStringList books = scan(root, QStringLiteral("*.mobi *.epub"));
        books.sort();
        QCOMPARE(books, (QStringList{QStringLiteral("LOUD.MOBI"), QStringLiteral("book.mobi"),
                                     QStringLiteral("sub/fine.mobi"), QStringLiteral("sub/tale.epub")}));
        QStringList all = scan(root, QStringLiteral("*.*"));
        all.sort();
        QCOMPARE(all, (QStringList{QStringLiteral("LOUD.MOBI"), QStringLiteral("book.mobi"),
                                   QStringLiteral("notes.txt"), QStringLiteral("sub/fine.mobi"),
                                   QStringLiteral("sub/tale.epub")}));
        // The chosen folder itself may be a dot-folder.
        QCOMPARE(scan(root + QStringLiteral("/.cache"), QStringLiteral("*.mobi")),
                 QStringList{QStringLiteral("inside.mobi")});
    }

    // Each row holds a raw byte name and whether HasUnsafeNameChars must flag it. Literals are
    // split where a hex escape is followed by a hex letter, as in "a\x07" "b", because the escape
    // would otherwise swallow that letter.
    void unsafeNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("unsafe");
        QTest::newRow("plain") << QByteArray("Books 2024") << false;
        QTest::newRow("accented letters") << QByteArray("B\xc3\xbc"
                                                        "cher")
                                          << false;
        QTest::newRow("Cyrillic") << QByteArray("\xd0\xba\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8") << false;
        QTest::newRow("question mark") << QByteArray("what?") << true;
        QTest::newRow("control character") << QByteArray("a\x07"
                                                         "b")
                                           << true;
        QTest::newRow("DEL") << QByteArray("a\x7f") << true;
        QTest::newRow("C1 control as UTF-8") << QByteArray("a\xc2\x85") << true;
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << true;
    }
    // Runs once per data row.
    void unsafeNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, unsafe);
        QCOMPARE(HasUnsafeNameChars(name), unsafe);
    }

    // back-to-top leads from a back to the root, and also-a is a second way into a. The scan must
    // still end and report book.mobi only once.
    void aLinkCycleEnds()
    {
        const QString root = makeTree({QStringLiteral("a/book.mobi")});
        QVERIFY(QFile::link(root, root + QStringLiteral("/a/back-to-top")));
        QVERIFY(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/also-a")));
        const QStringList files = scan(root, QStringLiteral("*.mobi"));
        QCOMPARE(files.size(), 1);
    }

    // The closed folder keeps only write permission, so it cannot be listed. Permissions are
    // restored before the comparisons because a failing QCOMPARE returns from the slot at once.
    void unreadableFoldersAreLeftOut()
    {
        if (::getuid() == 0)
            QSKIP("root reads every folder, so a refused listing cannot be made here");
        const QString root = makeTree({QStringLiteral("open/ok.mobi"), QStringLiteral("closed/secret.mobi")});
        QFile::setPermissions(root + QStringLiteral("/closed"), QFileDevice::WriteOwner);
        const QStringList files = scan(root, QStringLiteral("*.mobi"));
        const QStringList fromClosed = scan(root + QStringLiteral("/closed"), QStringLiteral("*.mobi"));
        QFile::setPermissions(root + QStringLiteral("/closed"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(files, QStringList{QStringLiteral("open/ok.mobi")});
        QCOMPARE(fromClosed, QStringList()); // a chosen folder that cannot be listed adds nothing
        // A refused listing is not reported as an error.
        QVERIFY(m_errors.reports.isEmpty());
    }

    // The rows show bytes added to key bytes, with 255 taken off sums above 255. For example, 200
    // + 100 = 300 gives 45, 255 + 255 = 510 gives 255, and a two-byte key over three bytes gives
    // 1+1, 1+2, 1+1.
    void scrambling_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("scrambled");
        QTest::newRow("200 meets 100 wraps to 45")
            << QByteArray("\xc8") << QByteArray("d") << QByteArray("\x2d");
        QTest::newRow("100 meets 100 gives 200") << QByteArray("d") << QByteArray("d") << QByteArray("\xc8");
        QTest::newRow("key reused from its start")
            << QByteArray("\x01\x01\x01") << QByteArray("\x01\x02") << QByteArray("\x02\x03\x02");
        QTest::newRow("255 plus 255 stays in range")
            << QByteArray("\xff") << QByteArray("\xff") << QByteArray("\xff");
    }
    // Both directions are checked, so unscrambling must undo scrambling exactly.
    void scrambling()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, scrambled);
        QCOMPARE(ScrambleBytes(plain, key), scrambled);
        QCOMPARE(UnscrambleBytes(scrambled, key), plain);
    }

    // Text with non-Latin letters, spaces and the | separator must come back unchanged after being
    // saved and read from the settings store.
    void scrambledTextSurvivesTheStore()
    {
        const QString paths =
            QStringLiteral("/opt/narravox/Samples/a b.mobi|/home/\u0436/\u00e9t\u00e9.mobi");
        QVERIFY(
            SettingsStore::SaveSetting(QStringLiteral("Snapshot"), ScrambleText(paths, kScrambleKey)).ok());
        QCOMPARE(UnscrambleText(SettingsStore::GetSetting(QStringLiteral("Snapshot")), kScrambleKey), paths);
    }

    // AddRecordedSamples gets a getter for the current list and an adder. The second load adds
    // nothing because both paths are already listed. After one.mobi is deleted and the list
    // cleared, only two.mobi comes back, so recorded files that no longer exist are skipped.
    void samplesAreRecordedAndLoadedOnce()
    {
        const QString app =
            makeTree({QStringLiteral("Samples/one.mobi"), QStringLiteral("Samples/two.mobi")});
        QVERIFY(BuildSampleSnapshot(app).ok());
        QStringList list;
        auto load = [&] {
            AddRecordedSamples(
                app, [&] { return list; }, [&](const QString &p) { list << p; });
        };
        load();
        QCOMPARE(list.size(), 2);
        QVERIFY(list.contains(app + QStringLiteral("/Samples/one.mobi")));
        load();
        QCOMPARE(list.size(), 2);

        QFile::remove(app + QStringLiteral("/Samples/one.mobi"));
        list.clear();
        load();
        QCOMPARE(list, QStringList{app + QStringLiteral("/Samples/two.mobi")});
    }

    // A settings store that cannot be written keeps no record: the samples are
    // the files of the Samples folder then.
    void samplesWithoutARecordComeFromTheirFolder()
    {
        const QString app = makeTree({QStringLiteral("Samples/only.mobi")});
        // BuildSampleSnapshot is never called and the settings are cleared, so no record exists.
        m_env.clearSettings();
        QStringList list;
        AddRecordedSamples(
            app, [&] { return list; }, [&](const QString &p) { list << p; });
        QCOMPARE(list, QStringList{app + QStringLiteral("/Samples/only.mobi")});
    }

    // A missing app folder still succeeds. The "unset" default would come back only if the key
    // were absent, so the empty string shows an empty record was written.
    void noSamplesGiveAnEmptyRecord()
    {
        QVERIFY(BuildSampleSnapshot(m_env.root() + QStringLiteral("/no-such-app")).ok());
        QCOMPARE(SettingsStore::GetSetting(QStringLiteral("Snapshot"), QStringLiteral("unset")), QString());
    }
};

// Each test class is its own program, with a QCoreApplication and no display.
QTEST_GUILESS_MAIN(FolderScanTest)
#include "folderscan_test.moc"
