// `firstOf`: the first value a stream delivers, as a future, for the one-off reads of a
// watched query (an action that needs the list as it is now, not as it keeps changing).
#pragma once

#include "data/streams.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <memory>

namespace kelvarin {

// The first value (or the first failure); the subscription ends right after it.
template <class T> QFuture<T> firstOf(Stream<T> stream) {
    struct State {
        QPromise<T> promise;
        Subscription sub;
        bool answered = false;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<T> out = state->promise.future();
    auto end = [state] {
        // Cancelled from the event loop, not from inside the delivery; the state lives on in
        // this closure until then.
        QTimer::singleShot(0, qApp, [state] { state->sub.cancel(); });
    };
    state->sub = stream.listen(
        [state, end](const T& value) {
            if (state->answered)
                return;
            state->answered = true;
            state->promise.addResult(value);
            state->promise.finish();
            end();
        },
        [state, end](std::exception_ptr e) {
            if (state->answered)
                return;
            state->answered = true;
            state->promise.setException(e);
            state->promise.finish();
            end();
        });
    return out;
}

} // namespace kelvarin
