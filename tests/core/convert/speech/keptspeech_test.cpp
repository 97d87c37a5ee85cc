// SPDX-License-Identifier: GPL-3.0-or-later
// The speech a run keeps for the next run of the same book: whole stretches
// only, one run at a time, and bounded in age and size.
#include "core/convert/speech/keptspeech.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <utime.h>

class KeptSpeechTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString kept() const { return m_dir.filePath(QStringLiteral("kept")); }

    // A stretch of two segments, as a speech process would have made them.
    void keepTwoSegments(KeptSpeech &store, int index, const QByteArray &hash)
    {
        for (int i = 0; i < 2; ++i) {
            const QString segment = m_dir.filePath(QStringLiteral("run/s%1-%2.mp3").arg(index).arg(i));
            Fixtures::writeFile(segment, QByteArray(1000 + i, char('a' + i)));
            store.keepSegment(index, segment, 22050 + i);
            QFile::remove(segment); // the run joins and removes it
        }
        store.keepStretch(
            index, hash,
            {{}, {}, 2.5, {{QStringLiteral("One"), 0.25}}, {{0.25, 1.5, QStringLiteral("Hi.")}}, 3});
    }

    static void age(const QString &path, int days)
    {
        const time_t when = time(nullptr) - time_t(days) * 86400;
        const utimbuf times{when, when};
        QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
    }

private slots:
    void aStretchComesBackOnlyWholeAndForItsText()
    {
        {
            const std::unique_ptr<KeptSpeech> store = KeptSpeech::open(kept(), "book1");
            QVERIFY(store);
            keepTwoSegments(*store, 0, "text0");
            keepTwoSegments(*store, 1, "text1");
            keepTwoSegments(*store, 3, "text3");
            // A stretch whose speech process was killed before it finished.
            const QString segment = m_dir.filePath(QStringLiteral("run/s2.mp3"));
            Fixtures::writeFile(segment, "half");
            store->keepSegment(2, segment, 5);
        }
        const std::unique_ptr<KeptSpeech> store = KeptSpeech::open(kept(), "book1");
        QVERIFY(store);
        const std::optional<KeptStretch> first = store->stretch(0, "text0");
        QVERIFY(first);
        QCOMPARE(first->segments.size(), 2);
        QFile segment(first->segments[1]);
        QVERIFY(segment.open(QIODevice::ReadOnly));
        QCOMPARE(segment.readAll(), QByteArray(1001, 'b'));
        QCOMPARE(first->samples, (QList<qint64>{22050, 22051}));
        QCOMPARE(first->seconds, 2.5);
        QCOMPARE(first->chapters, (QList<QPair<QString, double>>{{QStringLiteral("One"), 0.25}}));
        QCOMPARE(first->lines, (QList<TimedLine>{{0.25, 1.5, QStringLiteral("Hi.")}}));
        QCOMPARE(first->unvoiced, 3);
        QVERIFY(!store->stretch(2, "text2"));
        // A record whose times were changed, still good JSON over untouched
        // segments, would give a book of the right length but other marks.
        QFile record(store->path() + QStringLiteral("/00003/record.json"));
        QVERIFY(record.open(QIODevice::ReadWrite));
        QByteArray bytes = record.readAll();
        QVERIFY(bytes.contains("\"seconds\":2.5"));
        bytes.replace("\"seconds\":2.5", "\"seconds\":2.75");
        QVERIFY(record.seek(0) && record.write(bytes) == bytes.size());
        record.close();
        QVERIFY(!store->stretch(3, "text3"));
        QVERIFY(!QFileInfo::exists(store->path() + QStringLiteral("/00002.part")));
        // Another text at the same place: not taken, and what was kept of it goes.
        QVERIFY(!store->stretch(1, "other"));
        QVERIFY(!store->stretch(1, "text1"));
        // A kept segment changed since is no stretch.
        QFile changed(first->segments[0]);
        QVERIFY(changed.open(QIODevice::ReadWrite));
        changed.write("x");
        changed.close();
        QVERIFY(!store->stretch(0, "text0"));
        store->remove();
        QVERIFY(!QFileInfo::exists(kept() + QStringLiteral("/book1")));
    }

    void oneRunAtATimeUsesABooksKeptSpeech()
    {
        std::unique_ptr<KeptSpeech> first = KeptSpeech::open(kept(), "book2");
        QVERIFY(first);
        QVERIFY(!KeptSpeech::open(kept(), "book2"));
        QVERIFY(KeptSpeech::open(kept(), "book3"));
        first.reset();
        QVERIFY(KeptSpeech::open(kept(), "book2"));
    }

    // What no run has used for the bound's days goes; then the least recently
    // used until all fits; what a run uses stays, however old.
    void oldAndExcessKeptSpeechGoes()
    {
        const QString folder = m_dir.filePath(QStringLiteral("bounded"));
        const KeptSpeech::Bounds bounds{5000, 30};
        for (const char *book : {"old", "older-in-use", "large-a", "large-b"}) {
            std::unique_ptr<KeptSpeech> store = KeptSpeech::open(folder, book);
            QVERIFY(store);
            keepTwoSegments(*store, 0, "text");
        }
        age(folder + QStringLiteral("/old"), 31);
        age(folder + QStringLiteral("/older-in-use"), 60);
        age(folder + QStringLiteral("/large-a"), 2);
        age(folder + QStringLiteral("/large-b"), 1);
        const std::unique_ptr<KeptSpeech> inUse = KeptSpeech::open(folder, "older-in-use", bounds);
        QVERIFY(inUse);
        age(folder + QStringLiteral("/older-in-use"), 60);
        const std::unique_ptr<KeptSpeech> store = KeptSpeech::open(folder, "new", bounds);
        QVERIFY(store);
        QCOMPARE(
            QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("large-b"), QStringLiteral("new"), QStringLiteral("older-in-use")}));
    }
};

QTEST_GUILESS_MAIN(KeptSpeechTest)
#include "keptspeech_test.moc"
