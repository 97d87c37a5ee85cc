// SPDX-License-Identifier: GPL-3.0-or-later
// The audio stages on synthetic sound, no speech engine needed: speech encoded
// into segments by the real LAME library, the bound on segments waiting on disk,
// and the joiner's MP3 in the order of the speech, decoded by FFmpeg.
#include "core/base/workfolder.h"
#include "core/convert/audio/bitrate.h"
#include "core/convert/audio/loudness.h"
#include "core/convert/audio/mp3join.h"
#include "core/convert/audio/outputformats.h"
#include "core/convert/audio/piecejoiner.h"
#include "core/convert/audio/speechsegments.h"
#include "core/convert/audio/timedtext.h"
#include "core/jobsettings/jobsettings.h"
#include "support/audio.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <thread>
#include <vector>

// Runs of tone (true) and of silence, in seconds.
using Runs = QList<QPair<double, bool>>;

namespace {

// Sound as the engine hands it over: runs of tone and of silence, in seconds;
// the tone goes on across the runs as one wave.
std::vector<short> sound(const Runs &runs)
{
    std::vector<short> samples;
    for (const auto &[seconds, loud] : runs) {
        const int count = int(std::lround(seconds * kSpeechSampleRate));
        for (int i = 0; i < count; ++i) {
            const double t = double(samples.size()) / kSpeechSampleRate;
            samples.push_back(loud ? short(8000 * std::sin(t * 2 * M_PI * 220)) : short(0));
        }
    }
    return samples;
}

// The 10 ms windows of decoded 16-bit mono audio, as their loudest sample.
QList<int> windowPeaks(const QByteArray &samples, int rate)
{
    QList<int> peaks;
    const qsizetype window = rate / 100;
    for (qsizetype at = 0; (at + window) * 2 <= samples.size(); at += window) {
        int peak = 0;
        for (qsizetype i = at; i < at + window; ++i)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(samples.constData() + 2 * i))));
        peaks << peak;
    }
    return peaks;
}

// Sound shaped as speech is: syllables of changing pitch and strength between
// short pauses, each opening on a sharp peak as a plosive does.
std::vector<short> speechLike(double seconds, double amplitude)
{
    std::vector<short> samples;
    const auto total = std::size_t(seconds * kSpeechSampleRate);
    for (int syllable = 0; samples.size() < total; ++syllable) {
        const double pitch = 120 + 40 * (syllable % 5);
        const double strength = amplitude * (0.5 + 0.1 * (syllable % 6));
        const int length = kSpeechSampleRate / 5;
        for (int i = 0; i < length; ++i) {
            const double t = double(i) / kSpeechSampleRate;
            double v =
                strength * (std::sin(2 * M_PI * pitch * t) + 0.5 * std::sin(2 * M_PI * 3.1 * pitch * t));
            if (i < 20)
                v += (i % 2 ? 1 : -1) * std::min(32000.0, amplitude * 3); // the plosive
            samples.push_back(short(std::clamp(v, -32768.0, 32767.0)));
        }
        samples.insert(samples.end(), std::size_t(kSpeechSampleRate / (syllable % 4 ? 20 : 3)), short(0));
    }
    samples.resize(total);
    return samples;
}

// Keeps what it is given.
class Collector : public SampleSink
{
public:
    bool write(const short *samples, int count) override
    {
        kept.insert(kept.end(), samples, samples + count);
        return true;
    }
    void reached(int, qint64) override {}
    std::vector<short> kept;
};

} // namespace

class AudioTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingContext m_context;

    QString work() const { return WorkFolder(); }

    // Speech through a writer, in blocks of the size eSpeak NG hands over; its
    // segments stay in the queue.
    void writeSpeech(SegmentWriter &writer, const std::vector<short> &samples)
    {
        for (std::size_t at = 0; at < samples.size(); at += 1102)
            QVERIFY(writer.write(samples.data() + at, int(std::min<std::size_t>(1102, samples.size() - at))));
        const Result<void> finished = writer.finish();
        QVERIFY2(finished.ok(), qPrintable(finished.reason()));
    }

    // Joins what the queue holds into mp3.
    Result<void> join(SegmentQueue &queue, const QString &mp3)
    {
        QFile output(mp3);
        // A file that cannot be made is the joiner's to report.
        const int descriptor = output.open(QIODevice::WriteOnly | QIODevice::Truncate) ? output.handle() : -1;
        PieceJoiner joiner(BookOutputFormat(), queue, descriptor, QFileInfo(mp3).absolutePath(), m_context);
        return joiner.finish();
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

    // A stretch is one encoded stream, handed on in segments of at least 20 s;
    // joined in order they are that stream byte for byte. A stretch that more is
    // joined to ends on a whole frame, its closing pause shortened by the joint.
    void segmentsAreOneStream_data()
    {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<bool>("joinedOn");
        QTest::addColumn<int>("segments");
        QTest::newRow("a short stretch is one segment")
            << Runs{{5, true}, {0.5, false}, {3, true}} << false << 1;
        QTest::newRow("cut every 20 s, even inside a tone")
            << Runs{{25, true}, {0.4, false}, {25, true}, {0.4, false}, {5, true}} << false << 3;
        QTest::newRow("a stretch joined on, ending in a pause")
            << Runs{{30, true}, {0.5, false}} << true << 2;
        QTest::newRow("a long silence (volume 0)") << Runs{{45, false}} << false << 3;
    }
    void segmentsAreOneStream()
    {
        QFETCH(Runs, runs);
        QFETCH(bool, joinedOn);
        QFETCH(int, segments);
        const std::vector<short> samples = sound(runs);
        SegmentQueue queue(100);
        {
            SegmentEncoding raw = BookSegmentEncoding(0);
            raw.joints = BookOutputFormat().joints(128);
            SegmentWriter writer(work() + QStringLiteral("/piece"), 7, queue, raw, joinedOn);
            writeSpeech(writer, samples);
            QCOMPARE(writer.nextIndex(), 7 + segments);
            QByteArray stream;
            qint64 told = 0;
            for (int i = 0; i < segments; ++i) {
                const std::optional<Segment> segment = queue.take();
                QVERIFY(segment);
                QCOMPARE(segment->index, 7 + i);
                QVERIFY(segment->file.endsWith(QStringLiteral(".raw")));
                QFile file(segment->file);
                QVERIFY(file.open(QIODevice::ReadOnly));
                stream += file.readAll();
                told += segment->samples;
            }
            QVERIFY(!queue.take());
            const qint64 kept = stream.size() / 2;
            QCOMPARE(told, kept);
            const qint64 joint = BookOutputFormat().joints(128).jointSamples;
            const qint64 frame = BookOutputFormat().joints(128).frameSamples;
            if (joinedOn) {
                QCOMPARE(kept % frame, 0);
                QCOMPARE(kept + joint + writer.shortenedBy(), qint64(samples.size()));
            } else {
                QCOMPARE(kept, qint64(samples.size()));
            }
            QVERIFY(std::equal(samples.begin(),
                               samples.begin() + std::min<qint64>(kept, qint64(samples.size())),
                               reinterpret_cast<const short *>(stream.constData())));
        }
    }

    // A tone that goes on across the segments is decoded without a gap, click or
    // repeat where they were cut: each 10 ms stays as loud as the tone, and the
    // length is the tone's and the encoder's delay.
    void aToneGoesOnAcrossTheJoins()
    {
        const std::vector<short> samples = sound({{50, true}});
        SegmentQueue queue(100);
        SegmentWriter writer(work() + QStringLiteral("/tone"), 0, queue, BookSegmentEncoding(64));
        writeSpeech(writer, samples);
        QCOMPARE(queue.pushed(), 3);
        const QString mp3 = m_env.root() + QStringLiteral("/Tone.mp3");
        const Result<void> joined = join(queue, mp3);
        QVERIFY2(joined.ok(), qPrintable(joined.reason()));
        const Audio::Decoded decoded = Audio::decode(mp3);
        QVERIFY(decoded.ok);
        QCOMPARE(decoded.rate, quint32(kSpeechSampleRate));
        const qint64 length = decoded.samples.size() / 2;
        QVERIFY2(length >= qint64(samples.size()) && length < qint64(samples.size()) + 3 * 576,
                 qPrintable(QString::number(length - qint64(samples.size()))));
        const QList<int> peaks = windowPeaks(decoded.samples, kSpeechSampleRate);
        // After the encoder's delay and before its padding.
        for (qsizetype i = 10; i + 10 < peaks.size(); ++i)
            QVERIFY2(peaks[i] > 6500 && peaks[i] < 9500,
                     qPrintable(QStringLiteral("%1 at %2 s").arg(peaks[i]).arg(i / 100.0)));
    }

    // Two stretches joined: the pause at the joint is as long as the spoken one,
    // so the MP3 is as long as the speech (and the one delay and padding of the
    // last stream), at 22,050 Hz and at the 44,100 Hz of the high rates.
    void joinedStretchesKeepTheirLength_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<double>("closingPause"); // seconds of silence ending the first stretch
        QTest::newRow("64 kbps") << 64 << 1.0;
        QTest::newRow("192 kbps, 44,100 Hz") << 192 << 1.0;
        // A stretch may end in a short pause (a heading, its last word): one too
        // short to give up the joint's samples is lengthened to a frame, and the
        // stretch says by how much.
        QTest::newRow("a pause shorter than the joint") << 64 << 0.05;
        QTest::newRow("no pause at all") << 64 << 0.0;
        QTest::newRow("a stretch of a short silence alone") << 64 << -0.05;
        QTest::newRow("a short pause at 44,100 Hz") << 192 << 0.03;
    }
    void joinedStretchesKeepTheirLength()
    {
        QFETCH(int, bitRate);
        QFETCH(double, closingPause);
        // A negative pause: a stretch that is that much silence and nothing else.
        const std::vector<short> first =
            closingPause < 0 ? sound({{-closingPause, false}}) : sound({{5, true}, {closingPause, false}});
        // A whole number of frames: the last stream then adds exactly its joint.
        const std::vector<short> second = sound({{192 * 576.0 / kSpeechSampleRate, true}});
        SegmentQueue queue(100);
        SegmentWriter one(work() + QStringLiteral("/one"), 0, queue, BookSegmentEncoding(bitRate), true);
        writeSpeech(one, first);
        SegmentWriter two(work() + QStringLiteral("/two"), one.nextIndex(), queue,
                          BookSegmentEncoding(bitRate));
        writeSpeech(two, second);
        const QString mp3 = m_env.root() + QStringLiteral("/Joined.mp3");
        const Result<void> joined = join(queue, mp3);
        QVERIFY2(joined.ok(), qPrintable(joined.reason()));
        const Audio::Decoded decoded = Audio::decode(mp3);
        QVERIFY(decoded.ok);
        const double seconds = double(decoded.samples.size()) / 2 / decoded.rate;
        const double spoken =
            double(qint64(first.size()) - one.shortenedBy() + qint64(second.size())) / kSpeechSampleRate;
        const double lastJoint = BookOutputFormat().joints(bitRate).jointSamples / double(kSpeechSampleRate);
        const double frame = BookOutputFormat().joints(bitRate).frameSamples / double(kSpeechSampleRate);
        QVERIFY2(std::abs(seconds - spoken - lastJoint) < frame / 4,
                 qPrintable(QStringLiteral("%1 s decoded, %2 s spoken").arg(seconds).arg(spoken)));
    }

    // The speaking thread waits while the limit of segments is on disk, until
    // the run releases one or stops.
    void theQueueBoundsTheSegmentsOnDisk()
    {
        SegmentQueue queue(2);
        QVERIFY(queue.push({0, QStringLiteral("a.mp3")}));
        QVERIFY(queue.push({1, QStringLiteral("b.mp3")}));
        std::atomic<int> pushed{-1};
        std::thread speaker([&] { pushed = queue.push({2, QStringLiteral("c.mp3")}) ? 1 : 0; });
        QTest::qWait(100);
        QCOMPARE(pushed.load(), -1);
        QCOMPARE(queue.take()->index, 0);
        QCOMPARE(pushed.load(), -1); // taken is not yet off the disk
        queue.release();
        speaker.join();
        QCOMPARE(pushed.load(), 1);
        QCOMPARE(queue.pushed(), 3);

        std::thread stopped([&] { pushed = queue.push({3, QStringLiteral("d.mp3")}) ? 1 : 0; });
        QTest::qWait(50);
        queue.stop();
        stopped.join();
        QCOMPARE(pushed.load(), 0);
        QCOMPARE(queue.pushed(), 3);
    }

    // Segments land in the order of the speech, with nothing of their own (no
    // Info frame), and their files go; one out of order fails the book.
    void theJoinerAppendsSegmentsInOrder()
    {
        SegmentQueue queue(10);
        QByteArray expected;
        int index = 0;
        for (const double length : {1.0, 3.0, 0.5}) {
            const QByteArray mp3 = Audio::encode(sound({{length, true}}), 64);
            QVERIFY(!mp3.isEmpty());
            QCOMPARE(Mp3AudioStart(mp3), 0);
            const QString file = work() + QStringLiteral("/segment with spaces %1.mp3").arg(index);
            Fixtures::writeFile(file, mp3);
            expected += mp3;
            QVERIFY(queue.push({index++, file, qint64(length * kSpeechSampleRate)}));
        }
        const QString mp3 = m_env.root() + QStringLiteral("/Book.mp3");
        const Result<void> joined = join(queue, mp3);
        QVERIFY2(joined.ok(), qPrintable(joined.reason()));
        QFile out(mp3);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(out.readAll() == expected);
        QVERIFY(QDir(work()).entryList({QStringLiteral("*.mp3")}).isEmpty());

        SegmentQueue wrongOrder(10);
        const QString second = work() + QStringLiteral("/second.mp3");
        Fixtures::writeFile(second, Audio::encode(sound({{1, true}}), 64));
        QVERIFY(wrongOrder.push({1, second}));
        const Result<void> failed = join(wrongOrder, m_env.root() + QStringLiteral("/Wrong.mp3"));
        QVERIFY(!failed.ok());
        QVERIFY(!QFile::exists(second));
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
        const QString mp3 = m_env.root() + QStringLiteral("/rate.mp3");
        // Seconds in one call: more than LAME's bound for a call holds at the high rates.
        Fixtures::writeFile(mp3, Audio::encode(sound({{5, true}}), GetBitrate(item, m_context).toInt()));
        QCOMPARE(Audio::frameBitRates(mp3), QSet<int>{item.section(QLatin1Char(' '), 0, 0).toInt()});
    }

    // Any voice, loud or soft, comes out at the loudness asked for (lowered by
    // the volume as the slider does), as FFmpeg's meter reads it, with its
    // peaks under the ceiling between samples too; not a sample is added or lost.
    void speechIsBroughtToTheLoudnessAsked_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<int>("volume");
        QTest::addColumn<double>("heldSeconds");
        QTest::addColumn<double>("expected");
        QTest::newRow("a soft voice is raised") << 500.0 << 100 << 600.0 << -19.0;
        QTest::newRow("a loud voice with sharp peaks") << 14000.0 << 100 << 600.0 << -19.0;
        QTest::newRow("volume 50 is 6 dB under") << 3000.0 << 50 << 600.0 << -25.0;
        QTest::newRow("levelled by its first seconds") << 3000.0 << 100 << 5.0 << -19.0;
    }
    void speechIsBroughtToTheLoudnessAsked()
    {
        QFETCH(double, amplitude);
        QFETCH(int, volume);
        QFETCH(double, heldSeconds);
        QFETCH(double, expected);
        const std::vector<short> samples = speechLike(30, amplitude);
        Collector out;
        LoudnessLeveller leveller(out, -19, volume, qint64(heldSeconds * kSpeechSampleRate));
        for (std::size_t at = 0; at < samples.size(); at += 1102)
            QVERIFY(
                leveller.write(samples.data() + at, int(std::min<std::size_t>(1102, samples.size() - at))));
        QVERIFY(leveller.finish());
        QCOMPARE(out.kept.size(), samples.size());
        const QString wav = m_env.root() + QStringLiteral("/levelled.wav");
        Fixtures::writeFile(wav, Audio::wavHeader(quint32(out.kept.size() * 2)) +
                                     QByteArray(reinterpret_cast<const char *>(out.kept.data()),
                                                qsizetype(out.kept.size() * 2)));
        const Audio::Loudness measured = Audio::measureLoudness(wav);
        QVERIFY(measured.ok);
        QVERIFY2(std::abs(measured.integrated - expected) <= 0.5,
                 qPrintable(QString::number(measured.integrated)));
        QVERIFY2(measured.truePeak <= kTruePeakCeiling, qPrintable(QString::number(measured.truePeak)));
    }

    // Silence (volume 0) stays silence, and speech too short for the meter's
    // gated measure is levelled all the same.
    void silenceAndShortSpeech()
    {
        Collector silent;
        LoudnessLeveller quiet(silent, -19, 100, kSpeechSampleRate * 60);
        const std::vector<short> zeros(kSpeechSampleRate * 3, 0);
        QVERIFY(quiet.write(zeros.data(), int(zeros.size())));
        QVERIFY(quiet.finish());
        QVERIFY(silent.kept == zeros);
        QCOMPARE(*quiet.gain(), 0.0);

        Collector shortOut;
        LoudnessLeveller brief(shortOut, -19, 100, kSpeechSampleRate * 60);
        const std::vector<short> word = speechLike(0.3, 300);
        QVERIFY(brief.write(word.data(), int(word.size())));
        QVERIFY(brief.finish());
        QCOMPARE(shortOut.kept.size(), word.size());
        QVERIFY2(*brief.gain() > 20, qPrintable(QString::number(*brief.gain())));
    }

    void loudnessAsTheUserWritesIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("lufs"); // NaN: off
        QTest::newRow("a number") << "-19" << true << -19.0;
        QTest::newRow("with its unit") << "-23.5 LUFS" << true << -23.5;
        QTest::newRow("off") << "Off" << true << qQNaN();
        QTest::newRow("too loud") << "-3" << false << 0.0;
        QTest::newRow("louder than peaks under -3 dBTP allow") << "-12" << false << 0.0;
        QTest::newRow("the loudest") << "-16" << true << -16.0;
        QTest::newRow("too soft") << "-70" << false << 0.0;
        QTest::newRow("not a number") << "loud" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void loudnessAsTheUserWritesIt()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, lufs);
        const std::optional<std::optional<double>> parsed = ParseLoudness(text);
        QCOMPARE(bool(parsed), valid);
        if (!valid)
            return;
        QCOMPARE(bool(*parsed), !qIsNaN(lufs));
        if (*parsed)
            QCOMPARE(**parsed, lufs);
        QCOMPARE(ParseLoudness(LoudnessText(*parsed)), parsed);
    }

    // Each format as players read it: LRC's minutes run on past an hour, a cue
    // lasts at least a moment and never into the next, WebVTT's markup
    // characters are escaped, and blanks never end a cue early.
    void timedTextFormats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("LRC") << int(TimedTextFormat::Lrc)
                             << QByteArray("[ti:The Keeper]\n[ar:Mara Quill]\n[length:62:00]\n[re:Narravox]\n"
                                           "[00:01.25]It held.\n[00:02.00]Fish & <chips>, he said.\n"
                                           "[61:01.51]The end.\n");
        QTest::newRow("SubRip") << int(TimedTextFormat::Srt)
                                << QByteArray("1\n00:00:01,250 --> 00:00:02,000\nIt held.\n\n"
                                              "2\n00:00:02,000 --> 00:00:02,100\nFish & <chips>, he said.\n\n"
                                              "3\n01:01:01,510 --> 01:01:03,000\nThe end.\n\n");
        QTest::newRow("WebVTT") << int(TimedTextFormat::Vtt)
                                << QByteArray(
                                       "WEBVTT\n\n00:00:01.250 --> 00:00:02.000\nIt held.\n\n"
                                       "00:00:02.000 --> 00:00:02.100\nFish &amp; &lt;chips&gt;, he said.\n\n"
                                       "01:01:01.510 --> 01:01:03.000\nThe end.\n\n");
    }
    void timedTextFormats()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        const TimedTextFile file{QStringLiteral("The Keeper"),
                                 QStringLiteral("Mara Quill"),
                                 3720,
                                 {{1.25, 2.5, QStringLiteral("It held.")},
                                  {2.0, 2.0, QStringLiteral("Fish & <chips>,\n\nhe said.")},
                                  {3661.51, 3663, QStringLiteral("The end.")}}};
        QCOMPARE(TimedText(TimedTextFormat(format), file), expected);
        // Written whole under its name, over a link put there rather than through it.
        const QString path = work() + QStringLiteral("/book.") + TimedTextName(TimedTextFormat(format));
        const QString outside = work() + QStringLiteral("/outside.txt");
        Fixtures::writeFile(outside, "mine");
        QVERIFY(QFile::link(outside, path));
        QVERIFY(WriteTimedText(path, TimedTextFormat(format), file).ok());
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile kept(outside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), expected);
        QCOMPARE(QDir(work()).entryList({QStringLiteral(".nvx-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        QVERIFY(
            !WriteTimedText(work() + QStringLiteral("/no/such/folder/book.lrc"), TimedTextFormat::Lrc, file));
        QCOMPARE(LinesBetween(file.lines, 2, 3662).size(), 2);
        QCOMPARE(LinesBetween(file.lines, 2, 3662).last().end, 3662.0 - 2);
    }

    void failuresAreReported()
    {
        SegmentQueue queue(10);
        const std::vector<short> samples = sound({{1, true}});

        // A segment that cannot be written.
        SegmentWriter unwritable(m_env.root() + QStringLiteral("/no/such/folder/piece"), 0, queue,
                                 BookSegmentEncoding(32));
        QVERIFY(!unwritable.write(samples.data(), int(samples.size())) || !unwritable.finish().ok());

        // A book that cannot be written.
        const QString file = work() + QStringLiteral("/tone.mp3");
        Fixtures::writeFile(file, Audio::encode(samples, 32));
        QVERIFY(queue.push({0, file}));
        const Result<void> joined = join(queue, m_env.root() + QStringLiteral("/no/such/folder/Book.mp3"));
        QVERIFY2(joined.reason().startsWith(QStringLiteral("the MP3 file ")) &&
                     joined.reason().contains(QStringLiteral("could not be written")),
                 qPrintable(joined.reason()));
    }
};

QTEST_GUILESS_MAIN(AudioTest)
#include "audio_test.moc"
