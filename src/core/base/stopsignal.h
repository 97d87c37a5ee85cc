// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SIGINT and SIGTERM ask a program to stop rather than end it on the spot, so a
// run in progress can stop its children and remove its files first. Signal
// dispositions are process-wide, hence this one piece of process-wide state: the
// number of the signal that arrived, read by whoever drives a run.
void CatchStopSignals();
// The stop signal that arrived (SIGINT or SIGTERM), or 0. Another one two or
// more seconds later ends the program at once. SIGXFSZ is ignored, so a write
// past a file size limit fails and is reported.
int StopSignal();
