// `SyncTransportException`: the sync server unreachable or refusing.
#pragma once

#include "core/errors.h"

namespace kelvarin {

// The sync server could not be reached or refused the request.
class SyncTransportException : public KelvarinException {
public:
    explicit SyncTransportException(QString message, bool signedOut = false)
        : KelvarinException(std::move(message))
        , m_signedOut(signedOut) {}
    [[nodiscard]] bool signedOut() const noexcept { return m_signedOut; }

private:
    bool m_signedOut;
};

} // namespace kelvarin
