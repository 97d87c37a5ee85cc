// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/errorreport.h"

#include <QString>
#include <QStringList>

// "128 kbps" gives "128"; a text without "kbps" gives "128".
QString GetBitrate(const QString &text, ErrorSink &errors);
