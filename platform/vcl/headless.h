// What the window front end shares with the headless one (headless_front_end.cc): the close
// signals, which both take as close requests, and the log output, which the window front end
// writes as the headless one does once its display has gone away.
#pragma once

#include <string>

namespace pdremo::vcl {

// Makes SIGTERM and SIGINT close signals for the rest of the process (once; later calls only
// return the pipe): their handler writes a byte to a pipe and does nothing else, so that a
// signal can come at any moment and a wait for events can include the pipe. Returns the
// pipe's read end, readable while a close signal is not taken. Throws pdremo::Error when the
// pipe cannot be made.
int CloseSignalPipe();

// Whether a close signal came since the last call; takes it (several count as one).
bool TakeCloseSignal();

// Writes a new log line to standard output.
void WriteLogLine(const std::string& line);

}  // namespace pdremo::vcl
