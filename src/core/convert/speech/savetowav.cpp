// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/savetowav.h"

#include "core/base/pump.h"
#include "core/convert/audio/loudness.h"
#include "core/convert/audio/speechsegments.h"
#include "core/convert/speech/speechengines.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// eSpeak NG's fastest rate is 450 words a minute; speech under a third of that
// length is no speech of the text (a voice whose dictionary is missing says a
// syllable or two for a whole page).
constexpr double kFewestSecondsPerWord = 60.0 / 450 / 3;

// A stretch is about four minutes of speech; one that runs far longer (a
// paragraph without an end) is levelled by its first ten minutes, so what is
// held back stays bounded.
constexpr qint64 kLevelledAhead = qint64(10) * 60 * kSpeechSampleRate;

int spokenWords(const QString &textFile)
{
    QFile file(textFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int words = 0;
    bool inWord = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (PauseOfLine(line) >= 0)
            continue; // silence, not words
        for (const QChar c : line) {
            const bool wordChar = c.isLetterOrNumber();
            words += wordChar && !inWord ? 1 : 0;
            inWord = wordChar;
        }
        inWord = false;
    }
    return words;
}

// Hands the samples on until the caller cancels; speech then ends at its next block.
class StoppableSink : public SampleSink
{
public:
    StoppableSink(SampleSink &sink, const std::atomic<bool> &stop)
        : m_sink(sink)
        , m_stop(stop)
    {
    }
    bool write(const short *samples, int count) override
    {
        if (m_stop)
            return false;
        m_samples += quint64(count);
        return m_sink.write(samples, count);
    }
    void reached(int textPosition, qint64 sample) override
    {
        if (textPosition <= 0)
            return; // eSpeak NG's closing event says 0
        m_position = textPosition;
        for (Chapter &chapter : m_chapters) {
            if (chapter.sample < 0 && textPosition - 1 >= chapter.offset)
                chapter.sample = sample;
        }
        // Positions come in text order: the sentences reached are those before it.
        for (; m_nextSentence < m_sentences.size() && textPosition - 1 >= m_sentences[m_nextSentence].offset;
             ++m_nextSentence)
            m_sentences[m_nextSentence].sample = sample;
    }
    // Set before speech starts, read after it ended.
    struct Chapter
    {
        qsizetype offset;
        QString title;
        qint64 sample = -1;
    };
    std::vector<Chapter> m_chapters;
    struct Sentence
    {
        qsizetype offset;
        QString text;
        double pauseAfter = 0; // the silence of the pause lines after it
        qint64 sample = -1;
    };
    std::vector<Sentence> m_sentences;
    std::size_t m_nextSentence = 0;
    // Read on the calling thread while speech goes on.
    quint64 samples() const { return m_samples; }
    int position() const { return m_position; }

private:
    SampleSink &m_sink;
    const std::atomic<bool> &m_stop;
    std::atomic<quint64> m_samples = 0;
    std::atomic<int> m_position = 0;
};

std::vector<StoppableSink::Chapter> readChapters(const QString &textFile)
{
    std::vector<StoppableSink::Chapter> chapters;
    for (const ChapterStart &start : ReadChapterStarts(textFile))
        chapters.push_back({start.offset, start.title});
    return chapters;
}

// The sentences of a speech text, where they start and the pauses after them.
std::vector<StoppableSink::Sentence> readSentences(const QString &textFile)
{
    std::vector<StoppableSink::Sentence> sentences;
    QFile file(textFile);
    if (!file.open(QIODevice::ReadOnly))
        return sentences;
    const QString text = QString::fromUtf8(file.readAll());
    qsizetype lineOffset = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const qsizetype points = CodePoints(line);
        if (const double pause = PauseOfLine(line); pause >= 0) {
            if (!sentences.empty())
                sentences.back().pauseAfter += pause;
        } else {
            for (const LineSentence &sentence : SentencesOf(line.toString())) {
                if (const QString said = sentence.text.simplified(); !said.isEmpty())
                    sentences.push_back({lineOffset + sentence.start, said});
            }
        }
        lineOffset += points + 1;
    }
    return sentences;
}

// Each sentence from where it was reached to where the next begins, less the
// pause between them; one never reached starts where the next one does.
QList<TimedLine> timedLines(const std::vector<StoppableSink::Sentence> &sentences, qint64 total)
{
    QList<TimedLine> lines(qsizetype(sentences.size()));
    qint64 next = total;
    for (qsizetype i = qsizetype(sentences.size()) - 1; i >= 0; --i) {
        const StoppableSink::Sentence &sentence = sentences[std::size_t(i)];
        const qint64 start = sentence.sample >= 0 ? std::min(sentence.sample, next) : next;
        const double end = std::max(double(start), double(next) - sentence.pauseAfter * kSpeechSampleRate);
        lines[i] = {double(start) / kSpeechSampleRate, end / kSpeechSampleRate, sentence.text};
        next = start;
    }
    return lines;
}

} // namespace

