// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/espeakengine.h"

#include "core/base/language.h"

#include <QFile>
#include <algorithm>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <numeric>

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

} // namespace

QString EspeakEngine::version() const
{
    return QString::fromUtf8(espeak_Info(nullptr));
}

bool EspeakEngine::owns(const QByteArray &identifier) const
{
    (void)identifier;
    return true; // asked last: the identifiers no other engine claims
}

Result<void> EspeakEngine::start()
{
    if (m_started)
        return {};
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
        return Failed(QStringLiteral("The speech engine (eSpeak NG) cannot be started: ") +
                      QString::fromLocal8Bit(message));
    }
    espeak_SetSynthCallback(synthCallback);
    m_started = true;
    return {};
}

Result<QList<VoiceInfo>> EspeakEngine::voices()
{
    if (const Result<void> started = start(); !started)
        return started.problem();
    QList<VoiceInfo> result;
    QList<int> ranks;
    const espeak_VOICE **voices = espeak_ListVoices(nullptr);
    for (int i = 0; voices && voices[i]; ++i) {
        // A few voices' names join their words with "_"; the list shows words.
        const QString language = QString::fromLatin1(voices[i]->languages ? voices[i]->languages + 1 : "");
        result.append({QString::fromUtf8(voices[i]->name).replace(QLatin1Char('_'), QLatin1Char(' ')),
                       QByteArray(voices[i]->identifier), language});
        ranks.append(LanguageRank(language));
    }
    // Earlier releases stored a voice by its position in the eSpeak NG voices
    // ordered by language rank alone; that position still names the same voice.
    QList<int> legacy(result.size());
    std::iota(legacy.begin(), legacy.end(), 0);
    std::stable_sort(legacy.begin(), legacy.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });
    for (int position = 0; position < legacy.size(); ++position)
        result[legacy[position]].legacyPosition = position;
    return result;
}

Result<void> EspeakEngine::speak(const SpeechRequest &request, SampleSink &sink)
{
    if (const Result<void> started = start(); !started)
        return started.problem();
    // Each call starts from a known voice: espeak-ng remembers the last one.
    if (request.voice.isEmpty()) {
        if (espeak_SetVoiceByName("en") != EE_OK)
            return Failed(QStringLiteral("The default voice cannot be used."), FailureKind::VoiceUnusable);
    } else if (!voiceFileExists(request.voice) || espeak_SetVoiceByName(request.voice.constData()) != EE_OK) {
        return Failed(QStringLiteral("The voice \"%1\" cannot be used.").arg(request.voiceName),
                      FailureKind::VoiceUnusable);
    }
    espeak_SetParameter(espeakVOLUME, request.volume, 0);
    espeak_SetParameter(espeakRATE, WordsPerMinute(request.rate), 0);
    const QByteArray text = request.utf8 + '\0';
    const espeak_ERROR result = espeak_Synth(text.constData(), size_t(text.size()), 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, &sink);
    if (result != EE_OK)
        return Failed(QStringLiteral("The speech engine failed to speak."));
    return {};
}
