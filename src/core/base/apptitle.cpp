// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/apptitle.h"

QString ApplicationTitleFor(const QString &productName)
{
    // Everything from the last blank on is dropped; "A B C" gives "A B".
    qsizetype blank = productName.lastIndexOf(QLatin1Char(' '));
    if (blank < 0)
        return productName;
    QString title = productName.left(blank);
    // Further words come off only while the title is over 40 characters and a blank remains.
    while (title.size() > 40 && (blank = title.lastIndexOf(QLatin1Char(' '))) >= 0)
        title = title.left(blank);
    return title;
}
