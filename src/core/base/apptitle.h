// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

inline const QString kProductName = QStringLiteral("Narravox");
inline const QString kLicence = QStringLiteral("GPL-3.0-or-later");

// What --version prints, in the form GNU programs use, so a user learns the
// licence and where its text is from the program itself.
inline QString VersionText(const QString &program)
{
    return QStringLiteral("%1 %2\n"
                          "Copyright (C) 2021-2026 The Narravox developers\n"
                          "License %3: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
        .arg(program, QStringLiteral(NARRAVOX_VERSION), kLicence);
}

// The title of message boxes: the product name less its last word, shortened word
// by word until it is at most 40 characters. A one-word name has no word to lose
// and stays whole.
QString ApplicationTitleFor(const QString &productName);
inline QString ApplicationTitle()
{
    return ApplicationTitleFor(kProductName);
}
