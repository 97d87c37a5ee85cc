// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/book.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class QFile;

// The audio book file a run makes, as the stages around the audio see it: its
// extension, the bit rates offered, how speech is cut so that pieces encoded
// apart join without a gap, the encoder (in memory, in the speech processes),
// how the pieces join and the tags. A
// new output format is one implementation beside the MP3 one (audio/) and one
// line in the table of output formats.

// How speech is cut into segments that are encoded apart and joined: every
// segment but the last holds a whole number of frames, and the pause at each
// cut is shortened by the silence the encoder adds at a joint.
struct SegmentJoints
{
    int frameSamples = 0; // samples of speech in one frame of the format
    int jointSamples = 0; // silence the encoder adds at each joint
};

// A chapter of the made book, as its tags hold it.
struct BookChapter
{
    QString title;
    double seconds = 0; // where its first words are spoken
};

// One file of a book made as several, a chapter each: its chapter's title and
// its place among them.
struct BookTrack
{
    QString title;
    int number = 0;
    int count = 0;
};

// A place where the made file's audio can be cut: a byte offset, and the second
// the audio after it starts at.
struct AudioCut
{
    qint64 offset = 0;
    double seconds = 0;
};

// Encodes speech (16-bit mono samples at kSpeechSampleRate) into the format's
// frames in memory, one encoder for each segment.
class AudioEncoder
{
public:
    virtual ~AudioEncoder() = default;
    // Appends what the samples made so far to out.
    virtual Result<void> encode(const short *samples, int count, QByteArray &out) = 0;
    // Appends the last frames to out.
    virtual Result<void> finish(QByteArray &out) = 0;
};

class OutputFormat
{
public:
    virtual ~OutputFormat() = default;
    virtual QString name() const = 0;      // "MP3"
    virtual QString extension() const = 0; // ".mp3"
    // The bit rates offered, in kbps, highest first.
    virtual QList<int> bitRates() const = 0;
    // How speech is cut for encoding at a bit rate (kbps).
    virtual SegmentJoints joints(int bitRate) const = 0;
    // How far the encoder may lift a peak of speech at a bit rate (kbps), in
    // dB: speech is limited that much lower to keep the file's true peak.
    virtual double peakRise(int bitRate) const = 0;
    // The highest frequency the encoder keeps at a bit rate, in Hz; 0: all.
    virtual int bandwidth(int bitRate) const = 0;
    // An encoder of one segment of speech at a bit rate (kbps); fails with why.
    virtual Result<std::unique_ptr<AudioEncoder>> encoder(int bitRate) const = 0;
    // Appends an encoded piece's audio to the book's file, leaving out what
    // describes the piece alone. False when it could not.
    virtual bool appendPiece(QFile &piece, QFile &book) const = 0;
    // Writes the book's description and chapters into the made file, open for
    // reading and writing (the descriptor stays the caller's); name says which
    // file in messages. Items the book lacks are left out; the title falls back
    // to fallbackTitle. A file that is one track of the book (track) is titled
    // by its chapter and numbered. Fails with what went wrong.
    virtual Result<void> writeTags(int descriptor, const QString &name, const BookMetadata &metadata,
                                   const QString &fallbackTitle, const QList<BookChapter> &chapters,
                                   double totalSeconds, const BookTrack *track = nullptr) const = 0;
    // Where the made file's audio, from byte `from`, can be cut so that each part
    // begins at or just before each of the ascending seconds; the audio's whole
    // length goes to totalSeconds. Empty when it is not the format's audio.
    virtual QList<AudioCut> cutPoints(int descriptor, qint64 from, const QList<double> &seconds,
                                      double *totalSeconds) const = 0;
    // The bytes the tags take at the start of the made file; 0 without any.
    virtual qint64 tagSize(int descriptor) const = 0;
};
