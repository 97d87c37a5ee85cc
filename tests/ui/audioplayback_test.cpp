// SPDX-License-Identifier: GPL-3.0-or-later
// Test Speed's sample is heard whole: played into a PulseAudio null sink of a
// server of the test's own, recorded from its monitor and measured.
#include "ui/audioplayback.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

namespace {

constexpr int kRate = 22050;

// A 440 Hz tone of the given length, loud enough to stand out from silence.
QByteArray tone(double seconds)
{
    QByteArray samples;
    const int count = int(seconds * kRate);
    samples.resize(count * 2);
    for (int i = 0; i < count; ++i)
        qToLittleEndian(qint16(12000 * std::sin(2 * M_PI * 440 * i / kRate)), samples.data() + 2 * i);
    return samples;
}

// Seconds of the recording that hold sound: from the first loud sample to the last.
double heardSeconds(const QByteArray &recorded)
{
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i + 1 < recorded.size(); i += 2) {
        if (std::abs(qFromLittleEndian<qint16>(recorded.constData() + i)) > 2000) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return first < 0 ? 0 : double(last - first) / 2 / kRate;
}

} // namespace

class AudioPlaybackTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    bool m_serverUp = false;

    bool pactl(const QStringList &arguments)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), arguments);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            QSKIP("PulseAudio (Debian pulseaudio and pulseaudio-utils) is not installed");
        // A server of the test's own, whatever the machine has: nothing of the
        // user's sound is touched, and no sound card is needed.
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                        QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=narravox_test")});
        QVERIFY(m_server.waitForStarted(5000));
        qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
        QElapsedTimer clock;
        clock.start();
        while (!pactl({QStringLiteral("info")}) && clock.elapsed() < 10000)
            QTest::qWait(100);
        QVERIFY2(pactl({QStringLiteral("set-default-sink"), QStringLiteral("narravox_test")}),
                 "the test's PulseAudio server did not start");
        m_serverUp = true;
    }

    void cleanupTestCase()
    {
        if (m_serverUp) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    // The server's latency decides how much of the sample is still in its
    // buffer when the last byte has been handed over; at none of them is the
    // end cut off.
    void theWholeSampleIsHeard_data()
    {
        QTest::addColumn<QByteArray>("latencyMs"); // empty: the server's default
        QTest::newRow("the default latency") << QByteArray();
        QTest::newRow("20 ms") << QByteArray("20");
        QTest::newRow("100 ms") << QByteArray("100");
        QTest::newRow("400 ms") << QByteArray("400");
    }
    void theWholeSampleIsHeard()
    {
        QFETCH(QByteArray, latencyMs);
        if (latencyMs.isEmpty())
            qunsetenv("PULSE_LATENCY_MSEC");
        else
            qputenv("PULSE_LATENCY_MSEC", latencyMs);
        QProcess recorder;
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=narravox_test.monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        QVERIFY(recorder.waitForStarted(5000));
        QTest::qWait(300); // recording before the sample starts
        const double length = 0.71;
        const Result<void> played = PlaySamples(tone(length), kRate);
        QVERIFY2(played.ok(), qPrintable(played.reason()));
        // Whatever was not heard by now was thrown away when the output stopped;
        // waiting on lets the recording catch up with what was.
        QTest::qWait(300);
        recorder.terminate();
        QVERIFY(recorder.waitForFinished(5000));
        const double heard = heardSeconds(recorder.readAllStandardOutput());
        QVERIFY2(heard > length - 0.03,
                 qPrintable(QStringLiteral("heard %1 s of %2 s").arg(heard).arg(length)));
    }
};

QTEST_MAIN(AudioPlaybackTest)
#include "audioplayback_test.moc"
