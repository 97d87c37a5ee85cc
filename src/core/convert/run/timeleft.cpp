// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/timeleft.h"

#include <algorithm>

void TimeLeft::start(qint64 textBytes)
{
    *this = TimeLeft();
    m_textBytes = textBytes;
    m_clock.start();
    m_sinceReport.start();
}

void TimeLeft::pieceProgress(qint64 textPosition, double seconds)
{
    // Overwritten, not added: these hold only the part of the current piece, until pieceSpoken
    // folds it in.
    m_pieceBytes = textPosition;
    m_pieceSeconds = seconds;
}

void TimeLeft::pieceSpoken(qint64 pieceBytes, double seconds)
{
    m_spokenSeconds += seconds;
    m_spokenBytes += pieceBytes;
    // Cleared so the finished piece is not counted twice, once here and once in the spoken totals.
    m_pieceBytes = 0;
    m_pieceSeconds = 0;
}

std::optional<TimeLeft::Progress> TimeLeft::due(double encodedSeconds)
{
    if (!m_sinceReport.isValid() || m_sinceReport.elapsed() < 1000)
        return std::nullopt;
    // Restarted even when no estimate follows, so the next try comes a second later.
    m_sinceReport.restart();
    const qint64 bytes = m_spokenBytes + m_pieceBytes;
    const double seconds = m_spokenSeconds + m_pieceSeconds;
    if (bytes <= 0 || seconds <= 0 || m_textBytes <= 0)
        return std::nullopt;
    // Known speech is scaled to the whole text: 30 s made from 1,000 of 10,000 bytes gives 300 s
    // in all.
    const double totalSeconds = seconds * double(m_textBytes) / double(bytes);
    const double elapsed = m_clock.elapsed() / 1000.0;
    const double madeSeconds = encodedSeconds - m_resumedSeconds;
    if (madeSeconds <= 0 || elapsed <= 0)
        return std::nullopt;
    // The pace leaves out the resumed speech: 120 s encoded with none resumed in 60 s is 2 s a
    // second, so the 180 s left take 90 s.
    return Progress{std::clamp(encodedSeconds / totalSeconds, 0.0, 1.0),
                    std::max(0.0, totalSeconds - encodedSeconds) / (madeSeconds / elapsed)};
}
