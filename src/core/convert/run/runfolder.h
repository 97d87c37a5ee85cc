// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A run's private folder, "run-<pid>-XXXXXX" inside the user's work folder, for
// its intermediate files: made new (mode 0700) for each run so two runs never
// share a file, and locked with an flock while the run lives, so a later run can
// tell a live run's folder from one that a killed run left behind.
class RunFolder
{
public:
    RunFolder() = default;
    ~RunFolder() { remove(); }
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    // Removes the folders of ended runs, then makes this run's. False when the
    // work folder is not private to the user or takes no folder.
    bool make(const QString &workFolder);
    // Removes the folder with everything in it and lets go of its lock.
    void remove();
    // Empty before make() and after remove().
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_lock = -1;
};
