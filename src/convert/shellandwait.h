#pragma once

#include <QString>
#include <QStringList>

struct RunProgress;

inline constexpr int kStartFailureBase = -2147221504; // 0x80040000 as a negative number
inline constexpr int kFileNotFoundError = 53;

struct ProcessOutcome
{
    int exitCode = 0;      // or kStartFailureBase + error number when it never started
    QString lastErrorLine; // the last non-empty line the program wrote to standard error
    bool startFailed = false;
};

// Runs a program with an argument list (never through a shell, so no file name can
// change what runs) and waits for the process itself to end, letting window events
// through and advancing the progress caption every 100 ms, at least once.
ProcessOutcome ShellAndWait(const QString &program, const QStringList &arguments,
                            RunProgress *progress = nullptr);

// Stops every program ShellAndWait is waiting for; used when the window closes
// in the middle of a run.
void KillRunningProcesses();
