#include "core/convert/speech/speechengine.h"

#include "core/convert/speech/fliteengine.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <mutex>
#include <numeric>

namespace {

QMutex &engineMutex()
{
    static QMutex mutex;
    return mutex;
}

std::atomic<int> engineSampleRate{0};

} // namespace

namespace {

// Called on the speaking thread by espeak-ng for every block of samples.
int synthCallback(short *wav, int count, espeak_EVENT *events)
{
    auto *sink = static_cast<SampleSink *>(events ? events->user_data : nullptr);
    if (sink && wav && count > 0 && !sink->write(wav, count))
        return 1; // stop: the sink could not keep the samples
    for (const espeak_EVENT *event = events; sink && event && event->type != espeakEVENT_LIST_TERMINATED;
         ++event) {
        if (event->type == espeakEVENT_WORD)
            sink->reached(event->text_position, qint64(event->audio_position) * kSpeechSampleRate / 1000);
    }
    return 0;
}

void ensureEngine()
{
    if (engineSampleRate > 0)
        return;
    // espeak_Initialize ends the whole process when its data is missing or broken;
    // these calls report the failure instead, so the window can say what is wrong.
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    if (status == ENS_OK)
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
        char message[512] = {};
        espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
        throw SpeechError(SpeechErrorKind::General,
                          QStringLiteral("The speech engine (eSpeak NG) cannot be started: ") +
                              QString::fromLocal8Bit(message));
    }
    espeak_SetSynthCallback(synthCallback);
    engineSampleRate = espeak_ng_GetSampleRate();
}

class MemorySink : public SampleSink
{
public:
    bool write(const short *samples, int count) override
    {
        m_samples.append(reinterpret_cast<const char *>(samples), count * 2);
        return true;
    }
    QByteArray m_samples;
};

QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20); // PCM
    qToLittleEndian<quint16>(1, p + 22); // mono
    qToLittleEndian<quint32>(kSpeechSampleRate, p + 24);
    qToLittleEndian<quint32>(kSpeechSampleRate * 2, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return h;
}

// eSpeak NG reports success for a voice whose file has gone since it was listed,
// and then crashes while speaking; so the file is looked for first.
bool voiceFileExists(const QByteArray &identifier)
{
    const char *dataPath = nullptr;
    espeak_Info(&dataPath);
    if (!dataPath)
        return true;
    const QByteArray base(dataPath);
    for (const char *folder : {"/voices/", "/lang/"}) {
        if (QFile::exists(QFile::decodeName(base + folder + identifier)))
            return true;
    }
    return false;
}

// 0 for the user's own language and country, 1 for the bare language, 2 for its
// other countries, 3 for the rest.
int languageRank(const char *language)
{
    QString locale = QLocale::system().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale.isEmpty() || locale == QLatin1String("c") || locale == QLatin1String("posix"))
        locale = QStringLiteral("en-gb");
    const QString voiceLanguage = QString::fromLatin1(language).toLower();
    if (voiceLanguage == locale)
        return 0;
    const QString base = locale.section(QLatin1Char('-'), 0, 0);
    if (voiceLanguage == base)
        return 1;
    return voiceLanguage.section(QLatin1Char('-'), 0, 0) == base ? 2 : 3;
}

// The list read last has a lock of its own: it is read while the engine's lock is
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

QList<VoiceInfo> readCache()
{
    QMutexLocker lock(&cacheMutex());
    return cachedVoices();
}

} // namespace

WavWriter::WavWriter(const QString &path)
    : m_file(new QFile(path))
{
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete m_file;
        throw SpeechError(SpeechErrorKind::General, QStringLiteral("Cannot create the sound file ") + path);
    }
    m_file->write(wavHeader(0));
}

WavWriter::~WavWriter()
{
    delete m_file;
}

bool WavWriter::write(const short *samples, int count)
{
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(samples[i], bytes.data() + 2 * i);
    if (m_file->write(bytes) != bytes.size()) {
        m_failed = true;
        return false;
    }
    m_dataBytes += quint64(bytes.size());
    return true;
}

void WavWriter::close()
{
    if (!m_file->isOpen())
        return;
    // The sizes are known only now; past 4 GiB the header keeps the largest size it can hold.
    const quint32 size = m_dataBytes > 0xFFFFFFD3ull ? 0xFFFFFFD3u : quint32(m_dataBytes);
    m_file->seek(0);
    m_file->write(wavHeader(size));
    m_file->close();
    if (m_failed || m_file->error() != QFileDevice::NoError)
        throw SpeechError(SpeechErrorKind::General,
                          QStringLiteral("Disk full or write error: ") + m_file->fileName());
}