QString VoiceUnusableMessage(const QString &reason)
{
    return reason + QStringLiteral("\r\rPlease try selecting another voice from the dropdown.");
}

Result<SpokenPiece> SaveToWAV(const QString &textFile, const SpeechChoice &choice, StageContext &context,
                              SegmentWriter &segments)
{
    ErrorTrap trap(context, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("SaveToWAV")));
    std::atomic<bool> stop{false};
    SpokenPiece made;
    const StoppableSink *speaking = nullptr;
    const Pump pump = [&] {
        context.pump();
        if (context.cancelled())
            stop = true;
        if (speaking)
            context.speechProgress(speaking->position(), double(speaking->samples()) / kSpeechSampleRate);
    };
    std::optional<Problem> pending;
    std::optional<SpeechVoice> voice;

    trap.step(100, [&]() -> Result<void> {
        Result<SpeechVoice> started = SpeechVoice::create();
        if (!started)
            return started.problem();
        voice = std::move(started.value());
        return {};
    });
    if (!voice)
        return Failed(QStringLiteral("the speech engine could not be started"));
    if (!choice.voice.isEmpty())
        trap.step(106, [&] { voice->selectVoice(choice.voice, choice.voiceName); });
    trap.step(108, [&] { voice->setVolume(choice.volume); });
    trap.step(110, [&] { voice->setRate(choice.rate); });
    trap.step(124, [&] { context.pump(); });
    bool finished = false;
    // Speech is levelled on its way to the segments; the whole stretch is held
    // back for it, up to kLevelledAhead.
    std::optional<LoudnessLeveller> leveller;
    if (choice.loudness)
        leveller.emplace(segments, *choice.loudness, choice.volume, kLevelledAhead,
                         segments.encoding().peakRise, segments.encoding().bandwidth);
    StoppableSink sink(leveller ? static_cast<SampleSink &>(*leveller) : segments, stop);
    sink.m_chapters = readChapters(textFile);
    sink.m_sentences = readSentences(textFile);
    speaking = &sink;
    const auto notSpeaking = qScopeGuard([&] { speaking = nullptr; });
    Result<void> spoken;
    voice->takeUnvoiced(); // what was spoken before is not this text's
    // A library that throws while it speaks (out of memory) fails this step,
    // reported by the trap, and the piece with it.
    if (!trap.step(126, [&] {
            RunWhilePumping(
                [&] {
                    spoken = voice->speakFile(textFile, sink);
                    // What the leveller still holds goes on from this thread too: it can
                    // fill more segments than may wait on disk, and only the pump, on
                    // the other thread, makes room for them.
                    if (spoken && !stop && leveller)
                        leveller->finish(); // when the segments refuse speech, they say why below
                },
                pump);
        }))
        spoken = Failed(QStringLiteral("the speech engine failed while it spoke %1").arg(textFile));
    made.unvoiced = voice->takeUnvoiced();
    if (!spoken) {
        pending = spoken.problem();
    } else if (!stop) {
        // Why the segments could not be written (a full disk) is the piece's
        // one reason, said once by whoever asked for the speech.
        const Result<void> done = segments.finish();
        finished = done.ok();
        if (!done)
            pending = done.problem();
    }
    const int words = finished && !pending ? spokenWords(textFile) : 0;
    const double seconds = double(sink.samples()) / kSpeechSampleRate;
    made.seconds = seconds - double(segments.shortenedBy()) / kSpeechSampleRate;
    made.lines = timedLines(
        sink.m_sentences,
        std::min<qint64>(qint64(sink.samples()), qint64(std::llround(made.seconds * kSpeechSampleRate))));
    for (const StoppableSink::Chapter &chapter : sink.m_chapters)
        made.chapters.append(
            {chapter.title, chapter.sample < 0 ? seconds : double(chapter.sample) / kSpeechSampleRate});
    QString shortSpeech;
    if (words > 0 && seconds < words * kFewestSecondsPerWord) {
        const QString voiceName = voice->name().isEmpty()
                                      ? QStringLiteral("the default voice")
                                      : QStringLiteral("the voice \"%1\"").arg(voice->name());
        shortSpeech = QStringLiteral("%1 made %2 s of speech for %3 words of %4, so it cannot speak this "
                                     "text (its voice data may be incomplete)")
                          .arg(voiceName)
                          .arg(seconds, 0, 'f', 2)
                          .arg(words)
                          .arg(textFile);
    }
    if (!finished || !shortSpeech.isEmpty()) {
        if (stop)
            return Failed(QStringLiteral("the speech was stopped"));
        if (!shortSpeech.isEmpty())
            return Failed(shortSpeech);
    }
    trap.setLine(138);
    voice.reset();

    trap.setLine(140);
    if (pending)
        return *pending;
    return made;
}
