// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Long work on the caller's thread lets the caller's pending events run through
// one of these, at points the work chooses: the window hands in its event
// processing, headless callers may hand in nothing. The core never pumps on its own.
using Pump = std::function<void()>;

inline void PumpIfAny(const Pump &pump)
{
    if (pump)
        pump();
}

// Runs work that cannot pump by itself (a speech call) on a worker thread while
// the calling thread keeps pumping. The core throws nothing, but a library may
// (out of memory): that is rethrown on the calling thread, where the step's
// error trap reports it, instead of ending the program from the worker thread.
void RunWhilePumping(const std::function<void()> &work, const Pump &pump);
