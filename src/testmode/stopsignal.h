// SIGINT, SIGTERM and SIGHUP as a request to stop between cases.

#ifndef STOPSIGNAL_H
#define STOPSIGNAL_H

namespace StopSignal {
// install catches the three signals from now on: the run stops after the
// case it is on, so that what was run can still be written.
void install();
// caught is the signal that asked the run to stop, 0 for none.
int caught();
} // namespace StopSignal

#endif // STOPSIGNAL_H
