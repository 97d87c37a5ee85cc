// SPDX-License-Identifier: GPL-3.0-or-later
// The speech layer and SaveToWAV with the real eSpeak NG voices.
#include "core/base/settingsstore.h"
#include "core/base/workfolder.h"
#include "core/convert/audio/outputformats.h"
#include "core/convert/speech/fliteengine.h"
#include "core/convert/speech/savetowav.h"
#include "core/convert/speech/speechengines.h"
#include "core/convert/speech/speechworkers.h"
#include "core/jobsettings/jobsettings.h"
#include "support/fixtures.h"
#include "support/pipervoices.h"
#include "support/recordingcontext.h"
#include "support/speaktowav.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Wav
{
    quint16 format = 0, channels = 0, bits = 0;
    quint32 rate = 0, dataBytes = 0;
    QByteArray samples;
    bool valid = false;

    double seconds() const { return rate ? double(dataBytes) / (rate * 2) : 0; }
    int peak() const
    {
        int peak = 0;
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(samples.constData() + i))));
        return peak;
    }
};

Wav readWav(const QString &path)
{
    Wav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt " ||
        bytes.mid(36, 4) != "data")
        return wav;
    const char *p = bytes.constData();
    wav.format = qFromLittleEndian<quint16>(p + 20);
    wav.channels = qFromLittleEndian<quint16>(p + 22);
    wav.rate = qFromLittleEndian<quint32>(p + 24);
    wav.bits = qFromLittleEndian<quint16>(p + 34);
    wav.dataBytes = qFromLittleEndian<quint32>(p + 40);
    wav.samples = bytes.mid(44);
    wav.valid = qFromLittleEndian<quint32>(p + 4) == quint32(bytes.size() - 8) &&
                wav.dataBytes == quint32(wav.samples.size());
    return wav;
}

QList<VoiceInfo> voices()
{
    const Result<QList<VoiceInfo>> listed = InstalledVoices();
    return listed ? listed.value() : QList<VoiceInfo>();
}

// The choice of the voice of this identifier, named as the list names it.
SpeechChoice voice(const QByteArray &identifier, int volume = 100, int rate = 0)
{
    const QList<VoiceInfo> all = voices();
    const int position = FindVoice(all, QString::fromUtf8(identifier), false);
    return {identifier, all.value(position).name, volume, rate};
}

// The silent stretches of the speech longer than 0.15 s, in seconds, in order.
QList<double> silences(const Wav &wav)
{
    QList<double> result;
    qsizetype run = 0;
    for (qsizetype i = 0; i + 1 < wav.samples.size(); i += 2) {
        if (std::abs(int(qFromLittleEndian<qint16>(wav.samples.constData() + i))) <= 200) {
            ++run;
            continue;
        }
        if (run > 0.15 * 22050)
            result << run / 22050.0;
        run = 0;
    }
    return result;
}

} // namespace

class SpeechTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingContext m_context;

    Wav speak(const QString &text, SpeechChoice choice)
    {
        const QString textFile = m_env.root() + QStringLiteral("/piece.txt");
        const QString wavFile = m_env.root() + QStringLiteral("/piece.wav");
        Fixtures::writeFile(textFile, text.toUtf8());
        const QString reason = SpeakToWav(textFile, wavFile, choice, m_context).reason();
        [&] { QVERIFY2(reason.isEmpty(), qPrintable(reason)); }();
        return readWav(wavFile);
    }

