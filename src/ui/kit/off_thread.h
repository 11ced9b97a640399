// Work for a thread of the app's job pool, whose failure comes back to be thrown where it is awaited.
#pragma once

#include "core/job_pool.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvarin {

// What a worker thread gave: its value, or the exception it threw. QtConcurrent would turn an
// exception of ours into a nameless one; this keeps it to be thrown again by take().
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    T take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <class F> auto offThread(F work) {
    using T = std::invoke_result_t<F&>;
    return QtConcurrent::run(&jobPool(), [work = std::move(work)]() mutable -> Outcome<T> {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

} // namespace kelvarin
