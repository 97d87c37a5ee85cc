// SPDX-License-Identifier: GPL-3.0-or-later
// The audio stages on synthetic sound, no speech engine needed: speech cut into
// segments at pauses, the bound on segments waiting on disk, and the encoder
// pool's MP3 in the order of the speech, with the real lame.
#include "core/base/workfolder.h"
#include "core/convert/audio/encoderpool.h"
#include "core/convert/audio/mp3join.h"
#include "core/convert/audio/outputformats.h"
#include "core/convert/audio/speechsegments.h"
#include "core/convert/audio/wavtomp3.h"
#include "core/jobsettings/jobsettings.h"
#include "support/audio.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <thread>
#include <vector>

// Runs of tone (true) and of silence, in seconds.
using Runs = QList<QPair<double, bool>>;

namespace {

// A WAV of a sine tone, 22,050 Hz, 16-bit mono.
void writeToneWav(const QString &path, double seconds)
{
    const int samples = int(seconds * 22050);
    QByteArray wav(44 + samples * 2, '\0');
    char *p = wav.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + samples * 2, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(22050, p + 24);
    qToLittleEndian<quint32>(44100, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(samples * 2, p + 40);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * 440 / 22050)), p + 44 + 2 * i);
    Fixtures::writeFile(path, wav);
}

// Sound as the engine hands it over: runs of tone and of silence, in seconds.
std::vector<short> sound(const Runs &runs)
{
    std::vector<short> samples;
    for (const auto &[seconds, loud] : runs) {
        const int count = int(std::lround(seconds * kSpeechSampleRate));
        for (int i = 0; i < count; ++i)
            samples.push_back(loud ? short(8000 * std::sin(i * 2 * M_PI * 220 / kSpeechSampleRate))
                                   : short(0));
    }
    return samples;
}

qint64 wavSamples(const QString &wav)
{
    return (QFileInfo(wav).size() - 44) / 2;
}

// lame's audio frames of one WAV encoded alone, as the pool's encoders encode it.
QByteArray encodedAlone(const QString &wav, const QString &bitRate)
{
    const QString mp3 = wav + QStringLiteral(".alone.mp3");
    QFile file(mp3);
    if (!Audio::encode(wav, mp3, bitRate) || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return bytes.mid(Mp3AudioStart(bytes));
}

} // namespace

class AudioTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingContext m_context;

    QString work() const { return WorkFolder(); }

    // Encodes the WAVs as one book's segments, in order, into mp3.
    Result<void> encode(const QStringList &wavs, const QString &mp3, const QString &bitRate, int workers = 3)
    {
        SegmentQueue queue(int(wavs.size()) + 1);
        QFile output(mp3);
        // A file that cannot be made is the pool's to report.
        const int descriptor = output.open(QIODevice::WriteOnly | QIODevice::Truncate) ? output.handle() : -1;
        EncoderPool pool(BookOutputFormat(), queue, workers, descriptor, QFileInfo(mp3).absolutePath(),
                         bitRate, m_context);
        for (int i = 0; i < wavs.size(); ++i)
            queue.push({i, wavs[i]});
        return pool.finish();
    }

