/*
 * Hands out the feedback object in use: the one installed by pointer, or a built-in one that does
 * nothing, so callers get a reference in either case.
 */
#include "ui/kit/device_feedback.h"

namespace kelvarin {

namespace {

class DesktopFeedback : public DeviceFeedback {
public:
    void impulse(Haptic) override {}
    void clickSound() override {}
};

DeviceFeedback*& installed() {
    static DeviceFeedback* feedback = nullptr;
    return feedback;
}

} // namespace

DeviceFeedback& DeviceFeedback::current() {
    static DesktopFeedback desktop;
    return installed() ? *installed() : desktop;
}

void DeviceFeedback::setCurrent(DeviceFeedback* feedback) {
    installed() = feedback;
}

} // namespace kelvarin
