#ifndef EMULATOR_CONNECTION_SOCKET_H_
#define EMULATOR_CONNECTION_SOCKET_H_

namespace emulator {

// The descriptor of this process's TCP connection from 127.0.0.1:localPort to the peer port, or -1.
// Lets the server act on a connection that its HTTP library keeps to itself.
int FindConnectionSocket(int localPort, int peerPort);
// True when the peer of a connected socket has closed or reset it (nothing is read).
bool PeerHungUp(int fd);
// Aborts the connection with a TCP reset; the descriptor stays open for its owner to close.
void ResetConnection(int fd);

}  // namespace emulator

#endif  // EMULATOR_CONNECTION_SOCKET_H_
