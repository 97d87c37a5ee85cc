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
//
// The destination may be a folder other users can write in, and they may swap the
// name for a link to a file elsewhere at any moment. So after it is made, the file
// is written, tagged and synced only through the descriptor the run opened, and
// every step by name goes through the held folder descriptor and first checks that
// the name still is the file held.
class PartialMp3
{
public:
    // Removes the partial files (and the folders they were building) this
    // machine's killed runs left in folder, then
    // makes and locks this one. Fails with the system's reason when the folder
    // takes no file.
    static Result<std::unique_ptr<PartialMp3>> create(const QString &folder);
    ~PartialMp3() { discard(); }
    PartialMp3(const PartialMp3 &) = delete;
    PartialMp3 &operator=(const PartialMp3 &) = delete;

    QString path() const { return m_path; }
    // Its hidden name without ".part": a folder the run builds files in beside
    // it is named "<stem>.chapters-XXXXXX" or "<stem>.parts-XXXXXX", so the
    // clean-up after a killed run finds it.
    QString workStem() const;
    // The file itself, open for reading and writing; owned by this object.
    int descriptor() const { return m_lock; }
    // True while the file's name in its folder still is the file held.
    bool holdsName() const;
    // True while folder (a path) still is the folder the file was made in: not
    // moved away, nor replaced by another of the same name.
    bool isIn(const QString &folder) const;
    // Makes the file durable and gives it the final name, a name in the same
    // folder; fails with the system's reason, or when its name no longer is the
    // file held, and the partial file is then removed.
    Result<void> commit(const QString &finalPath);
    // Removes the file (nothing once committed), also from where its folder was
    // moved to since.
    void discard();

private:
    PartialMp3(QString path, int lock, int folder);
    QString m_path;
    int m_lock = -1;
    int m_folder = -1; // the destination folder, wherever it is moved
};
