// A server program started by a test: in the foreground as its child (it
// ends with the test), its output in a file, ready once its ports accept.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace qp::test {

// Starts argv[0] with its arguments; the child's pid, or -1.
pid_t StartChildServer(const std::vector<std::string>& argv, const std::string& outputFile);

// Waits up to millis until every port accepts on 127.0.0.1. False when the
// child ended first (*pid becomes -1) or the time ran out (it keeps running).
bool WaitUntilListening(pid_t* pid, const std::vector<int>& ports, int millis);

// Whether a connection to the port on 127.0.0.1 succeeds.
bool Accepts(int port);

}  // namespace qp::test
