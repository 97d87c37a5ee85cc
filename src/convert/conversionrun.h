#pragma once

#include "runhost.h"

#include <QList>
#include <QString>

// Where the MP3 of the book at bookPath goes: the chosen folder (option 1) or
// beside the book (option 2, and also when neither is chosen).
QString OutputMp3Path(const QString &bookPath, bool option1, bool option2, const QString &folderText);

struct BookOutcome
{
    QString book;
    QString mp3;    // the finished MP3; empty when the book failed
    QString reason; // why the book has no MP3, or an incomplete one, in plain words
};

struct RunSummary
{
    bool started = false; // false when a precondition stopped the run
    QList<BookOutcome> books;
    int failures() const;
    // "Done." and, below it, one line per book that produced no MP3 or an incomplete one.
    QString message() const;
};

// Converts every book of the host's list into one MP3, book by book, in list
// order, reading the job settings from the host where they are needed and keeping
// the window alive throughout. Reports failures of its own steps in the short form
// and carries on. Shows the closing message unless told not to.
RunSummary RunConversion(RunHost &host, bool showSummary = true);

// Stops the run's programs and removes its half-written MP3 files; used when the
// program must end in the middle of a run.
void AbandonRunningConversion();
