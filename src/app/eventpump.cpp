/*
 * Sends every pump request to one installable hook, falling back to processEvents only while an
 * application object exists. RunWhilePumping runs work on a new thread and pumps the calling
 * thread every 15 ms until the work has finished.
 */
#include "eventpump.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace {
std::function<void()> &pumpHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void PumpEvents()
{
    if (pumpHook())
        pumpHook()();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void SetEventPump(std::function<void()> pump)
{
    pumpHook() = std::move(pump);
}

void RunWhilePumping(const std::function<void()> &work)
{
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // Caught here because an exception leaving a std::thread ends the program; it is
            // carried out through error and rethrown after join.
            error = std::current_exception();
        }
        done = true;
    });
    while (!done) {
        PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
