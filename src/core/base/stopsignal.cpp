// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/stopsignal.h"

#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_firstSecond = 0;

std::sig_atomic_t monotonicSecond()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now); // async-signal-safe
    return std::sig_atomic_t(now.tv_sec);
}

extern "C" void onStopSignal(int signal)
{
    if (g_stopSignal == 0) {
        // The time first: a second signal that sees the first one sees its time too.
        g_firstSecond = monotonicSecond();
        g_stopSignal = signal;
        return;
    }
    // Asked again a while later: the user will not wait for the clean-up. A second
    // signal right after the first (timeout(1) signals the child, then its
    // group; Ctrl-C reaches every process of the group) is the same request.
    if (monotonicSecond() - g_firstSecond >= 2)
        _exit(128 + signal);
}

} // namespace

void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Past a file size limit a write should fail and be reported, not end the
    // program with files half made.
    std::signal(SIGXFSZ, SIG_IGN);
}

int StopSignal()
{
    return g_stopSignal;
}
