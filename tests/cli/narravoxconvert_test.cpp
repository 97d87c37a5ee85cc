// narravox-convert as a black box: exit code, standard output and standard error.
#include "support/audio.h"
#include "support/fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Result
{
    int exitCode;
    QStringList out;
    QString err;
};

} // namespace

class NarravoxConvertTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    Result run(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TEMP"), m_dir.filePath(QStringLiteral("temp")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("temp")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert"), arguments);
        process.waitForFinished(300000);
        return {
            process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QString::fromUtf8(process.readAllStandardError())};
    }
    QString out(const QString &name) const { return m_dir.filePath(QStringLiteral("out/") + name); }

private slots:
    void initTestCase() { QDir().mkpath(m_dir.filePath(QStringLiteral("out"))); }

    void goodBooksAndADamagedOne()
    {
        const QString damaged = m_dir.filePath(QStringLiteral("damaged.mobi"));
        Fixtures::writeFile(damaged,
                            Fixtures::mobiBytes(QStringLiteral("D"), {QStringLiteral("Words.")}).left(100));
        const QString good = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("good book.mobi")),
                                                 {QStringLiteral("A short book.")});
        const Result r =
            run({QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out")),
                 QStringLiteral("--bitrate"), QStringLiteral("64"),
                 QStringLiteral(NARRAVOX_APP_DIR "/Samples/the-winter-market.mobi"), damaged, good});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, (QStringList{out(QStringLiteral("the-winter-market.mp3")),
                                     out(QStringLiteral("good book.mp3"))}));
        QVERIFY(r.err.contains(QStringLiteral("[2/3] damaged.mobi")));
        QVERIFY2(r.err.contains(QStringLiteral("Done.\ndamaged.mobi: the book is damaged")),
                 qPrintable(r.err));
        QVERIFY(Audio::decodedSeconds(out(QStringLiteral("good book.mp3"))) > 0.5);
        QVERIFY(!QFile::exists(
            m_dir.filePath(QStringLiteral("config/Keltaro/Keltaro.ini")))); // options are never stored
    }

    void sharedBooksAsTheWindowDoes()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        const QString shared = Fixtures::sharedBooks() + QLatin1Char('/');
        const Result r = run({QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out")),
                              shared + QStringLiteral("lorem-ipsum-kf8.azw3"),
                              shared + QStringLiteral("libmobi-drm-v2-pid.mobi")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringList{out(QStringLiteral("lorem-ipsum-kf8.mp3"))});
        QVERIFY2(r.err.contains(QStringLiteral("libmobi-drm-v2-pid.mobi: the book is DRM-protected")),
                 qPrintable(r.err));
        QVERIFY(Audio::decodedSeconds(out(QStringLiteral("lorem-ipsum-kf8.mp3"))) > 30);
    }

    void besideTheBookWithChosenVoiceRateAndVolume()
    {
        const QString book = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("beside/b.mobi")),
                                                 {QStringLiteral("One two three.")});
        const Result r = run({QStringLiteral("--beside"), QStringLiteral("--voice"), QStringLiteral("German"),
                              QStringLiteral("--rate"), QStringLiteral("-4"), QStringLiteral("--volume"),
                              QStringLiteral("80"), book});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringList{m_dir.filePath(QStringLiteral("beside/b.mp3"))});
        QVERIFY(r.err.endsWith(QStringLiteral("Done.\n")));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no books") << QStringList{} << "no books given";
        QTest::newRow("rate out of range") << QStringList{"--rate", "11", "x.mobi"} << "--rate";
        QTest::newRow("volume not a number") << QStringList{"--volume", "loud", "x.mobi"} << "--volume";
        QTest::newRow("bit rate not in the list") << QStringList{"--bitrate", "100", "x.mobi"} << "--bitrate";
        QTest::newRow("unknown voice") << QStringList{"--voice", "Vulcan", "x.mobi"} << "no voice";
        QTest::newRow("missing output folder")
            << QStringList{"--output", "/no/such/folder", "x.mobi"} << "does not exist";
        QTest::newRow("both places") << QStringList{"--output", "/tmp", "--beside", "x.mobi"} << "exclude";
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "x.mobi"} << "Unknown option";
    }
    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Result r = run(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    void aFolderThatCannotTakeTheMp3()
    {
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("blocked.mobi")), {QStringLiteral("Words.")});
        QDir().mkpath(out(QStringLiteral("blocked.mp3"))); // a folder where the file must go
        const Result r = run({QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out")), book});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("blocked.mobi: the MP3 file could not be written")),
                 qPrintable(r.err));
    }

    void listsVoicesAndVersion()
    {
        const Result voices = run({QStringLiteral("--list-voices")});
        QCOMPARE(voices.exitCode, 0);
        QVERIFY(voices.out.size() > 10);
        QVERIFY(voices.out.first().startsWith(QStringLiteral("0\t")));
        const Result version = run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.first().startsWith(QStringLiteral("narravox-convert ")));
    }
};

QTEST_GUILESS_MAIN(NarravoxConvertTest)
#include "narravoxconvert_test.moc"
