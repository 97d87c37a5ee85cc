#include "core/base/stopsignal.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void onStopSignal(int signal)
{
    if (g_stopSignal != 0)
        _exit(128 + signal); // asked twice: the user will not wait for the clean-up
    g_stopSignal = signal;
}

} // namespace

void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal()
{
    return g_stopSignal;
}
