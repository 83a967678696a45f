#pragma once
// A slow link on the loopback address: a TCP relay from 127.0.0.1:port() to a server on
// the loopback address that holds every chunk it passes on for a set delay D in each
// direction, so that a client reaching the server through it pays 2·D per round trip, as
// over a wide-area link. A new connection pays one round trip more before its first
// bytes go on, as TCP's handshake does, and reaches the server one delay after that.
//
// The relay runs on a thread of its own (plain sockets and poll) until stop() or the
// object goes. It only ever talks to the loopback address, keeps at most a few dozen
// connections and holds at most a few megabytes per direction of each: past that it
// stops reading from the sender until the queue drains.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

class DelayProxy
{
public:
    // Relays to targetHost:targetPort, where targetHost is "localhost" or an address of
    // 127.0.0.0/8. Throws std::runtime_error when it cannot listen or the target is not
    // on the loopback address.
    DelayProxy(const std::string &targetHost, int targetPort, std::chrono::milliseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // The port the relay listens on (127.0.0.1).
    int port() const { return m_port; }
    // The delay for every chunk and connection the relay meets from now on.
    void setDelay(std::chrono::milliseconds delay) { m_delayMs.store(delay.count()); }
    std::chrono::milliseconds delay() const { return std::chrono::milliseconds(m_delayMs.load()); }
    // Closes every connection and ends the thread; doing it twice does nothing.
    void stop();

private:
    class Relay; // the thread's state (DelayProxy.cpp)

    int m_port = 0;
    std::atomic<long long> m_delayMs;
    int m_wake[2] = {-1, -1}; // a pipe that interrupts the thread's wait
    std::unique_ptr<Relay> m_relay;
    std::thread m_thread;
};
