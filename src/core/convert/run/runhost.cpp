// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/runhost.h"

#include "core/base/pathutils.h"

#include <algorithm>

int ResumedPercent(double done)
{
    const int percent = int(done * 100);
    return done >= 1 ? 100 : std::clamp(percent, done > 0 ? 1 : 0, 99);
}

// A book counts as failed exactly when it has no MP3 path.
int RunSummary::failures() const
{
    int count = 0;
    for (const BookOutcome &book : books)
        count += book.mp3.isEmpty() ? 1 : 0;
    return count;
}

// Each note is its own "\r\n" line headed by the book's file name, in the order reason, resumed,
// voice note, left out; only the reason is shown for a book with no MP3.
QString RunSummary::message() const
{
    QString text = QStringLiteral("Done.");
    for (const BookOutcome &book : books) {
        if (!book.reason.isEmpty())
            text += QStringLiteral("\r\n") + FileNameOfPath(book.book) + QStringLiteral(": ") + book.reason;
        if (!book.mp3.isEmpty() && !book.resumed.isEmpty())
            text += QStringLiteral("\r\n") + FileNameOfPath(book.book) + QStringLiteral(": ") + book.resumed;
        if (!book.mp3.isEmpty() && !book.voiceNote.isEmpty())
            text +=
                QStringLiteral("\r\n") + FileNameOfPath(book.book) + QStringLiteral(": ") + book.voiceNote;
        if (!book.mp3.isEmpty() && !book.leftOut.isEmpty())
            text += QStringLiteral("\r\n") + FileNameOfPath(book.book) + QStringLiteral(": ") + book.leftOut;
    }
    return text;
}
