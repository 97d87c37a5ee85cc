// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

inline const QString kSupportEmail = QStringLiteral("support@narravox.org");
inline const QString kBuildDateStamp = QStringLiteral("2021/08/31");

// "in Narravox2021/08/31.Form1.PushButton1_Click " and friends.
QString ErrorLocationTag(const QString &module, const QString &procedure,
                         const QString &project = QStringLiteral("Narravox"));

enum class ReportForm { Full, Short };

QString BuildErrorReport(const QString &description, const QString &tag, int line, ReportForm form);

// One failed step of a reporting procedure, as a value: the core never shows it;
// whoever receives it decides (the window shows the standard message box).
struct ErrorReport
{
    QString description;
    QString tag;
    int line = 0;
    ReportForm form = ReportForm::Full;

    QString text() const { return BuildErrorReport(description, tag, line, form); }
};

class ErrorSink
{
public:
    virtual ~ErrorSink() = default;
    virtual void reportError(const ErrorReport &report) = 0;
};

// Runs the numbered steps of one reporting procedure. The step numbers (100, 102,
// ...) are the line numbers the error reports show ("at line 106"): users quote
// them, so a step keeps its number when code moves. A failing step is handed to
// the sink as an ErrorReport and the procedure carries on with its next step, as
// if the failed one had completed; nothing ever returns early because of a failure.
// A step says it failed by returning a Result<void> that holds the problem; an
// exception a library throws inside a step is reported the same way and never
// leaves it.
class ErrorTrap
{
public:
    ErrorTrap(ErrorSink &sink, QString tag, ReportForm form = ReportForm::Full)
        : m_sink(sink)
        , m_tag(std::move(tag))
        , m_form(form)
    {
    }

    void setLine(int line) { m_line = line; }
    int line() const { return m_line; }
    int failures() const { return m_failures; }

    // Returns whether the step completed: a step returns nothing (it cannot
    // fail) or the Result<void> of what it did.
    template <class Action> bool step(int line, Action &&action)
    {
        m_line = line;
        try {
            if constexpr (std::is_same_v<std::invoke_result_t<Action>, Result<void>>) {
                const Result<void> done = std::forward<Action>(action)();
                if (!done) {
                    report(done.reason());
                    return false;
                }
            } else {
                std::forward<Action>(action)();
            }
            return true;
        } catch (const std::exception &error) {
            report(QString::fromUtf8(error.what()));
        }
        return false;
    }

    // The test of a conditional step: a bool, or a Result<bool> when the test
    // can fail. A test that fails is reported and counts as true, so execution
    // goes on with the first action the condition guards.
    template <class Test> bool condition(int line, Test &&test)
    {
        bool result = true;
        if constexpr (std::is_same_v<std::invoke_result_t<Test>, Result<bool>>) {
            step(line, [&]() -> Result<void> {
                const Result<bool> tested = std::forward<Test>(test)();
                if (!tested)
                    return tested.problem();
                result = tested.value();
                return {};
            });
        } else {
            step(line, [&] { result = std::forward<Test>(test)(); });
        }
        return result;
    }

    void report(const QString &description);

private:
    ErrorSink &m_sink;
    QString m_tag;
    ReportForm m_form;
    int m_line = 0;
    int m_failures = 0;
};
