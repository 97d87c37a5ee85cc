// SPDX-License-Identifier: GPL-3.0-or-later
// Piper voices with tiny models of their shape: the phonemes and ids Piper's
// own phonemizer makes, the voice list, speakers and pace, and every way a
// user's voice files can be unusable.
#include "core/convert/speech/piperengine.h"
#include "core/convert/speech/pipervoice.h"
#include "core/convert/speech/speechengines.h"
#include "support/fixtures.h"
#include "support/pipervoices.h"
#include "support/testenvironment.h"

#include <QTest>
#include <sys/stat.h>

namespace {

// Piper's standard English map, as far as the facts below need it.
PiperVoiceConfig factsConfig()
{
    // Each phoneme maps to a list of ids, and the expected rows below bear out the roles of the
    // first four: every sequence opens with "^" (1) and closes with "$" (2), "_" (0) is the pad
    // after each phoneme id, and " " (3) parts words.
    const QJsonObject map{{QStringLiteral("_"), QJsonArray{0}},   {QStringLiteral("^"), QJsonArray{1}},
                          {QStringLiteral("$"), QJsonArray{2}},   {QStringLiteral(" "), QJsonArray{3}},
                          {QStringLiteral("."), QJsonArray{10}},  {QStringLiteral("n"), QJsonArray{26}},
                          {QStringLiteral("s"), QJsonArray{31}},  {QStringLiteral("t"), QJsonArray{32}},
                          {QStringLiteral("u"), QJsonArray{33}},  {QStringLiteral("w"), QJsonArray{35}},
                          {QStringLiteral("ɛ"), QJsonArray{61}},  {QStringLiteral("ʌ"), QJsonArray{102}},
                          {QStringLiteral("ˈ"), QJsonArray{120}}, {QStringLiteral("ː"), QJsonArray{122}}};
    // The map goes through the same JSON configuration and parsing a user's voice file would, so
    // the facts test the parsed form.
    return ParsePiperConfig(PiperVoices::config(map)).value();
}

// Records what an engine says.
struct Recorder : SampleSink
{
    // Keeps the largest absolute sample and the running count; returning true lets the engine go
    // on writing.
    bool write(const short *data, int count) override
    {
        // The cast to int comes before std::abs, so a sample of -32768 counts as 32768 instead of
        // overflowing a short.
        for (int i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(int(data[i])));
        samples += count;
        return true;
    }
    // Each call pairs a 1-based text position with the sample at which its sound starts; the tests
    // read them in order.
    void reached(int textPosition, qint64 sample) override { positions << qMakePair(textPosition, sample); }
    int peak = 0;
    qint64 samples = 0;
    QList<QPair<int, qint64>> positions;
};

// Looks the engine up by name among all engines, returning a reference into that list; without a
// Piper engine no test here can run, so the run ends at once.
SpeechEngine &piper()
{
    for (const auto &engine : SpeechEngines()) {
        if (engine->name() == QLatin1String("Piper"))
            return *engine;
    }
    qFatal("no Piper engine");
}

} // namespace

// The voices are tiny models installed into the user's Piper folder under the test environment, so
// listing and speaking go through the same paths as real voices.
class PiperTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

    // The choice is built as {identifier, name, text, volume, rate}, so volume comes before rate
    // there though rate comes first here; every voice is named "Tiny".
    Result<void> say(const QByteArray &voice, const QByteArray &text, Recorder &recorder, int rate = 0,
                     int volume = 100)
    {
        return piper().speak({voice, QStringLiteral("Tiny"), text, volume, rate}, recorder);
    }

