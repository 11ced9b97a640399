// `DeviceBiometric`: the platform's fingerprint or face check. Every failure of the
// platform reads as false. This desktop has no such check, so the production one answers
// unavailable and never passes.
#pragma once

#include <QFuture>
#include <QString>

namespace kelvarin {

class DeviceBiometric {
public:
    virtual ~DeviceBiometric() = default;
    // Whether the device can check biometrics and has at least one enrolled kind.
    [[nodiscard]] virtual QFuture<bool> available() = 0;
    // True only when the user passed the check that `reason` asks for.
    [[nodiscard]] virtual QFuture<bool> authenticate(const QString& reason) = 0;
};

class UnavailableBiometric final : public DeviceBiometric {
public:
    [[nodiscard]] QFuture<bool> available() override { return QtFuture::makeReadyFuture(false); }
    [[nodiscard]] QFuture<bool> authenticate(const QString&) override {
        return QtFuture::makeReadyFuture(false);
    }
};

} // namespace kelvarin
