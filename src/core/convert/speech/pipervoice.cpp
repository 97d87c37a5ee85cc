// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/pipervoice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <espeak-ng/speak_lib.h>

namespace {

// A phoneme's one symbol in the map: a key of several code points is none a
// phonemizer makes, and is passed over.
std::optional<char32_t> symbolOf(const QString &key)
{
    const QList<uint> points = key.toUcs4();
    if (points.size() != 1)
        return std::nullopt;
    return char32_t(points.first());
}

// The punctuation that ends a clause, as eSpeak NG's clause terminators are.
bool endsClause(QChar c)
{
    return QStringLiteral(".,;:!?").contains(c);
}

// eSpeak NG's IPA of a text without clause punctuation, word after word.
QString espeakIpa(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const void *at = utf8.constData();
    QString ipa;
    // Each call gives one clause; a long one may come in parts.
    for (int guard = 0; at && guard < 10000; ++guard) {
        const char *phonemes = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        if (!phonemes)
            break;
        // Where eSpeak NG reads a word in another language it marks the switch,
        // "(en)", which is no phoneme; Piper's voices are trained without it.
        static const QRegularExpression languageSwitch(QStringLiteral("\\([a-z]{2,3}(-[a-z0-9-]+)?\\)"));
        const QString part = QString::fromUtf8(phonemes).remove(languageSwitch).trimmed();
        if (!part.isEmpty())
            ipa += (ipa.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    }
    return ipa;
}

} // namespace

Result<PiperVoiceConfig> ParsePiperConfig(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        return Failed(QStringLiteral("its configuration is not valid JSON (%1)").arg(error.errorString()));
    const QJsonObject root = document.object();
    PiperVoiceConfig config;
    config.sampleRate = root[QStringLiteral("audio")][QStringLiteral("sample_rate")].toInt(0);
    if (config.sampleRate < 8000 || config.sampleRate > 96000)
        return Failed(QStringLiteral("its configuration names no usable sample rate"));
    const QString type = root[QStringLiteral("phoneme_type")].toString(QStringLiteral("espeak"));
    if (type != QLatin1String("espeak") && type != QLatin1String("text"))
        return Failed(QStringLiteral("its phoneme type \"%1\" is not one Narravox makes").arg(type.left(40)));
    config.espeakPhonemes = type == QLatin1String("espeak");
    const QString espeakVoice = root[QStringLiteral("espeak")][QStringLiteral("voice")].toString();
    if (config.espeakPhonemes && espeakVoice.isEmpty())
        return Failed(QStringLiteral("its configuration names no eSpeak NG voice for the phonemes"));
    config.espeakVoice = espeakVoice.left(64).toUtf8();
    const QJsonObject inference = root[QStringLiteral("inference")].toObject();
    config.noiseScale = float(inference[QStringLiteral("noise_scale")].toDouble(config.noiseScale));
    config.lengthScale = float(inference[QStringLiteral("length_scale")].toDouble(config.lengthScale));
    config.noiseW = float(inference[QStringLiteral("noise_w")].toDouble(config.noiseW));
    if (!(config.lengthScale > 0.05f && config.lengthScale < 20))
        return Failed(QStringLiteral("its configuration's length scale is out of range"));
    if (!(config.noiseScale >= 0 && config.noiseScale < 10) || !(config.noiseW >= 0 && config.noiseW < 10))
        return Failed(QStringLiteral("its configuration's noise scales are out of range"));

    const QJsonObject map = root[QStringLiteral("phoneme_id_map")].toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const std::optional<char32_t> symbol = symbolOf(it.key());
        if (!symbol || !it.value().isArray())
            continue;
        // A phoneme is an id or a few, never thousands: a map that says so
        // would make every inference take any amount of memory.
        if (it.value().toArray().size() > kMostIdsPerPhoneme)
            return Failed(
                QStringLiteral("its phoneme map gives a phoneme more than %1 ids").arg(kMostIdsPerPhoneme));
        std::vector<int64_t> ids;
        for (const QJsonValue &id : it.value().toArray()) {
            if (id.isDouble() && id.toDouble() >= 0 && id.toDouble() < 1e6)
                ids.push_back(int64_t(id.toDouble()));
        }
        if (!ids.empty())
            config.ids.insert(*symbol, ids);
    }
    const auto one = [&](char32_t symbol, int64_t *id) {
        const auto found = config.ids.constFind(symbol);
        if (found == config.ids.constEnd())
            return false;
        *id = found->front();
        return true;
    };
    if (!one(U'_', &config.pad) || !one(U'^', &config.start) || !one(U'$', &config.end))
        return Failed(QStringLiteral("its phoneme map lacks the start, end or pad id"));

    config.speakers = std::max(1, root[QStringLiteral("num_speakers")].toInt(1));
    const QJsonObject speakers = root[QStringLiteral("speaker_id_map")].toObject();
    for (auto it = speakers.begin(); it != speakers.end(); ++it) {
        const int id = it.value().toInt(-1);
        if (id >= 0 && id < config.speakers)
            config.speakerIds.insert(it.key(), id);
    }
    const QJsonObject language = root[QStringLiteral("language")].toObject();
    config.language = language[QStringLiteral("code")].toString(espeakVoice).left(32);
    config.quality = root[QStringLiteral("audio")][QStringLiteral("quality")].toString().left(32);
    return config;
}

bool PiperPhonemesAvailable(const PiperVoiceConfig &config)
{
    return !config.espeakPhonemes || espeak_SetVoiceByName(config.espeakVoice.constData()) == EE_OK;
}

QString PiperPhonemes(const QString &sentence, const PiperVoiceConfig &config)
{
    if (!config.espeakPhonemes)
        return sentence.simplified().normalized(QString::NormalizationForm_D);
    espeak_SetVoiceByName(config.espeakVoice.constData());
    QString phonemes;
    QString clause;
    const auto addClause = [&](QChar punctuation) {
        const QString ipa = espeakIpa(clause);
        clause.clear();
        if (ipa.isEmpty() && punctuation.isNull())
            return;
        if (!phonemes.isEmpty())
            phonemes += QLatin1Char(' ');
        phonemes += ipa;
        if (!punctuation.isNull())
            phonemes += punctuation;
    };
    for (qsizetype i = 0; i < sentence.size(); ++i) {
        const QChar c = sentence[i];
        // A clause ends at its punctuation before a blank or the end; "3.5"
        // and "e.g." read on.
        if (endsClause(c) && (i + 1 == sentence.size() || sentence[i + 1].isSpace())) {
            addClause(c);
            continue;
        }
        clause += c;
    }
    if (!clause.trimmed().isEmpty())
        addClause(QChar());
    // Piper looks its ids up for the decomposed form ("ç" as "c" and a cedilla).
    return phonemes.trimmed().normalized(QString::NormalizationForm_D);
}

PiperIds PhonemeIds(const QString &phonemes, const PiperVoiceConfig &config)
{
    PiperIds made;
    made.ids = {config.start, config.pad};
    for (const uint point : phonemes.toUcs4()) {
        const auto found = config.ids.constFind(char32_t(point));
        if (found == config.ids.constEnd()) {
            ++made.missing;
            continue;
        }
        // A phoneme's ids, then the pad, as Piper interleaves them.
        made.ids.insert(made.ids.end(), found->begin(), found->end());
        made.ids.push_back(config.pad);
    }
    made.ids.push_back(config.end);
    return made;
}
