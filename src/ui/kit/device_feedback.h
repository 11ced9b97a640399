// The device's small physical responses, behind one seam so that tests put a fake in its
// place: a haptic impulse and the system click sound. This desktop has neither, so its
// own form does nothing.
#pragma once

namespace kelvarin {

enum class Haptic { light, medium, heavy };

class DeviceFeedback {
public:
    virtual ~DeviceFeedback() = default;
    virtual void impulse(Haptic strength) = 0;
    virtual void clickSound() = 0;

    // The one in use: the desktop's own unless a test installed another.
    [[nodiscard]] static DeviceFeedback& current();
    // Installs `feedback` (not owned; nullptr puts the desktop's own back).
    static void setCurrent(DeviceFeedback* feedback);
};

} // namespace kelvarin
