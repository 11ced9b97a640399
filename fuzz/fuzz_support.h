// Shared by the fuzz targets: the input as text, one fixed zone and clock for every run,
// and checks that stop the run with a message naming the broken property.
#pragma once

#include "core/clock.h"
#include "core/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <time.h>

namespace kelvarin::fuzz {

[[nodiscard]] inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
[[nodiscard]] inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The night of a spring-forward change, so that local-time arithmetic meets the gap.
[[nodiscard]] inline const QDateTime& now() {
    static const QDateTime moment(QDate(2026, 3, 29), QTime(1, 30));
    return moment;
}

// Called from LLVMFuzzerInitialize, before any local-time conversion.
inline void pinTime() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    Clock::setSource([] { return now(); });
}

[[noreturn]] inline void fail(const char* property, const QString& detail = {}) {
    std::fprintf(stderr, "broken property: %s\n%s\n", property, detail.toUtf8().constData());
    std::abort();
}

// Runs body; our own errors are an answer, any other exception is a fault.
template <class F> void oursOnly(F&& body) {
    try {
        body();
    } catch (const KelvarinException&) {
    } catch (const std::exception& e) {
        fail("only our error types escape", QString::fromUtf8(e.what()));
    } catch (...) {
        fail("only our error types escape", QStringLiteral("(not a std::exception)"));
    }
}

// Runs body, which must not throw at all.
template <class F> void throwsNothing(F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        fail("throws nothing", QString::fromUtf8(e.what()));
    } catch (...) {
        fail("throws nothing", QStringLiteral("(not a std::exception)"));
    }
}

} // namespace kelvarin::fuzz

#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::kelvarin::fuzz::fail(#condition __VA_OPT__(, ) __VA_ARGS__);                                   \
    } while (false)

// Each target defines LLVMFuzzerTestOneInput; the zone and clock are the same for all.
#define KELVARIN_FUZZ_INIT                                                                                   \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                                     \
        ::kelvarin::fuzz::pinTime();                                                                         \
        return 0;                                                                                            \
    }
