// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/errorreport.h"

QString ErrorLocationTag(const QString &module, const QString &procedure, const QString &project)
{
    // The tag ends in a space, so BuildErrorReport can append "at line N" directly.
    return QStringLiteral("in ") + project + kBuildDateStamp + QLatin1Char('.') + module + QLatin1Char('.') +
           procedure + QLatin1Char(' ');
}

QString BuildErrorReport(const QString &description, const QString &tag, int line, ReportForm form)
{
    QString text =
        description + QStringLiteral("\r\n") + tag + QStringLiteral("at line ") + QString::number(line);
    // Only the full form adds the request for a screenshot sent to the support address.
    if (form == ReportForm::Full)
        text += QStringLiteral("\r\rPlease email screenshot of this message to ") + kSupportEmail;
    return text;
}

void ErrorTrap::report(const QString &description)
{
    // The count rises before the sink is called, so failures() already includes this report.
    ++m_failures;
    m_sink.reportError({description, m_tag, m_line, m_form});
}
