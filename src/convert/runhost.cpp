/*
 * Builds the run's progress caption and moves it on by one tick, letting window events run so a
 * long step shows a changing counter. The total comes from the host at each call; for example,
 * file 2 of 5 after 7 ticks ends in "7 ..pausing is normal".
 */
#include "runhost.h"

#include "../app/eventpump.h"

QString RunProgress::ProgressCaption() const
{
    return QStringLiteral("Processing file ") + QString::number(CurrentFileIndex) + QStringLiteral(" of ") +
           QString::number(host.listCount()) +
           QStringLiteral(".. please wait.. please do not click mouse.. ") + QString::number(ProgressTick) +
           QStringLiteral(" ..pausing is normal");
}

void RunProgress::advance()
{
    ++ProgressTick;
    host.setProgressCaption(ProgressCaption());
    PumpEvents();
}
