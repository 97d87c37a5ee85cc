#pragma once

#include "core/base/stagecontext.h"
#include "core/convert/audio/booktags.h"
#include "core/convert/run/runhost.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

class EncoderPool;
class QProcess;

// Where the MP3 of the book at bookPath goes: the chosen folder, or beside the book
// (also when neither place is chosen).
QString OutputMp3Path(const QString &bookPath, bool saveToFolder, const QString &folderText);

// One conversion run: every book of the host's list into one MP3, book by book, in
// list order. The run owns all its state: a private folder of its own inside the
// user's work folder for the intermediate files (so two runs at once never share
// a file), the child processes it waits for, the half-written MP3 files and the
// progress counter. It reads the job settings from the host where it needs them,
// reports failures of its own steps in the short form and carries on.
class ConversionRun : private StageContext
{
public:
    // appFolder holds the mobi2html converter; workFolder is the user's private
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
    QString folder() const { return m_folder; }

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

    bool makeFolder();
    void removeFolder();
    BookOutcome convertBook(int i, ErrorTrap &trap);
    BookOutcome encodePieces(BookOutcome outcome, int pieceCount, ErrorTrap &trap,
                             const BookMetadata &metadata);

    RunHost &m_host;
    QString m_appFolder;
    QString m_workFolder;
    QString m_folder;
    QSet<QProcess *> m_children;
    QSet<QString> m_partials;
    QSet<QString> m_written; // the MP3 files this run has finished
    bool m_abandoned = false;
    int m_folderLock = -1;         // flock held on the folder's lock file while the run lives
    EncoderPool *m_pool = nullptr; // the book's encoders while it is being spoken and encoded
    void estimate();
    // What the time-left estimate of the current book knows.
    struct Estimate
    {
        qint64 textBytes = 0;      // of all its pieces
        qint64 spokenBytes = 0;    // of the pieces spoken
        double spokenSeconds = 0;  // of their speech
        qint64 pieceBytes = 0;     // reached in the piece being spoken
        double pieceSeconds = 0;   // of its speech so far
        QElapsedTimer clock;       // since the book's speech began
        QElapsedTimer sinceReport; // since the last report to the host
    } m_estimate;
    int m_CurrentFileIndex = 0;
    int m_ProgressTick = 0;
};