int EspeakWordsPerMinute(int rate)
{
    const double wpm = espeakRATE_NORMAL * std::pow(3.0, rate / 10.0);
    return std::clamp(int(std::lround(wpm)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

QList<VoiceInfo> InstalledVoices()
{
    // While a voice speaks on another thread the engine is busy; the list read last
    // is then the answer, so the window never waits for a whole piece to be spoken.
    std::unique_lock lock(engineMutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        const QList<VoiceInfo> cached = readCache();
        if (!cached.isEmpty())
            return cached;
        lock.lock();
    }
    ensureEngine();
    QList<VoiceInfo> result;
    QList<int> ranks;
    const espeak_VOICE **voices = espeak_ListVoices(nullptr);
    for (int i = 0; voices && voices[i]; ++i) {
        // A few voices' names join their words with "_"; the list shows words.
        result.append({QString::fromUtf8(voices[i]->name).replace(QLatin1Char('_'), QLatin1Char(' ')),
                       QByteArray(voices[i]->identifier)});
        ranks.append(languageRank(voices[i]->languages ? voices[i]->languages + 1 : ""));
    }
    // Earlier releases stored a voice by its position in the eSpeak NG voices
    // ordered by language rank alone; that position still names the same voice.
    {
        QList<int> legacy(result.size());
        std::iota(legacy.begin(), legacy.end(), 0);
        std::stable_sort(legacy.begin(), legacy.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });
        for (int position = 0; position < legacy.size(); ++position)
            result[legacy[position]].legacyPosition = position;
    }
    for (const FliteVoiceInfo &flite : FliteVoices()) {
        result.append(flite.voice);
        ranks.append(languageRank(flite.language.toLatin1().constData()));
    }
    // The voices of the user's own language come first, so the first voice, which
    // a first start selects, speaks the user's language; within each rank the
    // voices go by the names the list shows. A stored choice is found again by
    // the voice's identifier, whatever the order (see StoredVoicePositionIn).
    QList<int> order(result.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (ranks[a] != ranks[b])
            return ranks[a] < ranks[b];
        return result[a].name.compare(result[b].name, Qt::CaseInsensitive) < 0;
    });
    QList<VoiceInfo> ordered;
    for (int i : order)
        ordered.append(result[i]);
    QMutexLocker cacheLock(&cacheMutex());
    cachedVoices() = ordered;
    return ordered;
}

SpeechVoice::SpeechVoice()
{
    std::lock_guard lock(engineMutex());
    ensureEngine();
}

QList<VoiceInfo> LastListedVoices()
{
    const QList<VoiceInfo> cached = readCache();
    return cached.isEmpty() ? InstalledVoices() : cached;
}

void SpeechVoice::selectVoice(int position)
{
    const QList<VoiceInfo> voices = LastListedVoices();
    if (position < 0 || position >= voices.size())
        throw SpeechError(SpeechErrorKind::General,
                          QStringLiteral("There is no voice at position %1.").arg(position));
    m_voiceIdentifier = voices[position].identifier;
    m_voiceName = voices[position].name;
}

void SpeechVoice::setVolume(int volume)
{
    m_volume = volume;
}

void SpeechVoice::setRate(int rate)
{
    m_rate = rate;
}

void SpeechVoice::speak(const QByteArray &utf8, SampleSink &sink)
{
    std::lock_guard lock(engineMutex());
    ensureEngine();
    if (m_voiceIdentifier.startsWith(kFlitePrefix)) {
        FliteSpeak(m_voiceIdentifier, m_voiceName, utf8, m_volume, m_rate, sink);
        return;
    }
    // Each call starts from a known voice: espeak-ng remembers the last one.
    if (m_voiceIdentifier.isEmpty()) {
        if (espeak_SetVoiceByName("en") != EE_OK)
            throw SpeechError(SpeechErrorKind::VoiceUnusable,
                              QStringLiteral("The default voice cannot be used."));
    } else if (!voiceFileExists(m_voiceIdentifier) ||
               espeak_SetVoiceByName(m_voiceIdentifier.constData()) != EE_OK) {
        throw SpeechError(SpeechErrorKind::VoiceUnusable,
                          QStringLiteral("The voice \"%1\" cannot be used.").arg(m_voiceName));
    }
    espeak_SetParameter(espeakVOLUME, m_volume, 0);
    espeak_SetParameter(espeakRATE, EspeakWordsPerMinute(m_rate), 0);
    const QByteArray text = utf8 + '\0';
    const espeak_ERROR result = espeak_Synth(text.constData(), size_t(text.size()), 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, &sink);
    if (result != EE_OK)
        throw SpeechError(SpeechErrorKind::General, QStringLiteral("The speech engine failed to speak."));
}

void SpeechVoice::speakFile(const QString &textFile, SampleSink &sink)
{
    QFile file(textFile);
    if (!file.open(QIODevice::ReadOnly))
        throw SpeechError(SpeechErrorKind::General, QStringLiteral("File not found: ") + textFile);
    const QByteArray text = file.readAll();
    file.close();
    speak(text, sink);
}

QByteArray SpeechVoice::speakToSamples(const QString &text)
{
    MemorySink sink;
    speak(text.toUtf8(), sink);
    return sink.m_samples;
}
