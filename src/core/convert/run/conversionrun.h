// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/stagecontext.h"
#include "core/convert/contract/outputformat.h"
#include "core/convert/run/partialmp3.h"
#include "core/convert/run/runfolder.h"
#include "core/convert/run/runhost.h"
#include "core/convert/run/timeleft.h"
#include "core/convert/speech/keptspeech.h"
#include "core/convert/text/bookscript.h"
#include "core/convert/text/pronunciations.h"
#include "core/jobsettings/jobsettings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>

class PieceJoiner;
class QProcess;

// Why no book can be converted with the tools this machine has: the encoder
// missing, or a converter or the speech program missing from the application's
// folder; empty when all are there.
QString MissingToolMessage(const QString &appFolder);

// One conversion run: every book of the host's list into one MP3, book by book, in
// list order. The run owns all its state: a private folder of its own inside the
// user's work folder for the intermediate files (so two runs at once never share
// a file), the child processes it waits for, the half-written MP3 files and the
// progress counter. It reads the job settings from the host where it needs them,
// reports failures of its own steps in the short form and carries on.
class ConversionRun : private StageContext
{
public:
    // appFolder holds the converters and the speech program; workFolder is the user's private
    // work folder, inside which the run makes its own.
    ConversionRun(RunHost &host, QString appFolder, QString workFolder);
    ~ConversionRun() override;
    ConversionRun(const ConversionRun &) = delete;
    ConversionRun &operator=(const ConversionRun &) = delete;

    RunSummary run();

    // Stops the run's programs, removes its half-written MP3 files and its folder;
    // whatever the run does after this touches no file. For a caller that must end
    // in the middle of the run: call it from inside a pump, on the run's thread.
    void abandon();

    // The run's own folder while it runs; empty before and after.
    QString folder() const { return m_folder.path(); }

    QString ProgressCaption() const;

private:
    // StageContext: how the stages reach the host.
    void reportError(const ErrorReport &report) override;
    void pump() override;
    void advance() override;
    bool cancelled() override;
    void speechProgress(qint64 textPosition, double seconds) override;
    void childStarted(QProcess &process) override;
    void childFinished(QProcess &process) override;

    // What the speech and encoding of one book made.
    struct BookAudio
    {
        QList<BookChapter> chapters; // found in the speech itself, piece after piece
        QList<double> joins;         // where stretches join, at the end of a pause
        QList<TimedLine> lines;      // every sentence, where it is heard
        int unvoiced = 0;            // sounds the voice had none for, left out
        double resumed = 0;          // the part of the text an earlier run had spoken
        double seconds = 0;
        QString problem; // what went wrong first
    };

    BookOutcome convertBook(int i, ErrorTrap &trap);
    BookOutcome encodePieces(BookOutcome outcome, int pieceCount, ErrorTrap &trap,
                             const BookMetadata &metadata, LeftOut leftOut);
    BookAudio speakAndEncode(const QString &book, int pieceCount, const QString &destination,
                             ErrorTrap &trap);
    // The fingerprint of everything that makes a book's audio: its bytes, its
    // spoken text, the voice (its files' bytes for a downloaded one) and every
    // choice of the speech and the MP3.
    QByteArray keptSpeechFingerprint(const QString &book, int pieceCount, int bitRate) const;
    bool tagMp3(BookOutcome &outcome, const BookMetadata &metadata, const BookAudio &audio);
    // The book as parts of at most maxMinutes each (MaxMinutes), cut from the
    // whole audio; outcome.mp3 becomes the first. Fails with why, the whole
    // book's audio kept.
    Result<BookOutcome> writePartFiles(BookOutcome outcome, const BookMetadata &metadata,
                                       const BookAudio &audio, const QString &destination, int maxMinutes);
    // Where a book or chapter over the length cap may be cut between paragraphs.
    QList<double> pausesToCutAt(const BookAudio &audio) const;
    // The book's description with its narrator, as the made files carry it.
    BookMetadata narrated(const BookMetadata &metadata) const;
    // The book as a folder of chapter files (SplitByChapter), cut from the
    // whole audio; outcome.mp3 becomes the folder. Fails with why, the whole
    // book's audio kept.
    Result<BookOutcome> writeChapterFolder(BookOutcome outcome, const BookMetadata &metadata,
                                           const BookAudio &audio, const QString &destination);

    RunHost &m_host;
    QString m_appFolder;
    QString m_workFolder;
    RunFolder m_folder;
    QSet<QProcess *> m_children;
    PartialMp3 *m_partial = nullptr; // the current book's MP3 while it is made
    QSet<QString> m_written;         // the MP3 files this run has finished
    bool m_abandoned = false;
    PieceJoiner *m_joiner = nullptr; // joins the book's speech while it is being spoken
    TimeLeft m_timeLeft;
    Pronunciations m_pronunciations;    // the user's own words, read at the run's start
    SpeechChoice m_bookVoice;           // the voice of the current book's language
    std::unique_ptr<KeptSpeech> m_kept; // the current book's speech kept for another run
    int m_CurrentFileIndex = 0;
    int m_ProgressTick = 0;
};
