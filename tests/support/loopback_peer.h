// The other end of a loopback TCP connection when this process holds both:
// lets a scripted server see how much its client has not read yet.
#pragma once

namespace qp::test {

// The descriptor of this process's socket connected to fd's peer address;
// -1 when none is found.
int LoopbackPeerSocket(int fd);

// Waits (up to millis) until nothing is left unread on the socket.
bool WaitUntilAllRead(int fd, int millis = 10000);

}  // namespace qp::test
