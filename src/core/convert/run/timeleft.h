// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <optional>

// The time-left estimate of the book being converted. Its length in audio is the
// speech made so far scaled by the text still to speak; the encoders' pace so far
// says how long the rest takes.
class TimeLeft
{
public:
    struct Progress
    {
        double done;        // 0..1 of the book's audio encoded
        double secondsLeft; // at the encoders' pace so far
    };

    // A book of this many bytes of text starts.
    void start(qint64 textBytes);
    // Speech of the current piece has reached this byte of its text.
    void pieceProgress(qint64 textPosition, double seconds);
    // A piece of this many bytes was spoken into this many seconds.
    void pieceSpoken(qint64 pieceBytes, double seconds);
    // Speech of this many seconds was kept by an earlier run: it is encoded
    // at once, and says nothing of the pace.
    void resumed(double seconds) { m_resumedSeconds = seconds; }
    // About once a second while a book is converted: the estimate, when there is
    // enough to go on.
    std::optional<Progress> due(double encodedSeconds);

private:
    qint64 m_textBytes = 0;      // of all its pieces
    qint64 m_spokenBytes = 0;    // of the pieces spoken
    double m_spokenSeconds = 0;  // of their speech
    qint64 m_pieceBytes = 0;     // reached in the piece being spoken
    double m_pieceSeconds = 0;   // of its speech so far
    double m_resumedSeconds = 0; // of the speech an earlier run kept
    QElapsedTimer m_clock;       // since the book's speech began
    QElapsedTimer m_sinceReport; // since the last estimate
};
