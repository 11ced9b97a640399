#include "core/job_pool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace kelvarin {

QThreadPool& jobPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // Two at least: an unlock's PIN hashing need not wait for an import on one CPU.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

} // namespace kelvarin