private slots:
    void init()
    {
        m_context = RecordingContext();
        QDir(work()).removeRecursively();
        WorkFolder();
    }

    void bitRates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rate");
        QTest::newRow("128 kbps") << "128 kbps"
                                  << "128";
        QTest::newRow("8 kbps") << "8 kbps"
                                << "8";
        QTest::newRow("320 kbps") << "320 kbps"
                                  << "320";
        QTest::newRow("no kbps") << "64"
                                 << "128";
        QTest::newRow("only upper case KBPS") << "64 KBPS"
                                              << "128";
        QTest::newRow("kbps but no number") << "kbps"
                                            << "0";
    }
    void bitRates()
    {
        QFETCH(QString, text);
        QFETCH(QString, rate);
        QCOMPARE(GetBitrate(text, m_context), rate);
    }

    // Each segment but the last ends on a whole MP3 frame inside a pause, and one
    // joint's worth of each pause it is cut in is left out, for lame adds as much.
    void segmentsAreCutInPauses_data()
    {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<int>("segments");
        QTest::addColumn<int>("pauseCuts"); // a cut in speech leaves nothing out
        QTest::newRow("a short piece is one segment") << Runs{{5, true}, {0.5, false}, {3, true}} << 1 << 0;
        QTest::newRow("cut at sentence pauses once 20 s long")
            << Runs{{25, true}, {0.4, false}, {25, true}, {0.4, false}, {5, true}} << 3 << 2;
        QTest::newRow("pauses in a segment too short to cut are kept")
            << Runs{{10, true}, {0.4, false}, {5, true}} << 1 << 0;
        QTest::newRow("after a minute a short pause will do")
            << Runs{{50, true}, {0.1, false}, {15, true}, {0.1, false}, {5, true}} << 2 << 1;
        QTest::newRow("without any pause, cut after two minutes on a whole frame")
            << Runs{{130, true}} << 2 << 0;
    }
    void segmentsAreCutInPauses()
    {
        QFETCH(Runs, runs);
        QFETCH(int, segments);
        QFETCH(int, pauseCuts);
        const std::vector<short> samples = sound(runs);
        SegmentQueue queue(100);
        SegmentWriter writer(work() + QStringLiteral("/piece"), 7, queue, BookOutputFormat().joints());
        // In blocks of the size eSpeak NG hands over.
        for (std::size_t at = 0; at < samples.size(); at += 1102)
            QVERIFY(writer.write(samples.data() + at, int(std::min<std::size_t>(1102, samples.size() - at))));
        QVERIFY(writer.finish().ok());
        QCOMPARE(queue.pushed(), segments);
        QCOMPARE(writer.nextIndex(), 7 + segments);
        qint64 total = 0;
        for (int i = 0; i < segments; ++i) {
            const std::optional<Segment> segment = queue.take();
            QVERIFY(segment);
            QCOMPARE(segment->index, 7 + i);
            const qint64 length = wavSamples(segment->wav);
            if (i + 1 < segments)
                QCOMPARE(length % 576, 0);
            total += length;
        }
        QCOMPARE(total, qint64(samples.size()) - pauseCuts * 1152);
    }

    // The speaking thread waits while the limit of WAV segments is on disk, until
    // an encoder releases one or the run stops.
    void theQueueBoundsTheSegmentsOnDisk()
    {
        SegmentQueue queue(2);
        QVERIFY(queue.push({0, QStringLiteral("a.wav")}));
        QVERIFY(queue.push({1, QStringLiteral("b.wav")}));
        std::atomic<int> pushed{-1};
        std::thread speaker([&] { pushed = queue.push({2, QStringLiteral("c.wav")}) ? 1 : 0; });
        QTest::qWait(100);
        QCOMPARE(pushed.load(), -1);
        QCOMPARE(queue.take()->index, 0);
        QCOMPARE(pushed.load(), -1); // taken is not yet off the disk
        queue.release();
        speaker.join();
        QCOMPARE(pushed.load(), 1);
        QCOMPARE(queue.pushed(), 3);

        std::thread stopped([&] { pushed = queue.push({3, QStringLiteral("d.wav")}) ? 1 : 0; });
        QTest::qWait(50);
        queue.stop();
        stopped.join();
        QCOMPARE(pushed.load(), 0);
        QCOMPARE(queue.pushed(), 3);
    }

    // Segments of different lengths, encoded three at a time, land in the order of
    // the speech: a join in the wrong order, or with one lost or doubled, shows in
    // the bytes and in the length.
    void thePoolAppendsSegmentsInOrder()
    {
        QStringList wavs;
        QByteArray expected;
        double seconds = 0;
        for (const double length : {1.0, 3.0, 2.0, 0.5, 1.5}) {
            const QString wav = work() + QStringLiteral("/segment with spaces %1.wav").arg(wavs.size());
            writeToneWav(wav, length);
            expected += encodedAlone(wav, QStringLiteral("64"));
            seconds += length;
            wavs << wav;
        }
        const QString mp3 = m_env.root() + QStringLiteral("/Book.mp3");
        const Result<void> encoded = encode(wavs, mp3, QStringLiteral("64"));
        QVERIFY2(encoded.ok(), qPrintable(encoded.reason()));
        QFile out(mp3);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        QCOMPARE(bytes.size(), expected.size());
        QVERIFY(bytes == expected);
        QCOMPARE(Mp3AudioStart(bytes), 0); // no segment's Info frame claims a shorter length
        const double decoded = Audio::decodedSeconds(mp3);
        // lame pads each segment by up to a frame pair; the real segments leave that out of their pauses.
        QVERIFY2(std::abs(decoded - seconds) < 0.5, qPrintable(QString::number(decoded)));
        for (const QString &wav : wavs)
            QVERIFY(!QFile::exists(wav));
        QVERIFY(m_context.reports.isEmpty());
    }

    // MP3 at 22,050 Hz stops at 160 kbps; every offered rate must be the rate the
    // file's frames carry.
    void everyOfferedRateIsTheFilesRate_data()
    {
        QTest::addColumn<QString>("item");
        for (const QString &item : BitRateItems())
            QTest::newRow(qPrintable(item)) << item;
    }
    void everyOfferedRateIsTheFilesRate()
    {
        QFETCH(QString, item);
        const QString wav = work() + QStringLiteral("/rate.wav");
        const QString mp3 = m_env.root() + QStringLiteral("/rate.mp3");
        writeToneWav(wav, 0.5);
        QVERIFY(encode({wav}, mp3, GetBitrate(item, m_context), 1).ok());
        QFile file(mp3);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(4);
        QCOMPARE(head.size(), 4);
        const auto *h = reinterpret_cast<const unsigned char *>(head.constData());
        QVERIFY(h[0] == 0xFF && (h[1] & 0xE0) == 0xE0);
        static const int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        static const int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
        const bool isMpeg1 = ((h[1] >> 3) & 3) == 3;
        const int kbps = (isMpeg1 ? mpeg1 : mpeg2)[h[2] >> 4];
        QCOMPARE(QString::number(kbps) + QStringLiteral(" kbps"), item);
    }

    void encoderFailuresAreReported()
    {
        // lame's own error line, not a progress display.
        const Result<void> missing = encode({work() + QStringLiteral("/absent.wav")},
                                            work() + QStringLiteral("/absent.mp3"), QStringLiteral("128"));
        QVERIFY(!missing.ok());
        QVERIFY2(missing.reason().startsWith(QStringLiteral("the encoder failed: ")) &&
                     missing.reason().contains(QStringLiteral("absent.wav")),
                 qPrintable(missing.reason()));
        QVERIFY(!QFile::exists(work() + QStringLiteral("/absent.mp3")));

        const QString wav = work() + QStringLiteral("/tone.wav");
        writeToneWav(wav, 1);
        const Result<void> unwritable =
            encode({wav}, m_env.root() + QStringLiteral("/no/such/folder/Book.mp3"), QStringLiteral("32"));
        QVERIFY2(unwritable.reason().startsWith(QStringLiteral("the MP3 file ")) &&
                     unwritable.reason().contains(QStringLiteral("could not be written")),
                 qPrintable(unwritable.reason()));
    }
};

QTEST_GUILESS_MAIN(AudioTest)
#include "audio_test.moc"
