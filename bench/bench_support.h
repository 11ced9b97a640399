// What every benchmark program needs: an application object for the worker's deliveries (the
// data and services programs make a bare one), and waits that keep the event loop turning.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>

#include <type_traits>

namespace kelvarin::bench {

inline void ensureApp() {
    static int argc = 1;
    static char name[] = "kelvarin_data_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Rethrows the request's failure.
template <class T> T wait(QFuture<T> f) {
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if constexpr (std::is_void_v<T>)
        f.waitForFinished();
    else
        return f.result();
}

// Turns the event loop until `done` holds.
template <class P> void spin(P done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

} // namespace kelvarin::bench
