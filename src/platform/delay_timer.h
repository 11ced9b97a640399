// A wait that every start() begins anew and that calls back once when it ends. Services
// that fold a burst of changes into one step take one, so that tests end the wait by hand
// instead of waiting on the real clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kelvarin {

class DelayTimer {
public:
    using Callback = std::function<void()>;
    virtual ~DelayTimer() = default;
    virtual void setCallback(Callback callback) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
};

// The real one, a single-shot QTimer of the calling thread.
std::unique_ptr<DelayTimer> makeDelayTimer(std::chrono::milliseconds delay);

} // namespace kelvarin
