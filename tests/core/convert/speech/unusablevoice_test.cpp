// SPDX-License-Identifier: GPL-3.0-or-later
// Voices whose data goes missing after the list was filled: the user is told,
// and no WAV passes for speech. Runs in its own program because
// the speech engine reads its data folder once per process.
#include "core/convert/speech/savetowav.h"
#include "core/convert/speech/speechengines.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/speaktowav.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Shares one temporary folder across both tests. initTestCase fills it with a private copy of the
// espeak-ng data, and each test deletes one file from that copy and then speaks with the affected
// voice, so the real installation is never touched.
class UnusableVoiceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Runs `espeak-ng --version` only to learn where its data lives, from the "Data at:
        // <path>" line it prints.
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("--version")});
        QVERIFY(espeak.waitForFinished());
        const QRegularExpressionMatch data = QRegularExpression(QStringLiteral("Data at: (\\S+)"))
                                                 .match(QString::fromUtf8(espeak.readAllStandardOutput()));
        QVERIFY(data.hasMatch());
        QProcess copy;
        // Copies the whole data folder so the tests can delete files from the copy instead of the
        // installed one.
        copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), data.captured(1),
                                          m_dir.filePath(QStringLiteral("espeak-ng-data"))});
        QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
        // Points the engine at the temporary folder, which holds the copied espeak-ng-data folder.
        // This must be set before any voice is listed or spoken, because the engine reads the path
        // only once.
        qputenv("ESPEAK_DATA_PATH", m_dir.path().toUtf8());
    }

    void aVoiceRemovedAfterListingCannotBeUsed()
    {
        // Lists the voices while the data is still whole, so the list still offers the Finnish
        // voice after its file is gone.
        const QList<VoiceInfo> voices = InstalledVoices().value();
        const int finnish = FindVoice(voices, QStringLiteral("urj/fi"));
        QVERIFY(finnish >= 0);
        // Deleting the language file after listing leaves a voice that the list shows but the
        // engine cannot load.
        QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("espeak-ng-data/lang/urj/fi"))));

        RecordingContext context;
        Fixtures::writeFile(m_dir.filePath(QStringLiteral("piece.txt")), "yksi kaksi kolme");
        const QString wav = m_dir.filePath(QStringLiteral("piece.wav"));
        const Result<SpokenPiece> result = SpeakToWav(m_dir.filePath(QStringLiteral("piece.txt")), wav,
                                                      {"urj/fi", voices[finnish].name, 100, 0}, context);
        QCOMPARE(result.kind(), FailureKind::VoiceUnusable);
        // Neither a partial WAV nor an error report may be left behind: the failure reaches the
        // caller only through the result.
        QVERIFY(!QFile::exists(wav));
        QVERIFY(context.reports.isEmpty());
        // The user's message repeats the listed voice name and separates its two sentences with a
        // pair of carriage returns.
        QCOMPARE(
            VoiceUnusableMessage(result.reason()),
            QStringLiteral(
                "The voice \"%1\" cannot be used.\r\rPlease try selecting another voice from the dropdown.")
                .arg(voices[finnish].name));
    }

    // Without its dictionary eSpeak NG reports success and says next to nothing: a
    // piece that is far too short for its words fails, naming the voice.
    void aVoiceWithoutItsDictionaryFailsThePiece()
    {
        const QList<VoiceInfo> voices = InstalledVoices().value();
        const int english = FindVoice(voices, QStringLiteral("gmw/en"));
        QVERIFY(english >= 0);
        // Only the English dictionary is deleted; the voice's language file stays, so the voice
        // still loads but says almost nothing.
        QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("espeak-ng-data/en_dict"))));
        RecordingContext context;
        const QString text = m_dir.filePath(QStringLiteral("english.txt"));
        Fixtures::writeFile(text,
                            "this is a page of english words that should take some seconds to say aloud");
        const QString wav = m_dir.filePath(QStringLiteral("english.wav"));
        const Result<SpokenPiece> result =
            SpeakToWav(text, wav, {"gmw/en", voices[english].name, 100, 0}, context);
        QVERIFY2(
            result.reason().startsWith(QStringLiteral("the voice \"%1\" made ").arg(voices[english].name)),
            qPrintable(result.reason()));
        // The text has 15 words (this, is, a, page … aloud), and the reason must give that count.
        QVERIFY(result.reason().contains(QStringLiteral("15 words")));
        QVERIFY(!QFile::exists(wav));
    }
};

QTEST_GUILESS_MAIN(UnusableVoiceTest)
#include "unusablevoice_test.moc"
