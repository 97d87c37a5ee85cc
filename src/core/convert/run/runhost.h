// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/errorreport.h"
#include "core/jobsettings/jobsettings.h"

#include <QList>
#include <QString>

struct BookOutcome
{
    QString book;
    QString mp3;         // the finished MP3 (a folder of them, one per chapter); empty when the book failed
    QString reason;      // why the book has no MP3, or an incomplete one, in plain words
    QString leftOut{};   // what of the book its MP3 does not speak ("left out: licence 2,898 words")
    QString voiceNote{}; // another voice for the book's language, or none for it
    QString resumed{};   // how much of its speech an earlier run had made ("resumed at 62%")
};

// The part of a book an earlier run had spoken, as "resumed at N%" says it:
// 1 for a sliver, never 100 while something was left to speak.
int ResumedPercent(double done);

// Closes the reason of a book that has no MP3.
inline const QString kNoMp3 = QStringLiteral("; no MP3 was written");

struct RunSummary
{
    bool started = false; // false when a precondition stopped the run
    QList<BookOutcome> books;
    int failures() const;
    // "Done." and, below it, one line per book that produced no MP3 or an incomplete one,
    // and one per MP3 that leaves something of its book out.
    QString message() const;
};

// The stages of one book, as the run announces them to its host.
enum class RunStage { Extraction, Chunking, Speech, Encoding, Joining };

// Everything a conversion run needs from whoever drives it (the window,
// narravox-convert, a test, the benchmark): the list, the job settings, where its
// messages, error reports and progress go, when the caller's events may run, and
// whether to stop. Every call comes on the thread that called ConversionRun::run().
class RunHost : public ErrorSink
{
public:
    // reportError (from ErrorSink): a failed step of the run or one of its stages.

    // A plain message for the user: a precondition that stops the run, a voice
    // that cannot be used.
    virtual void inform(const QString &text) = 0;
    // Lets the caller's pending events run; the window processes its events here.
    virtual void pumpEvents() = 0;
    virtual void setProgressCaption(const QString &caption) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void setBusy(bool busy) = 0;
    // A book of the list (1-based position) is about to be converted.
    virtual void bookStarted(int position, const QString &book)
    {
        (void)position;
        (void)book;
    }
    // Before each piece of the current book is spoken.
    virtual void pieceStarted(int piece, int pieceCount)
    {
        (void)piece;
        (void)pieceCount;
    }
    // About once a second while a book is spoken and encoded: how much of it is
    // done (0..1) and the seconds left, estimated from the audio made so far.
    virtual void bookProgress(double done, double secondsLeft)
    {
        (void)done;
        (void)secondsLeft;
    }
    // The current book goes on from the speech an earlier run kept: this much
    // of it (0..1) is not spoken again.
    virtual void bookResumed(double done) { (void)done; }
    virtual void stageStarted(RunStage stage) { (void)stage; }
    virtual void stageFinished(RunStage stage) { (void)stage; }
    // The run's closing step, once every book has been tried.
    virtual void runFinished(const RunSummary &summary) { (void)summary; }
    // Asked at every pump: true stops the run as soon as it can (the running child
    // is killed, speech ends at its next block), removes its partial files and
    // folder, and gives the books not finished a line in the summary.
    virtual bool cancelRequested() { return false; }

    // The file list, 1-based, read at the moment of asking.
    virtual int listCount() = 0;
    virtual QString listEntry(int position) = 0;
    // The job settings as they are at the moment of asking.
    virtual JobSettings jobSettings() = 0;
};
