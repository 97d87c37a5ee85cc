// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/mp3join.h"

#include "core/base/pathutils.h"

#include <QFile>
#include <unistd.h>

namespace {

// Bit rates in kbps by the header's 4-bit index, MPEG-1 first, then MPEG-2 and 2.5; frameAt
// rejects indexes 0 and 15, so their zeros are never read.
constexpr int kBitRatesV1L3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kBitRatesV2L3[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// A Layer III frame header's length in bytes and samples; false for none.
bool frameAt(const unsigned char *h, qint64 *length, int *samples, int *rate)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int bitRateIndex = h[2] >> 4;
    const int sampleRateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || sampleRateIndex == 3 || bitRateIndex == 0 || bitRateIndex == 15)
        return false;
    const bool mpeg1 = versionBits == 3;
    // The length is 144 (MPEG-1) or 72 times the bit rate over the sample rate, rounded down, plus
    // one byte when the padding bit is set: 64 kbps MPEG-2 at 22,050 Hz gives 4,608,000 / 22,050 =
    // 208 bytes, or 209 padded.
    const int bitRate = (mpeg1 ? kBitRatesV1L3 : kBitRatesV2L3)[bitRateIndex] * 1000;
    *rate = kSampleRates[mpeg1 ? 0 : versionBits == 2 ? 1 : 2][sampleRateIndex];
    *length = (mpeg1 ? 144 : 72) * qint64(bitRate) / *rate + ((h[2] >> 1) & 1);
    *samples = mpeg1 ? 1152 : 576;
    return true;
}

} // namespace

QList<Mp3Cut> Mp3CutPoints(int descriptor, qint64 from, const QList<double> &seconds, double *totalSeconds)
{
    QList<Mp3Cut> cuts;
    qint64 at = from;
    qint64 samples = 0;
    int rate = 0;
    qsizetype wanted = 0;
    // Read in blocks; a frame's header is all that is looked at.
    QByteArray block;
    qint64 blockStart = from;
    for (;;) {
        // A new 1 MiB block is read from the current frame whenever its 4 header bytes are not all
        // inside the block; a frame's body may run past the block, since only headers are looked
        // at.
        if (at + 4 > blockStart + block.size()) {
            block.resize(1 << 20);
            const ssize_t got = ::pread(descriptor, block.data(), std::size_t(block.size()), at);
            if (got < 0)
                return {};
            block.resize(got);
            blockStart = at;
            if (got < 4)
                break;
        }
        qint64 length = 0;
        int frameSamples = 0;
        int frameRate = 0;
        // Bytes that are not a Layer III header, or a frame at a sample rate other than the first
        // one's, make the whole result empty.
        if (!frameAt(reinterpret_cast<const unsigned char *>(block.constData() + (at - blockStart)), &length,
                     &frameSamples, &frameRate) ||
            (rate && frameRate != rate))
            return {};
        rate = frameRate;
        const double start = double(samples) / rate;
        const double end = double(samples + frameSamples) / rate;
        // Each wanted second below this frame's end is cut at this frame's start, and several may
        // share one frame: with 576-sample frames at 22,050 Hz the first frame ends at 0.0261 s,
        // so 0.01 s gives offset `from` and 0 s.
        while (wanted < seconds.size() && seconds[wanted] < end) {
            cuts.append({at, start});
            ++wanted;
        }
        samples += frameSamples;
        at += length;
    }
    if (totalSeconds)
        *totalSeconds = rate ? double(samples) / rate : 0;
    // Seconds past the end start nothing: they are cut at the end.
    while (wanted < seconds.size()) {
        cuts.append({at, rate ? double(samples) / rate : 0});
        ++wanted;
    }
    return cuts;
}

qint64 Id3v2TagSize(const QByteArray &head)
{
    // Bytes 6 to 9 hold the size as a syncsafe integer, 7 bits each, without the 10-byte header or
    // the footer flagged by 0x10 in byte 5: 00 00 02 01 gives 257 + 10 = 267.
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    const auto b = [&](int i) { return qint64(static_cast<unsigned char>(head[i]) & 0x7F); };
    const bool footer = static_cast<unsigned char>(head[5]) & 0x10;
    return 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + (footer ? 10 : 0);
}

qint64 Mp3AudioStart(const QByteArray &head)
{
    const qint64 start = Id3v2TagSize(head);
    if (start + 4 > head.size())
        return start;
    const auto *h = reinterpret_cast<const unsigned char *>(head.constData() + start);
    qint64 frameLength = 0;
    int samples = 0;
    int rate = 0;
    if (!frameAt(h, &frameLength, &samples, &rate))
        return start; // not a Layer III frame header: keep everything
    const bool mpeg1 = samples == 1152;
    const bool mono = (h[3] >> 6) == 3;
    // Side information after the 4-byte header is 17 or 32 bytes for MPEG-1 and 9 or 17 for
    // MPEG-2, mono or not; the Xing or Info tag starts right after it, at start + 13 for MPEG-2
    // mono.
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const qint64 tagAt = start + 4 + sideInfo;
    if (tagAt + 4 > head.size())
        return start;
    const QByteArray tag = head.mid(tagAt, 4);
    if (tag == "Xing" || tag == "Info")
        return start + frameLength;
    return start;
}

bool AppendMp3Audio(QFile &piece, QFile &output)
{
    const QByteArray head = piece.peek(64 * 1024);
    // peek leaves the position where it was, so this seek is what skips the tag and the Info
    // frame; only the first 64 KiB are searched for them.
    piece.seek(Mp3AudioStart(head));
    while (!piece.atEnd()) {
        const QByteArray block = piece.read(1 << 20);
        if (block.isEmpty() && piece.error() != QFileDevice::NoError)
            return false;
        // A write that stops short (a file-size limit, a full disk) is tried on, so
        // the one that fails says why ("File too large", "No space left on device").
        for (qint64 done = 0; done < block.size();) {
            const qint64 written = output.write(block.constData() + done, block.size() - done);
            if (written <= 0)
                return false;
            done += written;
        }
    }
    return true;
}
