// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/outputformat.h"

#include <QString>
#include <memory>

struct lame_global_struct;

// The LAME library's version ("3.100").
QString Mp3EncoderVersion();

// Speech encoded to MP3 in memory by the LAME library, as the lame program
// encodes it with "-b RATE -h" (constant bit rate, quality 2, mono; above 160
// kbps resampled to 44,100 Hz, which 22,050 Hz speech cannot carry), without the
// Info frame the program writes first: pieces are joined frame by frame.
class Mp3Encoder : public AudioEncoder
{
public:
    // Fails when LAME refuses the bit rate.
    static Result<std::unique_ptr<AudioEncoder>> create(int bitRate);
    // The frequency above which LAME cuts speech at a bit rate, in Hz; 0 when
    // it refuses the rate.
    static int lowpass(int bitRate);
    ~Mp3Encoder() override;
    Mp3Encoder(const Mp3Encoder &) = delete;
    Mp3Encoder &operator=(const Mp3Encoder &) = delete;

    Result<void> encode(const short *samples, int count, QByteArray &out) override;
    Result<void> finish(QByteArray &out) override;

private:
    explicit Mp3Encoder(lame_global_struct *lame);
    lame_global_struct *m_lame;
};
