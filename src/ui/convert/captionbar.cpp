// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/convert/captionbar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace {

// Room the style keeps at the bar's ends, as its frame and text margins.
constexpr int kTextMargins = 12;

} // namespace

QString CaptionBar::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, width() - kTextMargins));
}

void CaptionBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
