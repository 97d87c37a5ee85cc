// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QString>
#include <memory>

// The MP3 of one book while it is made: a short hidden file in its destination
// folder, ".nvx-<host>-<pid>-XXXXXX.part" (short whatever the book's name, unique
// for each run, saying which machine and process made it), locked with an flock
// while the run holds it. Renamed over the final name only when complete, so an
// existing good file is replaced by a whole one or not at all.
class PartialMp3
{
public:
    // Removes the partial files this machine's killed runs left in folder, then
    // makes and locks this one. Fails with the system's reason when the folder
    // takes no file.
    static Result<std::unique_ptr<PartialMp3>> create(const QString &folder);
    ~PartialMp3() { discard(); }
    PartialMp3(const PartialMp3 &) = delete;
    PartialMp3 &operator=(const PartialMp3 &) = delete;

    QString path() const { return m_path; }
    // Makes the file durable and gives it the final name; fails with the system's
    // reason, and the partial file is then removed.
    Result<void> commit(const QString &finalPath);
    // Removes the file (nothing once committed), also from where its folder was
    // moved to since.
    void discard();

private:
    PartialMp3(QString path, int lock);
    QString m_path;
    int m_lock = -1;
    int m_folder = -1; // the destination folder, wherever it is moved
};
