// A delay timer that only ends when the test says so, and counts how often it was started.
#pragma once

#include "platform/delay_timer.h"

namespace kelvarin::test {

class ManualTimer final : public DelayTimer {
public:
    void setCallback(Callback callback) override { m_callback = std::move(callback); }
    void start() override {
        m_active = true;
        ++starts;
    }
    void stop() override { m_active = false; }
    [[nodiscard]] bool isActive() const override { return m_active; }

    // Ends the wait now, as the real one would when its time is up.
    void fire() {
        if (!m_active)
            return;
        m_active = false;
        if (m_callback)
            m_callback();
    }

    int starts = 0;

private:
    Callback m_callback;
    bool m_active = false;
};

} // namespace kelvarin::test
