// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/outputformats.h"

#include "core/convert/audio/mp3format.h"

const QList<const OutputFormat *> &OutputFormats()
{
    // Function-local statics are built once, on the first call, which the language makes
    // thread-safe; they live to the end, so BookSegmentEncoding can keep a reference to the
    // format.
    static const Mp3Format mp3;
    static const QList<const OutputFormat *> formats = {&mp3};
    return formats;
}

const OutputFormat &BookOutputFormat()
{
    return *OutputFormats().front();
}

namespace {

class RawSamples : public AudioEncoder
{
public:
    Result<void> encode(const short *samples, int count, QByteArray &out) override
    {
        // The shorts' bytes are appended in host order; the size is computed in qsizetype so a
        // large count cannot overflow int.
        out.append(reinterpret_cast<const char *>(samples), qsizetype(count) * qsizetype(sizeof(short)));
        return {};
    }
    Result<void> finish(QByteArray &) override { return {}; }
};

} // namespace

SegmentEncoding BookSegmentEncoding(int bitRate)
{
    if (bitRate <= 0)
        return {SegmentJoints{1, 0}, QStringLiteral(".raw"),
                [] { return Result<std::unique_ptr<AudioEncoder>>(std::make_unique<RawSamples>()); }};
    const OutputFormat &format = BookOutputFormat();
    return {format.joints(bitRate), format.extension(),
            [&format, bitRate] { return format.encoder(bitRate); }, format.peakRise(bitRate),
            format.bandwidth(bitRate)};
}
