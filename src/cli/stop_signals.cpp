#include "cli/stop_signals.h"

#include <pthread.h>

namespace lumbox::cli {

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

std::atomic<bool> g_stop{false};

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

std::atomic<int> g_signal{0};

void OnStopSignal(int sig) {
    // The first signal decides how the program ends.
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
    g_stop.store(true);
}

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

void InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sa.sa_mask = StopSet();  // one handler at a time
    sa.sa_flags = 0;
    for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
    signal(SIGXFSZ, SIG_IGN);
}

StopSignalsBlocked::StopSignalsBlocked() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, &m_saved);
}

StopSignalsBlocked::~StopSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
}

void EndBySignal() {
    const int sig = g_signal.load();
    if (sig == 0) return;
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace lumbox::cli
