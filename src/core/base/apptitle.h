#pragma once

#include <QString>

inline const QString kProductName = QStringLiteral("Narravox");

// The title of message boxes: the product name less its last word, shortened word
// by word until it is at most 40 characters. A one-word name has no word to lose
// and stays whole.
QString ApplicationTitleFor(const QString &productName);
inline QString ApplicationTitle()
{
    return ApplicationTitleFor(kProductName);
}
