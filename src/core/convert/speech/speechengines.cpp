// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/speechengines.h"

#include "core/base/language.h"
#include "core/convert/speech/espeakengine.h"
#include "core/convert/speech/fliteengine.h"
#include "core/convert/speech/piperengine.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Every engine, one line each. The first is the default voice's engine, and it is
// asked last whether it owns an identifier: eSpeak NG's identifiers have no prefix
// of their own, so it takes those no other engine claims. Its voices are listed
// first. The engines live as long as the process, as their global state does.
std::vector<std::unique_ptr<SpeechEngine>> makeEngines()
{
    std::vector<std::unique_ptr<SpeechEngine>> list;
    auto espeak = std::make_unique<EspeakEngine>();
    SpeechEngine &phonemes = *espeak; // Piper's voices take their phonemes from eSpeak NG
    list.push_back(std::move(espeak));
    list.push_back(std::make_unique<FliteEngine>());
    list.push_back(std::make_unique<PiperEngine>(phonemes));
    return list;
}

const std::vector<std::unique_ptr<SpeechEngine>> &engines()
{
    static const std::vector<std::unique_ptr<SpeechEngine>> list = makeEngines();
    return list;
}

SpeechEngine &defaultEngine()
{
    return *engines().front();
}

QMutex &engineMutex()
{
    static QMutex mutex;
    return mutex;
}

SpeechEngine &engineFor(const QByteArray &identifier)
{
    for (auto engine = engines().begin() + 1; engine != engines().end(); ++engine) {
        if ((*engine)->owns(identifier))
            return **engine;
    }
    return defaultEngine();
}

// The list read last has a lock of its own: it is read while the engines' lock is
// held by a voice speaking on another thread.
QMutex &cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<VoiceInfo> &cachedVoices()
{
    static QList<VoiceInfo> voices;
    return voices;
}

// Hands one run of a text's speech on as part of the whole: its text positions
// and samples counted from the start of the whole text. The silence an engine
// leaves before and after a run is its own and varies (eSpeak NG pauses longer
// after a closing quote than after a full stop), so it is cut to a short head
// and tail, and the pause between runs is the text's alone.
class RunSink : public SampleSink
{
public:
    explicit RunSink(SampleSink &sink)
        : m_sink(sink)
    {
    }
    void startRun(qsizetype textOffset)
    {
        m_textOffset = textOffset;
        m_runStart = m_samples;
        m_runOutput = m_samples;
        m_heard = false;
    }
    bool write(const short *samples, int count) override
    {
        const auto loud = [](short s) { return std::abs(s) > kSilenceLevel; };
        const short *end = samples + count;
        const short *first = std::find_if(samples, end, loud);
        if (first == end) {
            m_held.insert(m_held.end(), samples, end);
            // Silence this long is the text's, not the engine's margin: a
            // voice at volume 0 says a whole run of it.
            if (qsizetype(m_held.size()) > kLongestHeld) {
                const qsizetype over = qsizetype(m_held.size()) - kLongestHeld;
                if (!pass(m_held.data(), over))
                    return false;
                m_held.erase(m_held.begin(), m_held.begin() + over);
            }
            return !m_stopped;
        }
        m_held.insert(m_held.end(), samples, first);
        if (!m_heard) {
            // The silence before the run's first sound: the end of it is kept
            // as a short head, and the run's positions move back by the rest.
            const qsizetype dropped = std::max<qsizetype>(0, qsizetype(m_held.size()) - kTail);
            m_runStart -= dropped;
            m_heard = true;
            if (!pass(m_held.data() + dropped, qsizetype(m_held.size()) - dropped))
                return false;
            handOnReached();
        } else if (!pass(m_held.data(), qsizetype(m_held.size()))) {
            return false;
        }
        m_held.clear();
        const short *last =
            std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), loud).base();
        if (!pass(first, last - first))
            return false;
        m_held.assign(last, end);
        return !m_stopped;
    }
    // The run is over: the silence after its last sound is cut to a short tail.
    bool endRun()
    {
        const bool goOn = pass(m_held.data(), m_heard ? std::min(qsizetype(m_held.size()), kTail)
                                                      : qsizetype(m_held.size()));
        m_held.clear();
        m_heard = true;
        handOnReached();
        return goOn;
    }
    void reached(int textPosition, qint64 sample) override
    {
        // Until the run's first sound, how much of its head goes is not known.
        m_reached.push_back({int(textPosition + m_textOffset), sample});
        if (m_heard)
            handOnReached();
    }
    bool silence(double seconds)
    {
        static const std::vector<short> zeros(2048, 0);
        for (qint64 left = qint64(std::lround(seconds * kSpeechSampleRate)); left > 0 && !m_stopped;) {
            const int count = int(std::min<qint64>(left, qint64(zeros.size())));
            pass(zeros.data(), count);
            left -= count;
        }
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    // Quieter than this is silence (of 32767).
    static constexpr int kSilenceLevel = 64;
    static constexpr qsizetype kTail = kSpeechSampleRate / 20;
    static constexpr qsizetype kLongestHeld = kSpeechSampleRate * 5;

    bool pass(const short *samples, qsizetype count)
    {
        if (count == 0 || m_stopped)
            return !m_stopped;
        if (!m_sink.write(samples, int(count)))
            return !(m_stopped = true);
        m_samples += count;
        return true;
    }

    void handOnReached()
    {
        // A position in the dropped head is where the kept one starts.
        for (const auto &[position, sample] : m_reached)
            m_sink.reached(position, std::max(m_runStart + sample, m_runOutput));
        m_reached.clear();
    }

    std::vector<short> m_held; // silence not handed on yet
    std::vector<std::pair<int, qint64>> m_reached;
    qint64 m_runOutput = 0; // where the run's samples start in the whole
    bool m_heard = false;   // whether the run has made a sound yet
    SampleSink &m_sink;
    qsizetype m_textOffset = 0;
    qint64 m_runStart = 0;
    qint64 m_samples = 0;
    bool m_stopped = false;
};

