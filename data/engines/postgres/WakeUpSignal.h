#pragma once
// A descriptor that another thread makes readable to end a poll() at once (an eventfd).

class WakeUpSignal
{
public:
    WakeUpSignal(); // throws EDatabaseError when the system has no descriptor left
    ~WakeUpSignal();
    WakeUpSignal(const WakeUpSignal &) = delete;
    WakeUpSignal &operator=(const WakeUpSignal &) = delete;

    int descriptor() const { return m_fd; }
    // Any thread; never blocks.
    void raise() noexcept;
    // Makes the descriptor unreadable again (the waiting thread, once woken).
    void clear() noexcept;

private:
    int m_fd;
};
