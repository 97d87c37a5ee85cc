#pragma once

#include "core/base/failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The speech layer over espeak-ng and Flite. Both are one engine per process with
// global state and neither is re-entrant, so this layer keeps the only global
// state of the core: the engines' one lock, whether eSpeak NG has been started,
// the voice list read last and Flite's loaded voices. One SpeechVoice speaks at a time (the lock makes sure
// of that); speaking may happen on a worker thread while the calling thread pumps.

struct VoiceInfo
{
    QString name;
    QByteArray identifier;   // eSpeak NG's, or "flite/<voice>"
    int legacyPosition = -1; // where earlier releases listed it (eSpeak NG voices only, by
                             // language then engine order); -1 for voices they did not have
};

enum class SpeechErrorKind { General, VoiceUnusable };

class SpeechError : public Failure
{
public:
    SpeechError(SpeechErrorKind kind, const QString &description)
        : Failure(description)
        , m_kind(kind)
    {
    }
    SpeechErrorKind kind() const { return m_kind; }

private:
    SpeechErrorKind m_kind;
};

inline constexpr int kSpeechSampleRate = 22050;

// espeak-ng's words per minute for a rate of -10..10, on a logarithmic scale around
// the normal speed: +10 is about three times as fast, -10 about a third.
int EspeakWordsPerMinute(int rate);

// Every installed voice, in an order that stays the same from one call to the next.
// Throws when the speech engine cannot be started.
QList<VoiceInfo> InstalledVoices();
// The voices as they were listed last (listing them now if they never were). A
// voice is chosen by its position in this list, so the position the drop-down
// shows is the voice that speaks even when voices come or go in between.
QList<VoiceInfo> LastListedVoices();

// Receives samples from the speech engine, on the thread that speaks.
class SampleSink
{
public:
    virtual ~SampleSink() = default;
    virtual bool write(const short *samples, int count) = 0;
    // Speech has reached this character of the text (counted from 1), at this
    // sample of the speech (counted from the start of the call).
    virtual void reached(int textPosition, qint64 sample)
    {
        (void)textPosition;
        (void)sample;
    }
};

// A RIFF PCM WAV file, 22,050 Hz, 16-bit, mono, written as the samples arrive so
// memory stays flat however long the speech. The header is complete after close().
class WavWriter : public SampleSink
{
public:
    explicit WavWriter(const QString &path); // throws when the file cannot be created
    ~WavWriter() override;
    bool write(const short *samples, int count) override;
    void close(); // throws when the file could not be written whole

private:
    class QFile *m_file;
    quint64 m_dataBytes = 0;
    bool m_failed = false;
};

// Stands for one voice object: a chosen voice, volume and rate, used to speak.
class SpeechVoice
{
public:
    SpeechVoice(); // throws SpeechError when the engine cannot be started

    // Selects the voice at this position of LastListedVoices(); throws when there is none.
    void selectVoice(int position);
    void setVolume(int volume);
    void setRate(int rate);
    // The chosen voice's name as the list shows it; empty for the engine's default.
    QString name() const { return m_voiceName; }
    int volume() const { return m_volume; }
    int rate() const { return m_rate; }

    // Speaks the contents of a UTF-8 text file into the sink. Blocks until done.
    void speakFile(const QString &textFile, SampleSink &sink);
    // Speaks text into raw 16-bit mono samples at kSpeechSampleRate.
    QByteArray speakToSamples(const QString &text);

private:
    void speak(const QByteArray &utf8, SampleSink &sink);

    QByteArray m_voiceIdentifier; // empty: the engine's default voice
    QString m_voiceName;
    int m_volume = 100;
    int m_rate = 0;
};
