// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/errorreport.h"

class QProcess;

// What a stage of the conversion needs from whoever calls it (the run, a test):
// where the error reports of its numbered steps go, when the caller's events may
// run, the progress step, and a say over the child processes it starts, so their
// owner can stop them. Every call comes on the caller's thread.
class StageContext : public ErrorSink
{
public:
    // Lets the caller's pending events run.
    virtual void pump() {}
    // One progress step: the caption's counter moves on and events run.
    virtual void advance() { pump(); }
    // True once the caller wants the stage to stop as soon as it can: a child is
    // killed, speech ends at its next block.
    virtual bool cancelled() { return false; }
    // While a piece is spoken: the character of its text speech has reached and
    // the seconds of speech made so far.
    virtual void speechProgress(qint64 textPosition, double seconds)
    {
        (void)textPosition;
        (void)seconds;
    }
    virtual void childStarted(QProcess &process) { (void)process; }
    virtual void childFinished(QProcess &process) { (void)process; }
};
