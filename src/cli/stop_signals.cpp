#include "cli/stop_signals.h"

#include <signal.h>

namespace lumbox::cli {

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

std::atomic<bool> g_stop{false};

namespace {

std::atomic<int> g_signal{0};

void OnStopSignal(int sig) {
    g_signal.store(sig);
    g_stop.store(true);
}

}  // namespace

void InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void EndBySignal() {
    const int sig = g_signal.load();
    if (sig == 0) return;
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace lumbox::cli
