// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/pump.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

// The worker only sets error and done; error is read only after join(), which orders that read
// after the worker's write, while done is atomic because the caller polls it during the run.
void RunWhilePumping(const std::function<void()> &work, const Pump &pump)
{
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    // The caller pumps about every 15 ms until the worker finishes, so join() then waits only for
    // the thread to exit.
    while (!done) {
        PumpIfAny(pump);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
