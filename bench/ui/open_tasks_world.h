// A database of 10,000 open tasks for the benchmarks of the screens that read them all:
// 40 projects with 3 sections each, 30 labels on every fourth task, half of the tasks dated
// around today, titles from a small vocabulary; the Catalog over it, and the open tasks as
// `Repo::watchAllOpen` delivers them. Built once, on first use.
#pragma once

#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/state/catalog.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QList>
#include <QTemporaryDir>

class QWidget;

#include <memory>
#include <type_traits>

namespace kelvarin::bench {

inline constexpr int kOpenTasks = 10000;

struct OpenTasksWorld {
    explicit OpenTasksWorld(int tasks = kOpenTasks);

    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    TaskList open;
};

// One world per size, each built on its first use.
[[nodiscard]] OpenTasksWorld& openTasksWorld(int tasks = kOpenTasks);

// A key press and its release, sent straight to `target`.
void key(QWidget* target, int code, const QString& text);

} // namespace kelvarin::bench
