// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/speech/pipervoice.h"
#include "core/convert/speech/speechengine.h"

#include <QHash>
#include <QString>
#include <memory>
#include <utility>

// Piper's neural voices, run with ONNX Runtime: a voice is a model "NAME.onnx"
// with its configuration "NAME.onnx.json" beside it, in the user's Piper
// folder, identified as "piper/NAME" ("piper/NAME#SPEAKER" for one speaker of a
// model with several), or by the model's absolute path for a single call. The
// phonemes come from eSpeak NG, whose engine this one is handed; the audio is
// resampled to the speech rate with libsoxr, sentence by sentence.
class PiperEngine : public SpeechEngine
{
public:
    explicit PiperEngine(SpeechEngine &espeak);
    ~PiperEngine() override;
    QString name() const override { return QStringLiteral("Piper"); }
    // ONNX Runtime's, beside eSpeak NG's, which makes the phonemes.
    QString version() const override;
    bool owns(const QByteArray &identifier) const override;
    Result<void> start() override;
    Result<QList<VoiceInfo>> voices() override;
    Result<void> speak(const SpeechRequest &request, SampleSink &sink) override;
    QStringList voiceFiles(const QByteArray &identifier) const override;
    int takeUnvoiced() override { return std::exchange(m_unvoiced, 0); }

    struct Model;

private:
    Result<Model *> load(const QByteArray &identifier, const QString &voiceName);

    SpeechEngine &m_espeak;
    // The model last spoken with stays loaded: a run speaks a whole stretch,
    // and a book, with one voice.
    QByteArray m_loadedIdentifier;
    QString m_loadedStamp; // its files' sizes and times
    std::unique_ptr<Model> m_loaded;
    int m_unvoiced = 0; // phonemes the voice's map lacks, since takeUnvoiced()
};

// Whether an identifier names a Piper voice: "piper/NAME", or a model's
// absolute path.
bool IsPiperVoice(const QByteArray &identifier);

// Where users put Piper voices (NAME.onnx and NAME.onnx.json).
QString UserPiperVoiceFolder();
// The models in that folder the voice list leaves out, each with why
// ("Piper voice NAME: its configuration NAME.onnx.json cannot be read (...)").
QStringList PiperVoicesNotOffered();

// A model file larger than this is refused: a real high-quality voice is about
// 120 MB, and ONNX Runtime takes several times its size while it runs.
inline constexpr qint64 kLargestPiperModel = qint64(256) << 20;
