// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/bookvoice.h"

#include "core/base/language.h"
#include "core/convert/speech/speechengines.h"

// If listing the installed voices fails, or no voice has this identifier, the result is "en".
QString VoiceLanguage(const QByteArray &identifier)
{
    const Result<QList<VoiceInfo>> voices = InstalledVoices();
    for (const VoiceInfo &voice : voices ? voices.value() : QList<VoiceInfo>()) {
        if (voice.identifier == identifier)
            return voice.language;
    }
    return QStringLiteral("en"); // the default voice
}

SpeechChoice BookVoice(const JobSettings &settings, const QString &bookLanguage, QString *note)
{
    // The chosen speech is kept when the user keeps the voice, when the book declares no language,
    // or when BaseLanguage of both already agree.
    if (settings.keepVoice || bookLanguage.isEmpty() ||
        BaseLanguage(VoiceLanguage(settings.speech.voice)) == BaseLanguage(bookLanguage))
        return settings.speech;
    const Result<QList<VoiceInfo>> voices = InstalledVoices();
    const int best = voices ? VoiceForLanguage(voices.value(), bookLanguage) : -1;
    // A failed voice listing and a missing voice both end here, with the chosen speech kept.
    if (best < 0) {
        if (note)
            *note = QStringLiteral("no installed voice speaks its language, %1; spoken with the chosen voice")
                        .arg(LanguageName(bookLanguage));
        return settings.speech;
    }
    const VoiceInfo &voice = voices.value()[best];
    if (note)
        *note = QStringLiteral("spoken in %1, the book's language, with the voice \"%2\"")
                    .arg(LanguageName(bookLanguage), voice.name);
    // Only the voice and its name change; every other field of the chosen speech carries over.
    SpeechChoice choice = settings.speech;
    choice.voice = voice.identifier;
    choice.voiceName = voice.name;
    return choice;
}