private slots:
    // The engine is started once, before any test speaks or lists voices.
    void initTestCase() { QVERIFY(piper().start().ok()); }

    // Worked example: "tˈɛst" gives 1,0, then t 32,0, ˈ 120,0, ɛ 61,0, s 31,0, t 32,0, and ends
    // with 2 and no pad after it.
    void phonemesAndIdsAsPiperMakesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("phonemes");
        QTest::addColumn<QList<qint64>>("ids"); // the whole, or its end
        QTest::newRow("Test 1.") << "Test 1."
                                 << "tˈɛst wˈʌn."
                                 << QList<qint64>{1, 0,  32, 0,   120, 0,   61, 0,  31, 0,  32, 0, 3,
                                                  0, 35, 0,  120, 0,   102, 0,  26, 0,  10, 0,  2};
        // Only the tail is given, from the space before "tˈuː" onward, so the digit's own phonemes
        // and the end are checked.
        QTest::newRow("Test 2.") << "Test 2."
                                 << "tˈɛst tˈuː."
                                 << QList<qint64>{3, 0, 32, 0, 120, 0, 33, 0, 122, 0, 10, 0, 2};
        QTest::newRow("test") << "test"
                              << "tˈɛst" << QList<qint64>{1, 0, 32, 0, 120, 0, 61, 0, 31, 0, 32, 0, 2};
    }
    void phonemesAndIdsAsPiperMakesThem()
    {
        QFETCH(QString, text);
        QFETCH(QString, phonemes);
        QFETCH(QList<qint64>, ids);
        const PiperVoiceConfig config = factsConfig();
        QCOMPARE(PiperPhonemes(text, config), phonemes);
        const PiperIds made = PhonemeIds(phonemes, config);
        QCOMPARE(made.missing, 0);
        // Takes the last ids.size() ids, or all of them if fewer were made, so the iterator never
        // goes before the start; a shorter result then fails on its size.
        const QList<qint64> got(
            made.ids.end() - std::min<std::size_t>(made.ids.size(), std::size_t(ids.size())), made.ids.end());
        QCOMPARE(got, ids);
        // A phoneme the map lacks is left out and counted.
        QCOMPARE(PhonemeIds(phonemes + QStringLiteral("ʒ"), config).missing, 1);
    }

    // Clauses keep their punctuation, one blank apart, as Piper's own do.
    void clausesKeepTheirPunctuation()
    {
        const PiperVoiceConfig config = factsConfig();
        QCOMPARE(PiperPhonemes(QStringLiteral("Test, test; test!"), config),
                 QStringLiteral("tˈɛst, tˈɛst; tˈɛst!"));
    }

    // The voice list shows each voice with its language and quality, a voice
    // of several speakers once for each; a model without a configuration is
    // not offered.
    void voicesAreListedFromTheUsersFolder()
    {
        // Install returns the model's path, empty when it failed.
        QVERIFY(!PiperVoices::install(QStringLiteral("en_US-tiny-x_low"), QStringLiteral("tone")).isEmpty());
        QVERIFY(!PiperVoices::install(
                     QStringLiteral("en_US-pair-x_low"), QStringLiteral("speakers"),
                     PiperVoices::config(PiperVoices::englishMap(), 22050,
                                         {{QStringLiteral("ann"), 0}, {QStringLiteral("bob"), 1}}))
                     .isEmpty());
        // A model with no configuration beside it: not listed, but reported among the voices not
        // offered.
        Fixtures::writeFile(UserPiperVoiceFolder() + QStringLiteral("/alone.onnx"), "x");
        // A configuration that is a pipe would hold every listing for ever.
        Fixtures::writeFile(UserPiperVoiceFolder() + QStringLiteral("/piped.onnx"), "x");
        // Mode 0600: only the test's user may open it.
        QCOMPARE(
            ::mkfifo(QFile::encodeName(UserPiperVoiceFolder() + QStringLiteral("/piped.onnx.json")), 0600),
            0);
        // "#" parts a model from its speaker in an identifier, and "%" escapes it.
        QVERIFY(!PiperVoices::install(QStringLiteral("p#q%23"), QStringLiteral("tone")).isEmpty());
        // Its model card, as Piper's voices come with one: its licence is shown.
        Fixtures::writeFile(UserPiperVoiceFolder() + QStringLiteral("/en_US-tiny-x_low.MODEL_CARD"),
                            "# Model card for tiny (x_low)\n\n* Language: en_US\n\n## Dataset\n\n"
                            "* URL: https://example.org/tiny\n* License: CC BY 4.0 (research only)\n");
        // Each voice becomes "name=identifier=language=licence"; the language and quality in the
        // name come from the configuration, as the p#q%23 row shows, whose file name holds
        // neither.
        QStringList names;
        const Result<QList<VoiceInfo>> listed = piper().voices();
        QVERIFY(listed.ok());
        for (const VoiceInfo &voice : listed.value())
            names << voice.name + QLatin1Char('=') + QString::fromUtf8(voice.identifier) + QLatin1Char('=') +
                         voice.language + QLatin1Char('=') + voice.licence;
        // A voice of two speakers gives one entry each, with "#speaker" after the model; in the
        // escaped name "#" becomes %23 and "%" becomes %25, so "p#q%23" becomes "p%23q%2523". Only
        // the tiny voice has a model card, so only it shows a licence.
        QCOMPARE(
            names,
            (QStringList{
                QStringLiteral("Piper en_US-pair-x_low ann (en_US, x_low)=piper/en_US-pair-x_low#ann=en-us="),
                QStringLiteral("Piper en_US-pair-x_low bob (en_US, x_low)=piper/en_US-pair-x_low#bob=en-us="),
                QStringLiteral("Piper en_US-tiny-x_low (en_US, x_low)=piper/en_US-tiny-x_low=en-us=CC BY 4.0 "
                               "(research only)"),
                QStringLiteral("Piper p#q%23 (en_US, x_low)=piper/p%23q%2523=en-us=")}));
        // The first reason's ending can vary, so only its start is compared.
        const QStringList notOffered = PiperVoicesNotOffered();
        QCOMPARE(notOffered.size(), 2);
        QVERIFY2(
            notOffered[0].startsWith(QStringLiteral("Piper voice alone: its configuration alone.onnx.json "
                                                    "cannot be read")),
            qPrintable(notOffered[0]));
        QCOMPARE(
            notOffered[1],
            QStringLiteral("Piper voice piped: its configuration piped.onnx.json is not a regular file"));
        Recorder escaped;
        // The last entry is p#q%23; speaking it by its escaped identifier shows that the escaping
        // leads back to the right file.
        QVERIFY(say(listed->last().identifier, "Hello.", escaped).ok());
        QVERIFY(escaped.samples > 0);
        // Removed so that later listings in the same folder do not meet these files.
        for (const char *name :
             {"/alone.onnx", "/piped.onnx", "/piped.onnx.json", "/p#q%23.onnx", "/p#q%23.onnx.json"})
            QFile::remove(UserPiperVoiceFolder() + QLatin1String(name));
    }

    // Each sentence is reached where its sound starts; the rate slider paces
    // the voice as it does the others; the volume scales it; each speaker is
    // its own voice.
    void speechFollowsTheChoices()
    {
        const QString model = PiperVoices::install(QStringLiteral("paced"), QStringLiteral("tone"));
        QVERIFY(!model.isEmpty());
        // Two sentences on the first line and one after the newline: three positions are expected.
        const QByteArray text = "The keeper climbed the stair. It held.\nThen it fell.";
        Recorder normal, fast, quiet, byPath;
        QVERIFY(say("piper/paced", text, normal).ok());
        QCOMPARE(normal.positions.size(), 3);
        QVERIFY(normal.positions[0].first == 1 && normal.positions[0].second <= 2); // the tone starts at once
        // The newline is at index 38, so "Then" starts at 0-based 39, which is position 40 counted
        // from 1.
        QCOMPARE(normal.positions[2].first, text.indexOf('\n') + 2);
        QVERIFY(normal.positions[1].second > normal.positions[0].second);
        // A peak of 0.3 of full scale is about 9830.
        QVERIFY(normal.peak > 9000 && normal.peak < 10500); // the model's 0.3
        QVERIFY(say("piper/paced", text, fast, 10).ok());
        // The sentences, less Piper's fixed pause after each.
        const auto speech = [](const Recorder &r) { return double(r.samples - r.positions.size() * 4410); };
        const double ratio = speech(normal) / speech(fast);
        // The eSpeak NG pace in speech_test goes from 175 to 450 words a minute at +10, about 2.6
        // times, which this range takes in.
        QVERIFY2(ratio > 2.5 && ratio < 3.5, qPrintable(QString::number(ratio)));
        QVERIFY(say("piper/paced", text, quiet, 0, 50).ok());
        // Volume 50 should halve the peak, give or take 200.
        QVERIFY(std::abs(quiet.peak - normal.peak / 2) < 200);
        QVERIFY(say(QFile::encodeName(model), text, byPath).ok());
        // The same sample count by path as by "piper/paced" shows that both name the same model.
        QCOMPARE(byPath.samples, normal.samples);

        QVERIFY(!PiperVoices::install(
                     QStringLiteral("pair"), QStringLiteral("speakers"),
                     PiperVoices::config(PiperVoices::englishMap(), 22050,
                                         {{QStringLiteral("ann"), 0}, {QStringLiteral("bob"), 1}}))
                     .isEmpty());
        Recorder ann, bob;
        QVERIFY(say("piper/pair#ann", "Hello.", ann).ok());
        QVERIFY(say("piper/pair#bob", "Hello.", bob).ok());
        // The speakers model must sound speaker 1 louder, by at least half again, for the speaker
        // id to be shown to reach it.
        QVERIFY2(bob.peak > ann.peak * 3 / 2,
                 qPrintable(QStringLiteral("%1 %2").arg(ann.peak).arg(bob.peak)));
        Recorder nobody;
        // A speaker the configuration does not name is refused, not spoken by another.
        QCOMPARE(say("piper/pair#carol", "Hello.", nobody).kind(), FailureKind::VoiceUnusable);
    }

    // A user's voice files are untrusted: each damage is a reason, never a crash.
    void unusableVoicesSayWhy_data()
    {
        QTest::addColumn<QString>("kind");    // the model piper_model.py makes, or what the file holds
        QTest::addColumn<QByteArray>("json"); // empty: no configuration
        QTest::addColumn<QString>("reason");
        const QByteArray good = PiperVoices::config();
        // The map without "_", the pad, to trigger the missing start, end or pad reason.
        QJsonObject noPad = PiperVoices::englishMap();
        noPad.remove(QStringLiteral("_"));
        QTest::newRow("an empty model") << "empty" << good << "its model is empty";
        QTest::newRow("a model of garbage") << "garbage" << good << "its model cannot be read";
        QTest::newRow("a truncated model") << "truncated" << good << "its model cannot be read";
        QTest::newRow("the wrong output shape") << "wrong-shape" << good << "no audio of the shape";
        QTest::newRow("no configuration") << "tone" << QByteArray() << "its configuration broken.onnx.json";
        QTest::newRow("a configuration that is a pipe")
            << "tone" << QByteArray("fifo") << "its configuration broken.onnx.json is not a regular file";
        QTest::newRow("a model that is a pipe")
            << "fifo" << good << "its model broken.onnx is not a regular file";
        QTest::newRow("a broken configuration") << "tone" << QByteArray("{\"audio\": ") << "not valid JSON";
        QTest::newRow("no pad in the map")
            << "tone" << PiperVoices::config(noPad) << "lacks the start, end or pad";
        QTest::newRow("no sample rate")
            << "tone" << PiperVoices::config(PiperVoices::englishMap(), 0) << "no usable sample rate";
        QTest::newRow("an output of five dimensions") << "rank-five" << good << "no audio of the shape";
        QTest::newRow("samples that are no numbers") << "nan" << good << "audio that is not numbers";
        QJsonObject manyIds = PiperVoices::englishMap();
        QJsonArray ids;
        // The stress mark gets 20,000 ids; the expected reason speaks of more than 8.
        for (int i = 0; i < 20000; ++i)
            ids.append(0);
        manyIds.insert(QStringLiteral("ˈ"), ids);
        QTest::newRow("a phoneme of twenty thousand ids")
            << "tone" << PiperVoices::config(manyIds) << "more than 8 ids";
        // The configuration's 0.667 becomes 1e39, more than the largest 32-bit float (about
        // 3.4e38) can hold.
        QTest::newRow("noise beyond numbers")
            << "tone" << QByteArray(PiperVoices::config()).replace("0.667", "1e39") << "noise scales";
        // The configuration names an eSpeak NG voice that is not installed.
        QTest::newRow("an eSpeak NG voice that is not there")
            << "tone" << QByteArray(PiperVoices::config()).replace("\"en-us\"", "\"xx-none\"")
            << "is not installed";
    }
    void unusableVoicesSayWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        const QString model = UserPiperVoiceFolder() + QStringLiteral("/broken.onnx");
        // Each row reuses broken.onnx, so files left by the row before, fifos included, are
        // cleared first.
        QFile::remove(model);
        QFile::remove(model + QStringLiteral(".json"));
        if (kind == QLatin1String("empty")) {
            Fixtures::writeFile(model, "");
        } else if (kind == QLatin1String("garbage")) {
            Fixtures::writeFile(model, QByteArray(5000, '\x7f'));
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY(PiperVoices::makeModel(QStringLiteral("tone"), model));
            QFile file(model);
            // Half the bytes of a well-made model.
            QVERIFY(file.resize(file.size() / 2));
        } else if (kind == QLatin1String("fifo")) {
            // A reader opening a fifo would wait for a writer that never comes.
            QCOMPARE(::mkfifo(QFile::encodeName(model).constData(), 0600), 0);
        } else {
            QVERIFY(PiperVoices::makeModel(kind, model));
        }
        // "fifo" in the json column is a marker, not content to write.
        if (json == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(model + QStringLiteral(".json")).constData(), 0600), 0);
        else if (!json.isEmpty())
            Fixtures::writeFile(model + QStringLiteral(".json"), json);
        Recorder none;
        // The voice name "Broken" is what the reason quotes.
        const Result<void> spoken =
            piper().speak({"piper/broken", QStringLiteral("Broken"), "Words to say.", 100, 0}, none);
        QCOMPARE(spoken.kind(), FailureKind::VoiceUnusable);
        QVERIFY2(spoken.reason().startsWith(QStringLiteral("The voice \"Broken\" cannot be used: ")) &&
                     spoken.reason().contains(reason),
                 qPrintable(spoken.reason()));
        // A refused voice writes no sound at all before failing.
        QCOMPARE(none.samples, 0);
    }
};

// Runs on a core application, with no window system needed.
QTEST_GUILESS_MAIN(PiperTest)
#include "piper_test.moc"
