// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProgressBar>

// The run's progress bar. Its caption is long ("Processing file 2 of 5.. please
// wait.. ..pausing is normal") and the bar narrow: it is shown on one line,
// shortened in the middle where it does not fit, so which book and the moving
// counter stay in sight. text() stays the whole caption.
class CaptionBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;
    // The caption as it is painted.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
