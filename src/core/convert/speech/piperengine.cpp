// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/piperengine.h"
#include "core/base/pathutils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <onnxruntime_c_api.h>
#include <soxr.h>
#include <string>
#include <vector>

namespace {

// Voices in the user's folder carry this prefix: filesOf skips exactly its length, and voices()
// builds each identifier as the prefix plus the escaped file name, with "#" and a speaker after it
// for models with several named speakers.
const QByteArray kPiperPrefix = QByteArrayLiteral("piper/");
// readConfig refuses a configuration larger than 1 MiB (1 << 20) and never reads more than this
// many bytes.
constexpr qint64 kLargestConfig = qint64(1) << 20;
// The phonemes of one inference at most: about half a minute of speech. A
// longer sentence (a paragraph without stops, a script without capitals) is
// spoken in pieces cut between words, each handed on as it is made, so memory
// stays bounded and the run hears from the process while it speaks.
constexpr qsizetype kMostPhonemes = 600;
// The silence Piper itself leaves between sentences.
constexpr double kSentencePause = 0.2;
// Audio of one inference at most, in seconds: a model that gives more is not
// a speech model.
constexpr double kLongestInference = 600;

// Null when the library is older than the header the build was made with.
const OrtApi *ort()
{
    // Fetched once, on first use, and kept as a function-local static. Every runtime call in this
    // file goes through it, so environment() checks it for null before anything else is done.
    static const OrtApi *api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return api;
}

// The message of a failed call, its status released; empty for success.
QString failure(OrtStatus *status)
{
    // A null status is how the C API reports success, so callers chain their steps with "if
    // (why.isEmpty())" and stop at the first message.
    if (!status)
        return QString();
    // Whitespace is collapsed and the text is cut to 300 characters, so a long runtime message
    // stays one short clause inside the "cannot be used" sentence.
    const QString message = QString::fromUtf8(ort()->GetErrorMessage(status)).simplified().left(300);
    // The status is released here, so no caller holds one; callers may ignore the returned text,
    // as load does when it frees the session's names.
    ort()->ReleaseStatus(status);
    // A failed status with an empty message still gives a non-empty string, because every caller
    // reads an empty string as success.
    return message.isEmpty() ? QStringLiteral("ONNX Runtime failed") : message;
}

// One environment for the process: ONNX Runtime wants no more.
OrtEnv *environment()
{
    // The lambda runs only once. A null result (no API, or CreateEnv failed) is kept as well, so
    // later calls return null without trying again.
    static OrtEnv *env = [] {
        OrtEnv *made = nullptr;
        if (!ort())
            return static_cast<OrtEnv *>(nullptr);
        // Only fatal messages are logged, so the runtime's own warnings stay off the output.
        if (!failure(ort()->CreateEnv(ORT_LOGGING_LEVEL_FATAL, "narravox", &made)).isEmpty())
            return static_cast<OrtEnv *>(nullptr);
        return made;
    }();
    return env;
}

// The paths that one voice identifier names, worked out by filesOf without checking whether they
// exist or load.
struct VoiceFiles
{
    QString model;
    QString config;
    QString speaker; // empty: the model's first
};

// There are two forms. An absolute path names the model itself. Any other identifier is the
// escaped model name after the prefix, optionally followed by "#" and a speaker: "piper/en%23x#2"
// gives <folder>/en#x.onnx and speaker "2".
VoiceFiles filesOf(const QByteArray &identifier)
{
    VoiceFiles files;
    if (identifier.startsWith('/')) {
        files.model = QFile::decodeName(identifier);
    } else {
        const QByteArray rest = identifier.mid(kPiperPrefix.size());
        // The first "#" is taken. voices() escapes any "#" in a file name as "%23", so the first
        // raw "#" is always the speaker separator.
        const qsizetype hash = rest.indexOf('#');
        const QByteArray raw = hash < 0 ? rest : rest.left(hash);
        if (hash >= 0)
            files.speaker = QString::fromUtf8(rest.mid(hash + 1));
        const auto model = [](const QByteArray &name) {
            return UserPiperVoiceFolder() + QLatin1Char('/') + QFile::decodeName(name) +
                   QStringLiteral(".onnx");
        };
        // fromPercentEncoding undoes the "%25" and "%23" escapes that voices() applies.
        files.model = model(QByteArray::fromPercentEncoding(raw));
        // An identifier stored before names were escaped names its file as it is.
        if (!QFileInfo::exists(files.model) && QFileInfo::exists(model(raw)))
            files.model = model(raw);
    }
    // The configuration is always the model path with ".json" appended, for both forms of
    // identifier.
    files.config = files.model + QStringLiteral(".json");
    return files;
}

// The file is opened through OpenRegularFile, size-checked and then parsed. Each refusal is a
// phrase that callers place after the voice's name or after "Piper voice NAME:".
Result<PiperVoiceConfig> readConfig(const QString &path)
{
    QFile file;
    if (const Result<void> opened = OpenRegularFile(file, path); !opened)
        return Failed(QStringLiteral("its configuration ") + opened.reason());
    // The size is checked before reading, so an oversized file is refused instead of being parsed
    // from its first megabyte.
    if (file.size() > kLargestConfig)
        return Failed(QStringLiteral("its configuration is larger than 1 MB"));
    return ParsePiperConfig(file.read(kLargestConfig));
}

// "en_GB" as eSpeak NG writes languages, "en-gb", which orders the list.
QString listLanguage(const PiperVoiceConfig &config)
{
    // For voices whose phonemes come from eSpeak NG, the eSpeak voice name stands in for the
    // configuration's language. The result is lower-cased with "_" turned into "-".
    const QString language = config.espeakPhonemes ? QString::fromUtf8(config.espeakVoice) : config.language;
    return language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

// The licence line of the model card Piper's voices come with, saved beside
// the voice as NAME.MODEL_CARD (or NAME.onnx.MODEL_CARD): shown, not judged.
QString licenceOf(const QDir &folder, const QString &name)
{
    // The bare NAME card is tried before the NAME.onnx one, and the first card with a licence line
    // wins.
    for (const QString &card :
         {name + QStringLiteral(".MODEL_CARD"), name + QStringLiteral(".onnx.MODEL_CARD")}) {
        QFile file;
        // The existence check lets a missing card be skipped quietly; OpenRegularFile then refuses
        // anything that is not a regular file.
        if (!QFileInfo::exists(folder.filePath(card)) || !OpenRegularFile(file, folder.filePath(card)))
            continue;
        // This matches a line such as "* License: MIT". Leading spaces, asterisks, hashes and
        // dashes are skipped, both spellings are accepted in any case, and the rest of the line is
        // captured.
        static const QRegularExpression line(QStringLiteral("^[\\s*#-]*licen[cs]e\\s*:\\s*(.+)$"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::MultilineOption);
        // Only the first 64 KiB are searched. The multiline option makes ^ and $ match at each
        // line of that text.
        const QRegularExpressionMatch found = line.match(QString::fromUtf8(file.read(64 * 1024)));
        if (found.hasMatch())
            return found.captured(1).simplified().left(200);
    }
    // An empty result means that no card was found or no card has a licence line.
    return QString();
}

} // namespace

// One loaded voice: its parsed configuration, the session made from the model's bytes, and the
// input and output names read back from that session.
struct PiperEngine::Model
{
    PiperVoiceConfig config;
    OrtSessionOptions *options = nullptr;
    OrtSession *session = nullptr;
    // infer adds "sid" only when it appears here, and load refuses a model unless "input",
    // "input_lengths" and "scales" are all present.
    std::vector<std::string> inputs; // the names of the inputs it takes, as it has them
    // The name of the session's first output, the only one infer asks Run for.
    std::string output;
    // The speaker index sent as "sid"; it stays 0 when the identifier names no speaker.
    int64_t speaker = 0;

    ~Model()
    {
        // Each handle is released only if it was made, so a Model dropped halfway through load
        // frees only what exists.
        if (session)
            ort()->ReleaseSession(session);
        if (options)
            ort()->ReleaseSessionOptions(options);
    }
    bool takes(const char *name) const
    {
        return std::find(inputs.begin(), inputs.end(), name) != inputs.end();
    }

    // The audio of one sentence's ids, at the voice's sample rate.
    Result<std::vector<float>> infer(const std::vector<int64_t> &ids, float lengthScale)
    {
        // The tensors below wrap the local arrays instead of copying them, so idData, lengths,
        // scales and speakers must stay alive until Run returns.
        OrtMemoryInfo *memory = nullptr;
        if (const QString why =
                failure(ort()->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &memory));
            !why.isEmpty())
            return Failed(why);
        // A mutable copy is needed because CreateTensorWithDataAsOrtValue takes a non-const
        // pointer.
        std::vector<int64_t> idData = ids;
        int64_t lengths[1] = {int64_t(ids.size())};
        // The order is noise scale, length scale, then noise width, filling the three-float
        // "scales" tensor.
        float scales[3] = {config.noiseScale, lengthScale, config.noiseW};
        int64_t speakers[1] = {speaker};
        // A batch of one: N ids give the shape [1, N].
        const int64_t idShape[2] = {1, int64_t(ids.size())};
        const int64_t oneShape[1] = {1};
        const int64_t scaleShape[1] = {3};
        std::vector<const char *> names;
        std::vector<OrtValue *> values;
        QString why;
        // Once one tensor fails, the later ones are not made. Only tensors that were actually made
        // are listed, so each is released exactly once below.
        const auto add = [&](const char *name, void *data, std::size_t bytes, const int64_t *shape,
                             std::size_t rank, ONNXTensorElementDataType type) {
            OrtValue *value = nullptr;
            if (why.isEmpty())
                why = failure(
                    ort()->CreateTensorWithDataAsOrtValue(memory, data, bytes, shape, rank, type, &value));
            if (value) {
                names.push_back(name);
                values.push_back(value);
            }
        };
        add("input", idData.data(), idData.size() * sizeof(int64_t), idShape, 2,
            ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
        add("input_lengths", lengths, sizeof lengths, oneShape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
        add("scales", scales, sizeof scales, scaleShape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        // "sid" is sent only to models that declare it, so single-speaker models get exactly the
        // three inputs.
        if (takes("sid"))
            add("sid", speakers, sizeof speakers, oneShape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
        OrtValue *result = nullptr;
        const char *outputName = output.c_str();
        // Run is skipped if any tensor failed. The inputs and memory info are released below in
        // either case.
        if (why.isEmpty())
            why = failure(ort()->Run(session, nullptr, names.data(), values.data(), values.size(),
                                     &outputName, 1, &result));
        for (OrtValue *value : values)
            ort()->ReleaseValue(value);
        ort()->ReleaseMemoryInfo(memory);
        if (!why.isEmpty())
            return Failed(QStringLiteral("its model failed to speak (%1)").arg(why));

        std::vector<float> audio;
        OrtTensorTypeAndShapeInfo *info = nullptr;
        // The result's type and shape are read step by step; the result itself is released further
        // on whatever these steps give.
        why = failure(ort()->GetTensorTypeAndShape(result, &info));
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        std::size_t rank = 0;
        std::vector<int64_t> shape;
        if (why.isEmpty())
            why = failure(ort()->GetTensorElementType(info, &type));
        if (why.isEmpty())
            why = failure(ort()->GetDimensionsCount(info, &rank));
        // Dimensions are read only for ranks 1 to 4, after shape has been sized to the rank.
        if (why.isEmpty() && rank >= 1 && rank <= 4) {
            shape.resize(rank);
            why = failure(ort()->GetDimensions(info, shape.data(), rank));
        }
        if (info)
            ort()->ReleaseTensorTypeAndShapeInfo(info);
        // Piper's voices give 1×1×T or 1×1×1×T: every dimension but the last is one.
        const bool speech = why.isEmpty() && type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && rank >= 2 &&
                            rank <= 4 && shape.size() == rank &&
                            std::all_of(shape.begin(), shape.end() - 1, [](int64_t d) { return d == 1; }) &&
                            shape.back() >= 0 &&
                            shape.back() <= int64_t(kLongestInference * config.sampleRate);
        // The shape check above caps one inference at kLongestInference seconds at the voice's own
        // rate: at 22050 Hz that is 13,230,000 samples. Only then is the last dimension taken as
        // the sample count and the data copied out.
        float *data = nullptr;
        if (speech &&
            failure(ort()->GetTensorMutableData(result, reinterpret_cast<void **>(&data))).isEmpty() && data)
            audio.assign(data, data + shape.back());
        // The result owns the buffer that data points into, so the copy above must come before
        // this release.
        ort()->ReleaseValue(result);
        if (!speech)
            return Failed(QStringLiteral("its model gives no audio of the shape Piper voices have"));
        // NaN or infinite samples are refused here instead of being turned into 16-bit sound.
        if (!std::all_of(audio.begin(), audio.end(), [](float sample) { return std::isfinite(sample); }))
            return Failed(QStringLiteral("its model gives audio that is not numbers"));
        return audio;
    }
};

// Both voices() and filesOf look in this folder.
QString UserPiperVoiceFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/narravox/piper");
}

// start and version are handed on to this engine, so it must outlive the Piper engine.
PiperEngine::PiperEngine(SpeechEngine &espeak)
    : m_espeak(espeak)
{
}

PiperEngine::~PiperEngine() = default;

QString PiperEngine::version() const
{
    return QString::fromUtf8(OrtGetApiBase()->GetVersionString()) + QStringLiteral(" with eSpeak NG ") +
           m_espeak.version();
}

QStringList PiperEngine::voiceFiles(const QByteArray &identifier) const
{
    const VoiceFiles files = filesOf(identifier);
    return {files.model, files.config};
}

// These are the two forms filesOf understands: the "piper/" prefix, or an absolute path ending in
// ".onnx". An absolute path with any other ending is not a Piper voice.
bool IsPiperVoice(const QByteArray &identifier)
{
    return identifier.startsWith(kPiperPrefix) ||
           (identifier.startsWith('/') && identifier.endsWith(".onnx"));
}

bool PiperEngine::owns(const QByteArray &identifier) const
{
    return IsPiperVoice(identifier);
}

Result<void> PiperEngine::start()
{
    return m_espeak.start();
}

// Each *.onnx file that voices() skips is listed here, with the reason readConfig gives; the same
// test decides both lists.
QStringList PiperVoicesNotOffered()
{
    QStringList notOffered;
    const QDir folder(UserPiperVoiceFolder());
    for (const QString &file : folder.entryList({QStringLiteral("*.onnx")}, QDir::Files, QDir::Name)) {
        if (const Result<PiperVoiceConfig> config =
                readConfig(folder.filePath(file) + QStringLiteral(".json"));
            !config)
            notOffered << QStringLiteral("Piper voice %1: %2")
                              .arg(QFileInfo(file).completeBaseName(), config.reason());
    }
    return notOffered;
}

Result<QList<VoiceInfo>> PiperEngine::voices()
{
    QList<VoiceInfo> voices;
    const QDir folder(UserPiperVoiceFolder());
    // Only regular files are scanned, in name order, so voices come out sorted by model name.
    for (const QString &file : folder.entryList({QStringLiteral("*.onnx")}, QDir::Files, QDir::Name)) {
        const QString name = QFileInfo(file).completeBaseName();
        // A voice without a usable configuration is not offered: it could not
        // speak. PiperVoicesNotOffered says why, where the user looks.
        const Result<PiperVoiceConfig> config = readConfig(folder.filePath(file) + QStringLiteral(".json"));
        if (!config)
            continue;
        const QString details = config->quality.isEmpty()
                                    ? config->language
                                    : config->language + QStringLiteral(", ") + config->quality;
        // "#" parts the model from the speaker, so a model's own "#" (and the "%"
        // that escapes it) is escaped: any file name comes back as itself.
        const QByteArray identifier =
            kPiperPrefix + QFile::encodeName(name).replace('%', "%25").replace('#', "%23");
        const QString licence = licenceOf(folder, name);
        // A model with several named speakers is offered once per speaker, with the key after "#".
        // With one named speaker or none, the plain identifier is used and load keeps speaker 0.
        if (config->speakerIds.size() > 1) {
            for (auto it = config->speakerIds.begin(); it != config->speakerIds.end(); ++it)
                voices.append({QStringLiteral("Piper %1 %2 (%3)").arg(name, it.key(), details),
                               identifier + '#' + it.key().toUtf8(), listLanguage(config.value()), -1,
                               licence});
        } else {
            voices.append({QStringLiteral("Piper %1 (%2)").arg(name, details), identifier,
                           listLanguage(config.value()), -1, licence});
        }
    }
    return voices;
}

// The last loaded voice is cached. It is reused only when the identifier matches and so does a
// stamp made of both files' sizes and modification times.
Result<PiperEngine::Model *> PiperEngine::load(const QByteArray &identifier, const QString &voiceName)
{
    // The files as they are now: a voice replaced in its folder is loaded anew.
    const VoiceFiles files = filesOf(identifier);
    const QFileInfo modelInfo(files.model), configInfo(files.config);
    const QString stamp = QStringLiteral("%1 %2 %3 %4")
                              .arg(modelInfo.size())
                              .arg(modelInfo.lastModified().toMSecsSinceEpoch())
                              .arg(configInfo.size())
                              .arg(configInfo.lastModified().toMSecsSinceEpoch());
    if (m_loaded && m_loadedIdentifier == identifier && m_loadedStamp == stamp)
        return m_loaded.get();
    // The old model is dropped before the new one is built, so at most one is held, and a failed
    // load leaves none cached.
    m_loaded.reset();
    const auto unusable = [&](const QString &why) {
        return Failed(QStringLiteral("The voice \"%1\" cannot be used: %2.").arg(voiceName, why),
                      FailureKind::VoiceUnusable);
    };
    const Result<PiperVoiceConfig> config = readConfig(files.config);
    if (!config)
        return unusable(config.reason());
    QFile modelFile;
    if (const Result<void> opened = OpenRegularFile(modelFile, files.model); !opened)
        return unusable(QStringLiteral("its model ") + opened.reason());
    // An empty model is refused before ONNX Runtime sees it.
    if (modelFile.size() == 0)
        return unusable(QStringLiteral("its model is empty"));
    if (modelFile.size() > kLargestPiperModel)
        return unusable(QStringLiteral("its model is larger than %1 MB").arg(kLargestPiperModel >> 20));
    // The whole model is read into memory; the session is then made from these bytes.
    const QByteArray bytes = modelFile.read(kLargestPiperModel);
    modelFile.close();
    if (!environment())
        return unusable(QStringLiteral("ONNX Runtime cannot be started"));

    // The phoneme check comes before the costly session creation.
    if (!PiperPhonemesAvailable(config.value()))
        return unusable(QStringLiteral("its eSpeak NG voice \"%1\" for the phonemes is not installed")
                            .arg(QString::fromUtf8(config->espeakVoice)));
    auto model = std::make_unique<Model>();
    model->config = config.value();
    // A speaker is looked up by name first, then as an index below config.speakers. With 4
    // speakers and no key "3", "#3" gives index 3, while "#4" is refused.
    if (!files.speaker.isEmpty()) {
        bool number = false;
        const int asNumber = files.speaker.toInt(&number);
        if (model->config.speakerIds.contains(files.speaker))
            model->speaker = model->config.speakerIds.value(files.speaker);
        else if (number && asNumber >= 0 && asNumber < model->config.speakers)
            model->speaker = asNumber;
        else
            return unusable(QStringLiteral("it has no speaker \"%1\"").arg(files.speaker.left(60)));
    }
    // One thread each: the run already speaks in one process per core.
    QString why = failure(ort()->CreateSessionOptions(&model->options));
    if (why.isEmpty())
        why = failure(ort()->SetIntraOpNumThreads(model->options, 1));
    if (why.isEmpty())
        why = failure(ort()->SetInterOpNumThreads(model->options, 1));
    if (why.isEmpty())
        why = failure(ort()->SetSessionExecutionMode(model->options, ORT_SEQUENTIAL));
    if (why.isEmpty())
        why = failure(ort()->CreateSessionFromArray(
            environment(), bytes.constData(), std::size_t(bytes.size()), model->options, &model->session));
    if (!why.isEmpty())
        return unusable(QStringLiteral("its model cannot be read (%1)").arg(why));
    // The default allocator owns the name strings the session hands back.
    OrtAllocator *allocator = nullptr;
    std::size_t inputCount = 0, outputCount = 0;
    why = failure(ort()->GetAllocatorWithDefaultOptions(&allocator));
    if (why.isEmpty())
        why = failure(ort()->SessionGetInputCount(model->session, &inputCount));
    if (why.isEmpty())
        why = failure(ort()->SessionGetOutputCount(model->session, &outputCount));
    // The loop covers every input plus at most one step for the output. With 4 inputs and 2
    // outputs it runs 5 times, the fifth reading output 0.
    for (std::size_t i = 0; why.isEmpty() && i < inputCount + std::min<std::size_t>(outputCount, 1); ++i) {
        char *name = nullptr;
        why = failure(i < inputCount ? ort()->SessionGetInputName(model->session, i, allocator, &name)
                                     : ort()->SessionGetOutputName(model->session, 0, allocator, &name));
        if (name && i < inputCount)
            model->inputs.emplace_back(name);
        else if (name)
            model->output = name;
        // Each name is copied into a std::string before its buffer is freed with the same
        // allocator.
        if (name)
            failure(ort()->AllocatorFree(allocator, name));
    }
    if (!why.isEmpty())
        return unusable(QStringLiteral("its model cannot be read (%1)").arg(why));
    // "sid" is not required, because infer sends it only when the model takes it.
    if (!model->takes("input") || !model->takes("input_lengths") || !model->takes("scales") ||
        model->output.empty())
        return unusable(QStringLiteral("its model lacks the inputs Piper voices have"));
    // Only a model that passed every check replaces the cache.
    m_loaded = std::move(model);
    m_loadedIdentifier = identifier;
    m_loadedStamp = stamp;
    return m_loaded.get();
}

Result<void> PiperEngine::speak(const SpeechRequest &request, SampleSink &sink)
{
    // eSpeak NG is started before each speech, ahead of the model load.
    if (const Result<void> started = m_espeak.start(); !started)
        return started.problem();
    const Result<Model *> loaded = load(request.voice, request.voiceName);
    if (!loaded)
        return loaded.problem();
    Model &model = *loaded.value();
    const PiperVoiceConfig &config = model.config;
    // The rate slider means the same pace as with the other engines, around the
    // voice's own.
    const float lengthScale =
        config.lengthScale * float(double(WordsPerMinute(0)) / double(WordsPerMinute(request.rate)));
    // Volume maps 0 to 100 onto full 16-bit scale, so 50 gives 16383.5. For the length scale, a
    // rate whose WordsPerMinute is twice that of rate 0 halves the voice's own length scale and so
    // doubles the pace.
    const double gain = std::clamp(request.volume, 0, 100) / 100.0 * 32767.0;
    // 0.2 seconds of silence at kSpeechSampleRate, written after each sentence that produced
    // sound.
    const std::vector<short> pause(std::size_t(std::lround(kSentencePause * kSpeechSampleRate)), 0);
    // position is the request's offset of the current line (code points of earlier lines, plus one
    // per newline). written counts the samples handed to the sink.
    int position = 0;
    qint64 written = 0;
    for (const QByteArray &utterance : request.utf8.split('\n')) {
        const QString line = QString::fromUtf8(utterance);
        for (const LineSentence &lineSentence : SentencesOf(line)) {
            const qsizetype from = lineSentence.start;
            const QString &sentence = lineSentence.text;
            // A sentence of only whitespace gets no phonemes, so it has no pieces and only a
            // reached mark is sent for it.
            const QString phonemes =
                sentence.trimmed().isEmpty() ? QString() : PiperPhonemes(sentence, config);
            // A sentence of more phonemes than one inference takes is spoken in
            // pieces cut between words.
            QStringList pieces;
            // With 1500 phonemes and the last space at or before index 600 at 590, the first piece
            // has 590 phonemes; the trimmed rest is then cut the same way. Text with no usable
            // space is cut hard at 600.
            for (QString rest = phonemes; !rest.isEmpty();) {
                qsizetype cut = rest.size();
                if (cut > kMostPhonemes) {
                    cut = rest.lastIndexOf(QLatin1Char(' '), kMostPhonemes);
                    cut = cut > 0 ? cut : kMostPhonemes;
                }
                pieces << rest.left(cut);
                rest = rest.mid(cut).trimmed();
            }
            // Each piece is handed on as it is made; the sentence is reached
            // where the sound of its first piece starts.
            bool reached = false;
            for (const QString &piece : pieces) {
                const PiperIds ids = PhonemeIds(piece, config);
                // Missing phonemes count toward m_unvoiced even for pieces that are then skipped.
                m_unvoiced += ids.missing;
                if (ids.ids.size() <= 3)
                    continue; // punctuation alone says nothing
                const Result<std::vector<float>> audio = model.infer(ids.ids, lengthScale);
                if (!audio)
                    return Failed(QStringLiteral("The voice \"%1\" cannot be used: %2.")
                                      .arg(request.voiceName, audio.reason()),
                                  FailureKind::VoiceUnusable);
                std::vector<float> resampled = audio.value();
                if (config.sampleRate != kSpeechSampleRate && !resampled.empty()) {
                    std::vector<float> out(
                        std::size_t(double(resampled.size()) * kSpeechSampleRate / config.sampleRate) + 64);
                    std::size_t made = 0;
                    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
                    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
                    // soxr_oneshot returns a null error on success, so any non-null value ends the
                    // speech with a failure.
                    if (soxr_oneshot(config.sampleRate, kSpeechSampleRate, 1, resampled.data(),
                                     resampled.size(), nullptr, out.data(), out.size(), &made, &io, &quality,
                                     nullptr))
                        return Failed(QStringLiteral("The sound could not be resampled."));
                    out.resize(made);
                    resampled = std::move(out);
                }
                std::vector<short> speech;
                speech.reserve(resampled.size());
                // Each float sample is scaled by gain and clamped to 16 bits, so a sample beyond
                // ±1 clips instead of wrapping.
                for (const float sample : resampled)
                    speech.push_back(
                        short(std::lround(std::clamp(double(sample) * gain, -32768.0, 32767.0))));
                // A sentence is reached once, before the samples of its first piece are written:
                // at its request position plus one, and at the sample where SoundOnset finds
                // sound, counted after what was already written.
                if (!reached) {
                    sink.reached(position + int(from) + 1, written + SoundOnset(speech));
                    reached = true;
                }
                // The sink returning false means it wants no more, and speak ends with success,
                // not with an error.
                if (!speech.empty() && !sink.write(speech.data(), int(speech.size())))
                    return {}; // the sink wants no more
                written += qint64(speech.size());
            }
            // A sentence with no spoken piece still reports reached at the current sample count,
            // and no pause follows it.
            if (!reached) {
                sink.reached(position + int(from) + 1, written);
                continue;
            }
            if (!sink.write(pause.data(), int(pause.size())))
                return {};
            written += qint64(pause.size());
        }
        // The extra one stands for the newline that split removed.
        position += int(CodePoints(line)) + 1;
    }
    return {};
}
