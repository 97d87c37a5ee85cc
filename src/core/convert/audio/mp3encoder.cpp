// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/mp3encoder.h"

#include "core/convert/contract/samples.h"

#include <algorithm>
#include <lame/lame.h>

namespace {

// MPEG-2 layer III, which 22,050 Hz speech is encoded in, goes up to 160 kbps.
constexpr int kHighestRateAtSpeechRate = 160;

// LAME's own bound for the output of a call is 1.25 times the samples and
// 7,200 bytes, in samples at the output rate: twice the input's above 160 kbps.
// Samples go to it in chunks, so the slack covers any rate and any call.
constexpr int kChunk = 4096;
constexpr int kRoom = 2 * (kChunk + kChunk / 4) + 7200;

QString lameError(int code)
{
    return code == -1   ? QStringLiteral("the MP3 encoder's buffer was too small")
           : code == -2 ? QStringLiteral("the MP3 encoder ran out of memory")
                        : QStringLiteral("the MP3 encoder failed (%1)").arg(code);
}

} // namespace

QString Mp3EncoderVersion()
{
    return QString::fromLatin1(get_lame_version());
}

Mp3Encoder::Mp3Encoder(lame_global_struct *lame)
    : m_lame(lame)
{
}

Mp3Encoder::~Mp3Encoder()
{
    lame_close(m_lame);
}

namespace {

// LAME set up as the lame program is with "-b RATE -h"; false when it refuses
// the rate.
bool setUp(lame_t lame, int bitRate)
{
    lame_set_in_samplerate(lame, kSpeechSampleRate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, bitRate);
    lame_set_quality(lame, 2); // lame's "-h"
    // Above 160 kbps the chosen rate needs 44,100 Hz; below, LAME picks the rate
    // as the lame program does.
    if (bitRate > kHighestRateAtSpeechRate)
        lame_set_out_samplerate(lame, 44100);
    lame_set_bWriteVbrTag(lame, 0);
    return lame_init_params(lame) >= 0;
}

} // namespace

Result<std::unique_ptr<AudioEncoder>> Mp3Encoder::create(int bitRate)
{
    lame_t lame = lame_init();
    if (!lame)
        return Failed(QStringLiteral("the MP3 encoder could not be started (out of memory)"));
    std::unique_ptr<AudioEncoder> encoder(new Mp3Encoder(lame));
    if (!setUp(lame, bitRate))
        return Failed(QStringLiteral("the MP3 encoder refused the bit rate %1 kbps").arg(bitRate));
    return encoder;
}

int Mp3Encoder::lowpass(int bitRate)
{
    lame_t lame = lame_init();
    if (!lame)
        return 0;
    const int frequency = setUp(lame, bitRate) ? lame_get_lowpassfreq(lame) : 0;
    lame_close(lame);
    return std::max(0, frequency);
}

Result<void> Mp3Encoder::encode(const short *samples, int count, QByteArray &out)
{
    for (int done = 0; done < count;) {
        const int chunk = std::min(kChunk, count - done);
        const qsizetype at = out.size();
        out.resize(at + kRoom);
        // Mono: the left channel is the only one read.
        const int made = lame_encode_buffer(m_lame, samples + done, nullptr, chunk,
                                            reinterpret_cast<unsigned char *>(out.data() + at), kRoom);
        out.resize(at + std::max(0, made));
        if (made < 0)
            return Failed(lameError(made));
        done += chunk;
    }
    return {};
}

Result<void> Mp3Encoder::finish(QByteArray &out)
{
    const qsizetype at = out.size();
    out.resize(at + kRoom);
    const int made = lame_encode_flush(m_lame, reinterpret_cast<unsigned char *>(out.data() + at), kRoom);
    out.resize(at + std::max(0, made));
    if (made < 0)
        return Failed(lameError(made));
    return {};
}
