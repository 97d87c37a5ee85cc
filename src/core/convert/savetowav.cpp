/*
 * Speaks a text through a SpeechVoice, either into samples handed to a player when no WAV path is
 * given or into a WAV file, while the caller's events keep being pumped. Each setup step runs
 * under an ErrorTrap tagged with a line number, so a failed step is reported with where it
 * happened. The result is empty on success, otherwise a description, flagged when the voice itself
 * cannot be used.
 */
#include "core/convert/savetowav.h"

#include "core/base/pump.h"
#include "core/convert/speechengine.h"

#include <QFile>
#include <memory>
#include <optional>

QString VoiceUnusableMessage(const QString &reason)
{
    // Two carriage returns set the advice apart from the reason.
    return reason + QStringLiteral("\r\rPlease try selecting another voice from the dropdown.");
}

SpeechResult SaveToWAV(const QString &textSource, const QString &wavPath, const SpeechChoice &choice,
                       StageContext &context, const SamplePlayer &play)
{
    ErrorTrap trap(context, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("SaveToWAV")));
    const Pump pump = [&context] { context.pump(); };
    std::optional<SpeechError> pending;
    std::unique_ptr<SpeechVoice> voice;

    trap.step(100, [&] { voice = std::make_unique<SpeechVoice>(); });
    // A failed step leaves the voice null, so nothing further can be spoken.
    if (!voice)
        return {QStringLiteral("the speech engine could not be started")};
    // -1 keeps the engine's default voice.
    if (choice.voicePosition != -1)
        trap.step(106, [&] { voice->selectVoice(choice.voicePosition); });
    trap.step(108, [&] { voice->setVolume(choice.volume); });
    trap.step(110, [&] { voice->setRate(choice.rate); });
    if (wavPath.isEmpty()) {
        trap.setLine(136);
        try {
            QByteArray samples;
            // The speech runs while the pump keeps calling the context, so the caller's events are
            // not held up.
            RunWhilePumping([&] { samples = voice->speakToSamples(textSource); }, pump);
            if (play)
                play(samples);
        } catch (const SpeechError &error) {
            // Kept rather than returned, so the voice is still released below before the error
            // goes back.
            pending = error;
        } catch (const Failure &failure) {
            // Sound that cannot be played is not the voice's fault: say so plainly.
            trap.report(failure.description());
        }
    } else {
        std::unique_ptr<WavWriter> stream;
        trap.step(122, [&] { stream = std::make_unique<WavWriter>(wavPath); });
        trap.step(124, [&] { context.pump(); });
        // Null when the writer could not be made in the step above.
        if (!stream)
            return {QStringLiteral("the sound file could not be created")};
        trap.setLine(126);
        bool closed = false;
        try {
            RunWhilePumping([&] { voice->speakFile(textSource, *stream); }, pump);
            // Stays false when speaking threw or the close step failed.
            closed = trap.step(128, [&] { stream->close(); });
        } catch (const SpeechError &error) {
            pending = error;
        }
        // The writer is released before its file is removed.
        stream.reset();
        if (!closed) {
            QFile::remove(wavPath); // half a piece must not pass for a whole one
            if (!pending)
                return {QStringLiteral("the sound file could not be written whole")};
        }
    }
    trap.setLine(138);
    voice.reset();

    trap.setLine(140);
    if (!pending)
        return {};
    // The VoiceUnusable flag lets the caller suggest choosing another voice.
    return {pending->description(), pending->kind() == SpeechErrorKind::VoiceUnusable};
}
