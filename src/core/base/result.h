// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <utility>

// The one way the core carries a failure between functions: a value with the
// reason in plain words. The core throws nothing: a numbered step of an
// ErrorTrap reports by returning the Result<void> of what failed in it.

enum class FailureKind {
    General,
    VoiceUnusable, // the chosen voice cannot speak: the user should pick another
};

struct Problem
{
    QString reason;
    FailureKind kind = FailureKind::General;
};

inline Problem Failed(QString reason, FailureKind kind = FailureKind::General)
{
    return {std::move(reason), kind};
}

// A value, or the problem that kept it from being made.
template <class T> class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(Problem problem)
        : m_problem(std::move(problem))
    {
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }

    const Problem &problem() const { return m_problem; }
    QString reason() const { return m_problem.reason; }
    FailureKind kind() const { return m_problem.kind; }

private:
    std::optional<T> m_value;
    Problem m_problem;
};

// Success or the problem, for steps that make nothing.
template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Problem problem)
        : m_failed(true)
        , m_problem(std::move(problem))
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    const Problem &problem() const { return m_problem; }
    QString reason() const { return m_problem.reason; }
    FailureKind kind() const { return m_problem.kind; }

private:
    bool m_failed = false;
    Problem m_problem;
};

// Hands a value to use, or its problem on: for a step that uses what a call gives.
template <class T, class Use> Result<void> WithValue(const Result<T> &result, Use &&use)
{
    if (!result)
        return result.problem();
    std::forward<Use>(use)(result.value());
    return {};
}
