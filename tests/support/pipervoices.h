// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tiny Piper voices for the tests: models with a Piper voice's inputs and
// output, made by tests/support/piper_model.py with Debian's python3-onnx, and
// their configurations.

#include "core/convert/speech/piperengine.h"
#include "support/fixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace PiperVoices {

// Every phoneme eSpeak NG gives English in IPA, each its own id after Piper's
// pad, start and end.
inline QJsonObject englishMap()
{
    QJsonObject map{{QStringLiteral("_"), QJsonArray{0}},
                    {QStringLiteral("^"), QJsonArray{1}},
                    {QStringLiteral("$"), QJsonArray{2}}};
    const QString symbols =
        QStringLiteral(" .,;:!?abcdefghijklmnopqrstuvwxyzæçðøħŋœɐɑɒɓɔɕɖɗɘəɚɛɜɝɞɟɠɡɢɣɤɥɦɧɪɫɬɭɮɯɰɱɲɳɴɵɶ"
                       "ɸɹɺɻɽɾʀʁʂʃʄʈʉʊʋʌʍʎʏʐʑʒʔʕʘʙʛʜʝʟʡʢˈˌːˑ̩̃θχᵻ");
    int id = 3;
    for (const uint point : symbols.toUcs4())
        map.insert(QString::fromUcs4(reinterpret_cast<const char32_t *>(&point), 1), QJsonArray{id++});
    return map;
}

inline QByteArray config(const QJsonObject &map = englishMap(), int sampleRate = 16000,
                         const QJsonObject &speakers = {})
{
    QJsonObject root{
        {QStringLiteral("audio"), QJsonObject{{QStringLiteral("sample_rate"), sampleRate},
                                              {QStringLiteral("quality"), QStringLiteral("x_low")}}},
        {QStringLiteral("espeak"), QJsonObject{{QStringLiteral("voice"), QStringLiteral("en-us")}}},
        {QStringLiteral("language"), QJsonObject{{QStringLiteral("code"), QStringLiteral("en_US")}}},
        {QStringLiteral("inference"), QJsonObject{{QStringLiteral("noise_scale"), 0.667},
                                                  {QStringLiteral("length_scale"), 1.0},
                                                  {QStringLiteral("noise_w"), 0.8}}},
        {QStringLiteral("phoneme_type"), QStringLiteral("espeak")},
        {QStringLiteral("phoneme_id_map"), map},
        {QStringLiteral("num_speakers"), std::max<qsizetype>(1, speakers.size())},
        {QStringLiteral("speaker_id_map"), speakers}};
    return QJsonDocument(root).toJson();
}

// Makes a model of a kind piper_model.py knows at path; true when it did.
inline bool makeModel(const QString &kind, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(NARRAVOX_SOURCE_DIR "/tests/support/piper_model.py"), kind, path});
    return python.waitForFinished(60000) && python.exitCode() == 0 && QFileInfo(path).size() > 0;
}

// A voice NAME in the user's Piper folder; the model's path, empty when it
// could not be made.
inline QString install(const QString &name, const QString &kind, const QByteArray &configuration = config())
{
    const QString model = UserPiperVoiceFolder() + QLatin1Char('/') + name + QStringLiteral(".onnx");
    if (!makeModel(kind, model))
        return QString();
    Fixtures::writeFile(model + QStringLiteral(".json"), configuration);
    return model;
}

} // namespace PiperVoices
