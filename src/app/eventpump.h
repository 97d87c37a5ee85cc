#pragma once

#include <functional>

// The one place long work on the window's thread lets pending window events run.
// The window installs nothing special: by default it is QCoreApplication's
// processEvents. Tests and headless runs may install their own.
void PumpEvents();
void SetEventPump(std::function<void()> pump);

// Runs work that cannot pump by itself (a speech call) on a worker thread while
// the calling GUI thread keeps pumping; rethrows what the work threw.
void RunWhilePumping(const std::function<void()> &work);
