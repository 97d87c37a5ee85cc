#pragma once

#include "../app/prompt.h"
#include "savetowav.h"

#include <QString>

// What the conversion run needs from whoever drives it: the window, or a headless
// front end. Every call comes from the GUI (or main) thread.
class RunHost
{
public:
    virtual ~RunHost() = default;

    virtual Prompt &prompt() = 0;
    virtual QString title() = 0; // title of the run's plain messages
    virtual void setProgressCaption(const QString &caption) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void setBusy(bool busy) = 0;
    // Called before each piece of the current book is spoken; the window shows
    // progress through the caption alone.
    virtual void pieceStarted(int piece, int pieceCount)
    {
        Q_UNUSED(piece);
        Q_UNUSED(pieceCount);
    }

    // The file list, 1-based, read at the moment of asking.
    virtual int listCount() = 0;
    virtual QString listEntry(int position) = 0;

    // The job settings, read where the run needs them.
    virtual SpeechChoice speechChoice() = 0;
    virtual QString bitRateText() = 0;
    virtual bool option1() = 0;
    virtual bool option2() = 0;
    virtual QString outputFolderText() = 0;
    virtual QString appFolder() = 0;
};

// Progress of one run: the book being converted and the counter shown in the
// caption. The process runner and the join advance it too.
struct RunProgress
{
    RunHost &host;
    int CurrentFileIndex = 0;
    int ProgressTick = 0;

    QString ProgressCaption() const;
    // Adds 1 to ProgressTick, writes the caption and lets window events run.
    void advance();
};
