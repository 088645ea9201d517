#include "stopsignal.h"

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t gCaught = 0;

// onSignal asks the run to stop; a second signal ends it at once, as if
// none were caught, so that a run held up (by a full pipe) still ends.
void onSignal(int pSignal)
{
    if (gCaught != 0) {
        std::signal(pSignal, SIG_DFL);
        std::raise(pSignal);
        return;
    }
    gCaught = pSignal;
}

} // namespace

void StopSignal::install()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of the review's answer ends at the signal.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal ignored from the start, as nohup leaves SIGHUP, stays so.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int StopSignal::caught()
{
    return gCaught;
}
