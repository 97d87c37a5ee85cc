// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/contract/speechtext.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// One stretch of a book's speech as a run kept it: its encoded segments and
// what its speech process said of it.
struct KeptStretch
{
    QStringList segments;  // the kept files, in order
    QList<qint64> samples; // of speech in each
    double seconds = 0;
    QList<QPair<QString, double>> chapters;
    QList<TimedLine> lines;
    int unvoiced = 0;
};

// The finished stretches of one book's speech, kept in the user's private work
// folder under a fingerprint of everything that makes the audio, so that
// converting the book again with the same choices speaks only what a stopped
// or killed run had not finished. A stretch is kept whole or not at all: its
// segments are gathered in a folder of their own and its record is written
// last, before the folder takes the stretch's name. Only one run uses a book's
// kept speech at a time (an flock); what no run uses is removed when it grows
// old or the kept speech of all books grows too large, oldest first.
class KeptSpeech
{
public:
    struct Bounds
    {
        qint64 bytes = qint64(4) << 30; // of all books together: a few long books at a high bit rate
        int days = 30;                  // since a run last used it
    };

    // The kept speech of the fingerprint in folder (made when missing), after
    // the kept speech of other books beyond the bounds was removed. Null when
    // another run uses it or it cannot be made: the run then goes on without.
    static std::unique_ptr<KeptSpeech> open(const QString &folder, const QByteArray &fingerprint);
    static std::unique_ptr<KeptSpeech> open(const QString &folder, const QByteArray &fingerprint,
                                            Bounds bounds);
    ~KeptSpeech();
    KeptSpeech(const KeptSpeech &) = delete;
    KeptSpeech &operator=(const KeptSpeech &) = delete;

    // The stretch at index as it was kept, when it was kept whole from a text
    // of this hash (StretchHash); none otherwise, and what was kept of it goes.
    std::optional<KeptStretch> stretch(int index, const QByteArray &textHash);
    // A finished segment of the stretch at index; the file stays where it is.
    void keepSegment(int index, const QString &file, qint64 samples);
    // The stretch at index is spoken whole: its segments and record are kept.
    void keepStretch(int index, const QByteArray &textHash, const KeptStretch &spoken);
    // No stretch is kept.
    bool isEmpty() const;
    // The book is finished: its kept speech goes.
    void remove();
    QString path() const { return m_path; }

private:
    KeptSpeech() = default;
    QString stretchFolder(int index) const;

    QString m_path;
    int m_lock = -1;
    qint64 m_bytes = 0;  // kept so far
    qint64 m_others = 0; // other books' kept speech
    Bounds m_bounds;
    struct Pending
    {
        QStringList files;
        QList<qint64> samples;
        qint64 bytes = 0;
        bool broken = false;
    };
    QHash<int, Pending> m_pending;
};

// The hash of a stretch's text file and its chapter starts beside it: a kept
// stretch is used only for the same text.
QByteArray StretchHash(const QString &textFile);