// Passes everything on, noting whether the engine said where in the text its
// speech was.
class PositionCheck : public SampleSink
{
public:
    explicit PositionCheck(SampleSink &sink)
        : m_sink(sink)
    {
    }
    bool write(const short *data, int count) override
    {
        samples += count;
        const bool goOn = m_sink.write(data, count);
        stopped = stopped || !goOn;
        return goOn;
    }
    void reached(int textPosition, qint64 sample) override
    {
        positioned = true;
        m_sink.reached(textPosition, sample);
    }
    qint64 samples = 0;
    bool positioned = false;
    bool stopped = false;

private:
    SampleSink &m_sink;
};

class MemorySink : public SampleSink
{
public:
    bool write(const short *samples, int count) override
    {
        m_samples.append(reinterpret_cast<const char *>(samples), count * 2);
        return true;
    }
    void reached(int, qint64) override {} // a sample has no chapters
    QByteArray m_samples;
};

} // namespace

Result<QList<VoiceInfo>> InstalledVoices(QStringList *unlisted)
{
    std::unique_lock lock(engineMutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        {
            QMutexLocker cacheLock(&cacheMutex());
            if (!cachedVoices().isEmpty())
                return cachedVoices();
        }
        lock.lock();
    }
    QList<VoiceInfo> all;
    std::optional<Problem> firstProblem;
    QStringList problems;
    bool anyListed = false;
    for (const auto &engine : engines()) {
        Result<QList<VoiceInfo>> voices = engine->voices();
        if (!voices) {
            if (!firstProblem)
                firstProblem = voices.problem();
            problems << voices.reason();
            continue;
        }
        anyListed = true;
        all += voices.value();
    }
    if (!anyListed && firstProblem)
        return *firstProblem;
    if (unlisted)
        *unlisted = problems;
    // The voices of the user's own language come first, so the first voice, which
    // a first start selects, speaks the user's language; within each rank the
    // voices go by the names the list shows. A stored choice is found again by
    // the voice's identifier, whatever the order (see StoredVoicePositionIn).
    QList<int> ranks;
    for (const VoiceInfo &voice : std::as_const(all))
        ranks.append(LanguageRank(voice.language));
    QList<int> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (ranks[a] != ranks[b])
            return ranks[a] < ranks[b];
        return all[a].name.compare(all[b].name, Qt::CaseInsensitive) < 0;
    });
    QList<VoiceInfo> ordered;
    for (int i : order)
        ordered.append(all[i]);
    QMutexLocker cacheLock(&cacheMutex());
    cachedVoices() = ordered;
    return ordered;
}

