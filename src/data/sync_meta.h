// The sync bookkeeping switches and values in `sync_meta`, read and written on a
// connection. The switches `capture` and `log` live in the file and act for every
// connection to it, so switching one off always happens inside one write transaction
// with its body: a failure (or a crash) rolls the switch back with the body, and no
// other write of the file can slip in while it is off.
#pragma once

#include "data/sql.h"

#include <QString>

#include <type_traits>

namespace kelvarin {

namespace meta {
inline const QString kDevice = QStringLiteral("device");
inline const QString kCapture = QStringLiteral("capture");
inline const QString kHlcFloor = QStringLiteral("hlc_floor");
inline const QString kCursor = QStringLiteral("cursor");
inline const QString kLog = QStringLiteral("log");
} // namespace meta

// The value stored under `key`, or the empty text when there is none.
[[nodiscard]] QString metaGet(Connection& c, const QString& key);
// Stores `value` under `key`; announces nothing to watched queries.
void metaSet(Connection& c, const QString& key, const QString& value);
// Seeds the five keys; existing keys keep their values (the device id is drawn anew
// each time and stored only when none exists).
void ensureSyncMeta(Connection& c);
// 16 lower-case hexadecimal digits from a secure random source.
[[nodiscard]] QString newDeviceId();

namespace detail {
// Inside the caller's transaction: when `act`, runs body with `key` at "0" and sets it to
// "1" afterwards; a throwing body leaves the restore to the rollback.
template <class F> auto runSwitchedOff(Connection& c, const QString& key, bool act, F& body)
    -> std::invoke_result_t<F&> {
    if (!act)
        return body();
    metaSet(c, key, QStringLiteral("0"));
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        body();
        metaSet(c, key, QStringLiteral("1"));
    } else {
        auto result = body();
        metaSet(c, key, QStringLiteral("1"));
        return result;
    }
}
} // namespace detail

// Runs body with `capture` off when it is exactly "1"; otherwise runs it as it is.
template <class F> auto withoutCapture(Connection& c, F&& body) -> std::invoke_result_t<F&> {
    return c.transaction([&]() -> std::invoke_result_t<F&> {
        return detail::runSwitchedOff(c, meta::kCapture, metaGet(c, meta::kCapture) == QStringLiteral("1"), body);
    });
}

// Runs body with `log` off unless it is exactly "0"; afterwards `log` is "1".
template <class F> auto withoutLog(Connection& c, F&& body) -> std::invoke_result_t<F&> {
    bool setOnFailure = false;
    try {
        return c.transaction([&]() -> std::invoke_result_t<F&> {
            const QString before = metaGet(c, meta::kLog);
            // The rollback brings back a missing or odd value, which the triggers read as off.
            setOnFailure = before != QStringLiteral("0") && before != QStringLiteral("1");
            return detail::runSwitchedOff(c, meta::kLog, before != QStringLiteral("0"), body);
        });
    } catch (...) {
        if (setOnFailure)
            metaSet(c, meta::kLog, QStringLiteral("1"));
        throw;
    }
}

} // namespace kelvarin