private slots:
    // A tiny Piper voice, so the engines' contract holds every engine to it.
    void initTestCase()
    {
        QVERIFY(!PiperVoices::install(QStringLiteral("en_US-tiny-x_low"), QStringLiteral("tone")).isEmpty());
    }
    void init() { m_context = RecordingContext(); }

    void wordsPerMinute_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("wpm");
        QTest::newRow("normal") << 0 << 175;
        QTest::newRow("+5 is about 1.7 times") << 5 << 303;
        QTest::newRow("+10 clamps to the fastest") << 10 << 450;
        QTest::newRow("-5 is about 0.58 times") << -5 << 101;
        QTest::newRow("-10 clamps to the slowest") << -10 << 80;
    }
    void wordsPerMinute()
    {
        QFETCH(int, rate);
        QFETCH(int, wpm);
        QCOMPARE(WordsPerMinute(rate), wpm);
    }

    void voicesAreListedInAStableOrder()
    {
        const QList<VoiceInfo> first = voices();
        QVERIFY(first.size() > 10);
        QVERIFY(FindVoice(first, QStringLiteral("gmw/en")) >= 0);
        const QList<VoiceInfo> second = voices();
        QCOMPARE(second.size(), first.size());
        for (int i = 0; i < first.size(); ++i) {
            QCOMPARE(second[i].identifier, first[i].identifier);
            QVERIFY(!first[i].name.isEmpty());
        }
    }

    void wavHeaderAndLength()
    {
        const Wav shortWav = speak(QStringLiteral("Hello there."), {});
        QVERIFY(shortWav.valid);
        QCOMPARE(shortWav.format, quint16(1));
        QCOMPARE(shortWav.channels, quint16(1));
        QCOMPARE(shortWav.rate, quint32(22050));
        QCOMPARE(shortWav.bits, quint16(16));
        QVERIFY(shortWav.peak() > 1000);

        const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
        const Wav longWav = speak(sentence.repeated(4), {});
        QVERIFY(longWav.seconds() > 3 * shortWav.seconds());
        const Wav fast = speak(sentence.repeated(4), {{}, {}, 100, 10});
        const Wav slow = speak(sentence.repeated(4), {{}, {}, 100, -10});
        QVERIFY(fast.seconds() < 0.6 * longWav.seconds());
        QVERIFY(slow.seconds() > 1.5 * longWav.seconds());
        QVERIFY(m_context.reports.isEmpty());
    }

    void theChosenVoiceSpeaks()
    {
        // Numbers are read in the voice's own language: Finnish number words are
        // far longer than English ones. eSpeak NG adds a little noise, so lengths
        // rather than samples are compared.
        const QString numbers = QStringLiteral("11 12 13 14 15 16 17 18 19");
        const Wav a = speak(numbers, voice("gmw/en"));
        const Wav b = speak(numbers, voice("urj/fi"));
        const Wav again = speak(numbers, voice("gmw/en"));
        QVERIFY2(b.seconds() > 1.3 * a.seconds(),
                 qPrintable(QStringLiteral("%1 %2").arg(a.seconds()).arg(b.seconds())));
        QVERIFY(std::abs(again.seconds() - a.seconds()) < 0.05 * a.seconds());
    }

    void volumeZeroIsSilent()
    {
        const Wav quiet = speak(QStringLiteral("Nothing to hear."), {{}, {}, 0, 0});
        QVERIFY(quiet.seconds() > 0.3);
        QCOMPARE(quiet.peak(), 0);
        const Wav half = speak(QStringLiteral("Nothing to hear."), {{}, {}, 50, 0});
        const Wav full = speak(QStringLiteral("Nothing to hear."), {{}, {}, 100, 0});
        QVERIFY(half.peak() < full.peak());
    }

    // A voice gone since the list was read (its eSpeak NG file removed) is refused,
    // never spoken by another.
    void aVoiceThatIsNotThereIsRefused()
    {
        const QString textFile = m_env.root() + QStringLiteral("/gone.txt");
        Fixtures::writeFile(textFile, "Words.");
        const Result<SpokenPiece> result =
            SpeakToWav(textFile, m_env.root() + QStringLiteral("/gone.wav"),
                       {"gmw/no-such-voice", QStringLiteral("Gone"), 100, 0}, m_context);
        QCOMPARE(result.kind(), FailureKind::VoiceUnusable);
        QCOMPARE(result.reason(), QStringLiteral("The voice \"Gone\" cannot be used."));
        QVERIFY(!QFile::exists(m_env.root() + QStringLiteral("/gone.wav")));
    }

    void fliteVoicesSpeak_data()
    {
        QTest::addColumn<QByteArray>("identifier");
        for (const VoiceInfo &info : voices()) {
            if (info.identifier.startsWith("flite/"))
                QTest::newRow(info.identifier.constData()) << info.identifier;
        }
    }
    void fliteVoicesSpeak()
    {
        QFETCH(QByteArray, identifier);
        const QString name = voice(identifier).voiceName;
        QVERIFY2(name.contains(QStringLiteral("Flite")) && name.startsWith(QStringLiteral("English (")) &&
                     (name.contains(QStringLiteral("female")) || name.contains(QStringLiteral("male"))),
                 qPrintable(name));
        const Wav wav =
            speak(QStringLiteral("The quick brown fox jumps over the lazy dog."), voice(identifier));
        QVERIFY(wav.valid);
        QCOMPARE(wav.format, quint16(1));
        QCOMPARE(wav.channels, quint16(1));
        QCOMPARE(wav.bits, quint16(16));
        QCOMPARE(wav.rate, quint32(22050));
        QVERIFY2(wav.seconds() > 1.5 && wav.seconds() < 6, qPrintable(QString::number(wav.seconds())));
        QVERIFY(wav.peak() > 3000);
        const Wav silent = speak(QStringLiteral("Nothing to hear."), voice(identifier, 0));
        QVERIFY(silent.seconds() > 0.5);
        QCOMPARE(silent.peak(), 0);
    }

    // The script's pauses are silence of their length, alike with either engine,
    // and every sentence that another follows ends in a pause of a sentence's
    // length, also where its stop stands inside a closing quote.
    void pausesAreSilenceInTheAudio_data()
    {
        QTest::addColumn<QByteArray>("identifier");
        QTest::addColumn<QString>("sentences");
        QTest::addColumn<int>("ends");
        const QString plain =
            QStringLiteral("The first sentence ends here. The second one follows it. A third comes last.");
        const QString quoted = QStringLiteral("“Go away.” Then… she left the room. “Not now!” He ran home.");
        for (const auto &[name, identifier] : {std::pair{"eSpeak NG", QByteArray("gmw/en-US")},
                                               std::pair{"Flite", QByteArray("flite/cmu_us_slt")}}) {
            QTest::addRow("%s, plain", name) << identifier << plain << 2;
            QTest::addRow("%s, quoted", name) << identifier << quoted << 3;
        }
    }
    void pausesAreSilenceInTheAudio()
    {
        QFETCH(QByteArray, identifier);
        QFETCH(QString, sentences);
        QFETCH(int, ends);
        const QString text = sentences + QLatin1Char('\n') + PauseLine(2) +
                             QStringLiteral("\nAnother block of words.\n") + PauseLine(0.5) +
                             QStringLiteral("\nThe end.\n");
        const QList<double> found = silences(speak(text, voice(identifier)));
        QString seen;
        for (double s : found)
            seen += QString::number(s, 'f', 2) + QLatin1Char(' ');
        // The sentence pauses, then the two asked for, in order; the voice's own
        // end of a sentence adds a little.
        const qsizetype chapter = std::max_element(found.cbegin(), found.cend()) - found.cbegin();
        QVERIFY2(chapter >= ends && found[chapter] >= 1.9 && found[chapter] < 2.6, qPrintable(seen));
        QVERIFY2(std::count_if(found.cbegin(), found.cbegin() + chapter,
                               [](double s) { return s >= 0.28; }) >= ends,
                 qPrintable(seen));
        QVERIFY2(chapter + 1 < found.size() && found[chapter + 1] >= 0.45 && found[chapter + 1] < 1,
                 qPrintable(seen));
    }

    // The voice a book's language finds: region first, else the language's main
    // voice; eSpeak NG's own names for Chinese and Norwegian; none for a language
    // no voice speaks.
    void voiceForALanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("identifier");
        QTest::newRow("main voice of a language") << "fr" << QByteArray("roa/fr");
        QTest::newRow("its region first") << "fr-be" << QByteArray("roa/fr-BE");
        QTest::newRow("a region without a voice") << "fr-ca" << QByteArray("roa/fr");
        QTest::newRow("Chinese") << "zh-tw" << QByteArray("sit/cmn");
        QTest::newRow("Norwegian") << "no" << QByteArray("gmq/nb");
        QTest::newRow("no voice") << "zz" << QByteArray();
    }
    void voiceForALanguage()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, identifier);
        const QList<VoiceInfo> all = voices();
        QCOMPARE(all.value(VoiceForLanguage(all, language)).identifier, identifier);
    }

    // A position of the rate slider is the same pace with either engine.
    void fliteRatesMatchEspeak_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("slowest") << -10;
        QTest::newRow("normal") << 0;
        QTest::newRow("fastest") << 10;
    }
    void fliteRatesMatchEspeak()
    {
        QFETCH(int, rate);
        QString text;
        QFile sample(QStringLiteral(NARRAVOX_SOURCE_DIR "/tools/mobiwriter/samples/the-winter-market.txt"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        text = QString::fromUtf8(sample.readAll()).section(QLatin1Char('\n'), 2).toLower();
        const double espeak = speak(text, voice("gmw/en-US", 100, rate)).seconds();
        const double slt = speak(text, voice("flite/cmu_us_slt", 100, rate)).seconds();
        QVERIFY2(std::abs(slt - espeak) < 0.10 * espeak,
                 qPrintable(QStringLiteral("Flite %1 s, eSpeak NG %2 s").arg(slt).arg(espeak)));
        if (rate == 0) {
            const double slow = speak(text, voice("flite/cmu_us_slt", 100, -10)).seconds();
            const double fast = speak(text, voice("flite/cmu_us_slt", 100, 10)).seconds();
            QVERIFY(slow > 1.5 * slt && slt > 1.5 * fast);
        }
    }

    // A .flitevox file the user added that Flite cannot load: the voice is listed,
    // and refused with the unusable-voice message when chosen.
    void anUnusableFliteVoiceIsRefused()
    {
        const QString folder = UserFliteVoiceFolder();
        Fixtures::writeFile(folder + QStringLiteral("/broken.flitevox"), "not a voice");
        const SpeechChoice broken = voice("flite/broken.flitevox");
        QCOMPARE(broken.voiceName, QStringLiteral("Flite voice broken"));
        const QString text = m_env.root() + QStringLiteral("/flite.txt");
        Fixtures::writeFile(text, "Words.");
        const Result<SpokenPiece> result =
            SpeakToWav(text, m_env.root() + QStringLiteral("/broken.wav"), broken, m_context);
        QCOMPARE(result.kind(), FailureKind::VoiceUnusable);
        QCOMPARE(VoiceUnusableMessage(result.reason()),
                 QStringLiteral("The voice \"Flite voice broken\" cannot be used: its file is damaged.\r\r"
                                "Please try selecting another voice from the dropdown."));
        QVERIFY(!QFile::exists(m_env.root() + QStringLiteral("/broken.wav")));
        QFile::remove(folder + QStringLiteral("/broken.flitevox"));
        voices();
    }

    // A voice stored by position before the list had Flite's voices (and before
    // it was ordered by name) still selects the voice it meant.
    void aChoiceStoredByAnEarlierReleaseKeepsItsVoice()
    {
        const QList<VoiceInfo> all = voices();
        QVERIFY(SettingsStore::SaveSetting(QStringLiteral("Combo"), QStringLiteral("7")).ok());
        const int chosen = StoredChoices::StoredVoicePositionIn(all).value();
        QCOMPARE(all.value(chosen).legacyPosition, 7);
        QVERIFY(!all.value(chosen).identifier.startsWith("flite/"));
        // Every eSpeak NG voice, and only those, had a place in the earlier list.
        QList<int> places;
        for (const VoiceInfo &voice : all) {
            QCOMPARE(voice.legacyPosition >= 0,
                     !voice.identifier.startsWith("flite/") && !voice.identifier.startsWith("piper/"));
            if (voice.legacyPosition >= 0)
                places << voice.legacyPosition;
        }
        std::sort(places.begin(), places.end());
        for (int i = 0; i < places.size(); ++i)
            QCOMPARE(places[i], i);
    }

    // Stopping a large book's speech (thousands of stretches not yet spoken)
    // removes what their processes left, in one look at the folder per folder,
    // and nothing else.
    void stoppingRemovesTheSegmentsLeftOnly()
    {
        QTemporaryDir folder(WorkFolder() + QStringLiteral("/stop-XXXXXX"));
        SegmentQueue queue(4);
        SpeechWorkers speech(QStringLiteral(NARRAVOX_APP_DIR "/narravox-speak"), SpeechChoice{}, 128, 2,
                             queue, m_context, {});
        const auto touch = [&](const QString &name) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::WriteOnly);
        };
        // The stretches' own text files are there too, as in a run's folder.
        for (int i = 1; i <= 13000; ++i) {
            const QString text = QStringLiteral("output001-%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(touch(text));
            speech.add({folder.filePath(text), 1, 10});
        }
        for (const QString &name :
             {QStringLiteral("output001-001-0001.mp3"), QStringLiteral("output001-12999-0016.mp3"),
              QStringLiteral("output002-001-0001.mp3"), QStringLiteral("notes.mp3")})
            QVERIFY(touch(name));
        speech.stop();
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.mp3")}, QDir::Files),
                 (QStringList{QStringLiteral("notes.mp3"), QStringLiteral("output002-001-0001.mp3")}));
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 13000);
    }

    // A file-size limit met in the middle of a segment says why, in the system's
    // words, not "Unknown error".
    void aSegmentThatCannotBeWrittenSaysWhy()
    {
        const QString reason = QStringLiteral("File too large");
        QTemporaryDir folder;
        // In a child of its own: the limit must not reach the test's other files.
        int pipe[2];
        QCOMPARE(::pipe(pipe), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{10001, 10001}; // not a whole frame
            ::setrlimit(RLIMIT_FSIZE, &limit);
            QString said = QStringLiteral("no failure");
            SegmentQueue queue(10);
            SegmentWriter segments(folder.filePath(QStringLiteral("limited")), 0, queue,
                                   BookSegmentEncoding(64));
            std::vector<short> samples(22050);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = short(8000 * std::sin(double(i) * 0.06));
            for (int i = 0; i < 4 && segments.write(samples.data(), int(samples.size())); ++i) {
            }
            if (const Result<void> finished = segments.finish(); !finished)
                said = finished.reason();
            const QByteArray bytes = said.toUtf8();
            [[maybe_unused]] const ssize_t written =
                ::write(pipe[1], bytes.constData(), size_t(bytes.size()));
            ::_exit(0);
        }
        ::close(pipe[1]);
        QByteArray said;
        char buffer[512];
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, int(got));
        ::close(pipe[0]);
        ::waitpid(child, nullptr, 0);
        QVERIFY2(said.contains(reason.toUtf8()), said.constData());
    }

    // Every engine of the program held to the same contract, row for row: the
    // sample format, silence at volume 0, text positions that rise through the
    // text, a stop that is honoured, and an unknown voice that is said to be one.
    void everyEngineKeepsTheContract_data()
    {
        QTest::addColumn<int>("engine");
        for (int i = 0; i < int(SpeechEngines().size()); ++i)
            QTest::newRow(qPrintable(SpeechEngines()[size_t(i)]->name())) << i;
    }
    void everyEngineKeepsTheContract()
    {
        QFETCH(int, engine);
        SpeechEngine &tested = *SpeechEngines()[size_t(engine)];
        QVERIFY(tested.start().ok());
        const Result<QList<VoiceInfo>> listed = tested.voices();
        QVERIFY(listed.ok() && !listed->isEmpty());
        const VoiceInfo voice = listed->first();
        QVERIFY(tested.owns(voice.identifier));

        struct Recorder : SampleSink
        {
            bool write(const short *data, int count) override
            {
                if (stopAfterFirst && writes > 0)
                    ++writesAfterStop;
                ++writes;
                for (int i = 0; i < count; ++i)
                    peak = std::max(peak, std::abs(int(data[i])));
                samples += count;
                return !stopAfterFirst;
            }
            void reached(int textPosition, qint64 sample) override
            {
                positions << qMakePair(textPosition, sample);
            }
            bool stopAfterFirst = false;
            int writes = 0;
            int writesAfterStop = 0;
            int peak = 0;
            qint64 samples = 0;
            QList<QPair<int, qint64>> positions;
        };
        // Lines, as the speech text has them: a chapter starts at a line's start.
        const QByteArray text =
            "The first sentence is here.\nThe second one follows it,\nand then a third ends it.";
        Recorder spoken;
        QVERIFY(tested.speak({voice.identifier, voice.name, text, 100, 0}, spoken).ok());
        // About three seconds of speech at 22,050 samples a second: neither a
        // different rate nor stereo would land there.
        QVERIFY2(spoken.samples > 2 * kSpeechSampleRate && spoken.samples < 12 * kSpeechSampleRate,
                 qPrintable(QString::number(spoken.samples)));
        QVERIFY(spoken.peak > 1000);
        QVERIFY2(spoken.positions.size() >= 3, qPrintable(QString::number(spoken.positions.size())));
        for (qsizetype i = 1; i < spoken.positions.size(); ++i) {
            QVERIFY(spoken.positions[i].first >= spoken.positions[i - 1].first);
            QVERIFY(spoken.positions[i].second >= spoken.positions[i - 1].second);
        }
        QVERIFY(spoken.positions.first().first >= 1 && spoken.positions.last().first <= text.size() + 1);
        // Each line's start is said, within its first word.
        for (qsizetype start = 0; start >= 0; start = text.indexOf('\n', start + 1)) {
            const int first = int(start == 0 ? 1 : start + 2);
            QVERIFY2(std::any_of(spoken.positions.cbegin(), spoken.positions.cend(),
                                 [&](const auto &p) { return p.first >= first && p.first <= first + 3; }),
                     qPrintable(QStringLiteral("no position at the line starting at %1").arg(first)));
        }
        QVERIFY(spoken.positions.last().second <= spoken.samples);

        Recorder silent;
        QVERIFY(tested.speak({voice.identifier, voice.name, text, 0, 0}, silent).ok());
        QVERIFY(silent.samples > 0);
        QCOMPARE(silent.peak, 0);

        Recorder stopped;
        stopped.stopAfterFirst = true;
        // Whether a stopped speech counts as done is the engine's to say; only
        // what it writes after the stop matters here.
        (void)tested.speak({voice.identifier, voice.name, text, 100, 0}, stopped);
        QCOMPARE(stopped.writesAfterStop, 0);

        Recorder none;
        const QByteArray unknown = voice.identifier + "-no-such-voice";
        QVERIFY(tested.owns(unknown));
        const Result<void> refused =
            tested.speak({unknown, QStringLiteral("No Such Voice"), text, 100, 0}, none);
        QVERIFY(!refused.ok());
        QCOMPARE(refused.kind(), FailureKind::VoiceUnusable);
        QCOMPARE(none.samples, 0);
    }
};

QTEST_GUILESS_MAIN(SpeechTest)
#include "speech_test.moc"
