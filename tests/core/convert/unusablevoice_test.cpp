// A voice that disappears after the list was filled cannot be used: the user is
// told to pick another one and the call returns. Runs in its own program because
// the speech engine reads its data folder once per process.
#include "core/convert/savetowav.h"
#include "core/convert/speechengine.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Each test uses the temporary folder to hold a private copy of the espeak-ng data, so a voice
// file can be deleted without touching the installed one; the copy lives as long as the test
// object.
class UnusableVoiceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Takes the data folder from the "Data at:" line of espeak-ng's version output, copies it
    // whole into the temporary folder, and points ESPEAK_DATA_PATH at the copy. A failed step
    // stops the run before any voice is listed.
    void initTestCase()
    {
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("--version")});
        QVERIFY(espeak.waitForFinished());
        const QRegularExpressionMatch data = QRegularExpression(QStringLiteral("Data at: (\\S+)"))
                                                 .match(QString::fromUtf8(espeak.readAllStandardOutput()));
        QVERIFY(data.hasMatch());
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), data.captured(1),
                                          m_dir.filePath(QStringLiteral("espeak-ng-data"))});
        QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
        // The variable names the folder that contains espeak-ng-data, not espeak-ng-data itself.
        qputenv("ESPEAK_DATA_PATH", m_dir.path().toUtf8());
    }

    void aVoiceRemovedAfterListingCannotBeUsed()
    {
        const QList<VoiceInfo> voices = InstalledVoices();
        // The loop keeps the last match, so a repeated identifier yields its highest index, and -1
        // remains when none matches.
        int finnish = -1;
        for (int i = 0; i < voices.size(); ++i)
            finnish = voices[i].identifier == "urj/fi" ? i : finnish;
        QVERIFY(finnish >= 0);
        // Deleting the voice file after the list was read leaves that entry pointing at nothing.
        QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("espeak-ng-data/lang/urj/fi"))));

        RecordingContext context;
        Fixtures::writeFile(m_dir.filePath(QStringLiteral("piece.txt")), "yksi kaksi kolme");
        const QString wav = m_dir.filePath(QStringLiteral("piece.wav"));
        // The first value of the voice settings is the voice's position in the list read above.
        const SpeechResult result =
            SaveToWAV(m_dir.filePath(QStringLiteral("piece.txt")), wav, {finnish, 100, 0}, context);
        // The outcome is only the flag: no WAV is left behind and nothing is reported to the
        // context.
        QVERIFY(result.voiceUnusable);
        QVERIFY(!QFile::exists(wav));
        QVERIFY(context.reports.isEmpty());
        // The message names the voice by its listed name, and "\r\r" puts the advice two lines
        // below.
        QCOMPARE(
            VoiceUnusableMessage(result.reason),
            QStringLiteral(
                "The voice \"%1\" cannot be used.\r\rPlease try selecting another voice from the dropdown.")
                .arg(voices[finnish].name));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(UnusableVoiceTest)
#include "unusablevoice_test.moc"