int FindVoice(const QList<VoiceInfo> &voices, const QString &wanted, bool positionsAllowed)
{
    bool numeric = false;
    const int position = wanted.toInt(&numeric);
    if (numeric && positionsAllowed)
        return position >= 0 && position < voices.size() ? position : -1;
    // An identifier is unique; a name may be shared (two downloaded voices whose
    // file names and speakers read alike), and then it names no one voice.
    int named = -1;
    for (int i = 0; i < voices.size(); ++i) {
        if (QString::fromUtf8(voices[i].identifier) == wanted)
            return i;
        if (voices[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
            named = named == -1 ? i : kAmbiguousVoice;
    }
    return named;
}

int VoiceForLanguage(const QList<VoiceInfo> &voices, const QString &language)
{
    const QString wanted = language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    // The codes eSpeak NG names some languages by: Mandarin for Chinese, Bokmål
    // for Norwegian.
    static const QHash<QString, QString> voiced = {{QStringLiteral("zh"), QStringLiteral("cmn")},
                                                   {QStringLiteral("no"), QStringLiteral("nb")}};
    const QString base = voiced.value(BaseLanguage(language), BaseLanguage(language));
    if (base.isEmpty())
        return -1;
    int sameBase = -1;
    int main = -1;
    for (int i = 0; i < voices.size(); ++i) {
        const VoiceInfo &voice = voices[i];
        // MBROLA voices are listed by eSpeak NG whether or not their data is installed.
        if (voice.identifier.startsWith("mb/"))
            continue;
        const QString spoken = voice.language.toLower();
        if (spoken == wanted && wanted.contains(QLatin1Char('-')))
            return i;
        if (BaseLanguage(spoken) != base)
            continue;
        if (main < 0 &&
            (voice.identifier.endsWith('/' + base.toUtf8()) || spoken == base + QLatin1Char('-') + base))
            main = i;
        if (sameBase < 0)
            sameBase = i;
    }
    return main >= 0 ? main : sameBase;
}

QString LanguageName(const QString &language)
{
    const QLocale locale(BaseLanguage(language));
    if (locale.language() == QLocale::C || BaseLanguage(language).isEmpty())
        return language;
    return QLocale::languageToString(locale.language());
}

const std::vector<std::unique_ptr<SpeechEngine>> &SpeechEngines()
{
    return engines();
}

Result<SpeechVoice> SpeechVoice::create()
{
    std::lock_guard lock(engineMutex());
    if (const Result<void> started = defaultEngine().start(); !started)
        return started.problem();
    return SpeechVoice();
}

void SpeechVoice::selectVoice(const QByteArray &identifier, const QString &name)
{
    m_voiceIdentifier = identifier;
    m_voiceName = name;
}

Result<void> SpeechVoice::speak(const QByteArray &utf8, SampleSink &sink)
{
    std::lock_guard lock(engineMutex());
    SpeechEngine &engine = engineFor(m_voiceIdentifier);
    PositionCheck checked(sink);
    const Result<void> spoken =
        engine.speak({m_voiceIdentifier, m_voiceName, utf8, m_volume, m_rate}, checked);
    // Without positions every chapter mark would fall at the end of the text:
    // an engine that gives none is a fault to say, not to hide.
    // Speech far too short for its words is a voice without its data, which the
    // caller says in its own words; this is for speech that is whole.
    qsizetype words = 0;
    for (const QString &token : QString::fromUtf8(utf8).split(QRegularExpression(QStringLiteral("\\s+"))))
        words +=
            std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.isLetterOrNumber(); }) ? 1 : 0;
    const qint64 wholeSpeech = qint64(words) * kSpeechSampleRate / 10;
    if (spoken && words > 0 && checked.samples >= wholeSpeech && !checked.stopped && !checked.positioned)
        return Failed(
            QStringLiteral("The speech engine %1 did not say where in the text its speech was, so no "
                           "chapter mark could be placed.")
                .arg(engine.name()));
    return spoken;
}

QStringList VoiceFiles(const QByteArray &identifier)
{
    return engineFor(identifier).voiceFiles(identifier);
}

QString VoiceEngineVersion(const QByteArray &identifier)
{
    const SpeechEngine &engine = engineFor(identifier);
    return engine.name() + QLatin1Char(' ') + engine.version();
}

int SpeechVoice::takeUnvoiced()
{
    std::lock_guard lock(engineMutex());
    return engineFor(m_voiceIdentifier).takeUnvoiced();
}

Result<void> SpeechVoice::speakFile(const QString &textFile, SampleSink &sink)
{
    QFile file(textFile);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("File not found: ") + textFile);
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // Runs of text between pause lines are spoken one by one, with the pause's
    // silence between them. Positions count code points, as eSpeak NG does.
    RunSink runs(sink);
    QString run;
    qsizetype runOffset = 0;
    qsizetype lineOffset = 0;
    auto speakRun = [&]() -> Result<void> {
        if (run.isEmpty())
            return {};
        runs.startRun(runOffset);
        const Result<void> spoken = speak(run.toUtf8(), runs);
        run.clear();
        if (spoken)
            runs.endRun();
        return spoken;
    };
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const double pause = PauseOfLine(line);
        if (pause < 0) {
            if (run.isEmpty())
                runOffset = lineOffset;
            run += line;
            run += QLatin1Char('\n');
        } else {
            if (const Result<void> spoken = speakRun(); !spoken)
                return spoken;
            if (!runs.silence(pause))
                return {};
        }
        lineOffset += CodePoints(line) + 1;
        if (runs.stopped())
            return {};
    }
    if (text.endsWith(QLatin1Char('\n')) && run.endsWith(QLatin1Char('\n')))
        run.chop(1); // the file's own last line break is no line of its own
    return speakRun();
}

Result<void> SpeechVoice::load()
{
    // Every engine loads the voice a request names before it speaks, and says
    // nothing for no text: the load alone.
    MemorySink sink;
    return speak(QByteArray(), sink);
}

Result<QByteArray> SpeechVoice::speakToSamples(const QString &text)
{
    MemorySink sink;
    if (const Result<void> spoken = speak(text.toUtf8(), sink); !spoken)
        return spoken.problem();
    return sink.m_samples;
}
