// `whenSucceeded`: an action through `guarded` with a follow-up that runs only after
// success, so that a refused write never shows an undo bar as if it had worked.
#pragma once

#include "ui/kit/feedback.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <type_traits>

namespace kelvarin {

// `start()` gives a QFuture; `done` gets its result (nothing for QFuture<void>) once it
// succeeded and `context` still exists. A failure shows its text as `guarded` does.
template <class Start, class Done> QFuture<void> whenSucceeded(QWidget* context, Start start, Done done) {
    using R = std::invoke_result_t<Start&>;
    QPointer<QWidget> ctx = context;
    if constexpr (std::is_same_v<R, QFuture<void>>) {
        auto ok = std::make_shared<bool>(false);
        return guarded(context, [start = std::move(start),
                                 ok]() mutable { return start().then([ok] { *ok = true; }); })
            .then(qApp, [ctx, ok, done = std::move(done)]() mutable {
                if (*ok && ctx)
                    done();
            });
    } else {
        using T = typename detail::FutureValue<R>::type;
        auto result = std::make_shared<std::optional<T>>();
        return guarded(context,
                       [start = std::move(start), result]() mutable {
                           return start().then([result](const T& value) { *result = value; });
                       })
            .then(qApp, [ctx, result, done = std::move(done)]() mutable {
                if (*result && ctx)
                    done(**result);
            });
    }
}

} // namespace kelvarin
