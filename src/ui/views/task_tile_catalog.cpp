// The tiles' view of the Catalog.
#include "ui/views/task_tile.h"

#include "ui/state/app_scope.h"

#if __has_include("ui/state/catalog.h")
#include "ui/state/catalog.h"
// Set only where the header is found, it picks which bodies of the three functions below are
// built: those over the Catalog, or stubs that return empty inputs and never call back.
#define KELVARIN_HAS_CATALOG 1
#endif

namespace kelvarin {

#ifdef KELVARIN_HAS_CATALOG

// The lookups keep a pointer to `catalog` and ask it on each call, so it must outlive the result.
// `myUserId` and `use24h` are copied here, so a later change of those shows only in newly made
// inputs.
TileInputs tileInputsOf(const Catalog& catalog) {
    const Catalog* c = &catalog;
    TileInputs in;
    in.labelsFor = [c](const QString& taskId) { return c->labelsFor(taskId); };
    in.subtaskCount = [c](const QString& taskId) -> std::optional<SubtaskCount> {
        const auto it = c->subtaskCounts().constFind(taskId);
        // No entry gives nullopt, which keeps an unknown count apart from a count of zero.
        if (it == c->subtaskCounts().constEnd())
            return std::nullopt;
        return *it;
    };
    in.isShared = [c](const QString& projectId) { return c->isShared(projectId); };
    in.displayName = [c](const std::optional<QString>& userId) { return c->displayName(userId); };
    in.projectName = [c](const QString& projectId) -> std::optional<QString> {
        if (const std::optional<Project> p = c->project(projectId))
            return p->name;
        return std::nullopt;
    };
    in.projectColor = [c](const QString& projectId) { return CatalogColors::colorOf(*c, projectId); };
    in.myUserId = catalog.myUserId();
    in.use24h = catalog.use24h();
    return in;
}

TileInputs tileInputsFor(const QWidget* context) {
    if (AppScope* scope = AppScope::find(context))
        return tileInputsOf(scope->catalog());
    return {};
}

namespace {

// What the tiles read of the Catalog, as values. The Catalog notifies after every delivery,
// also one that changed nothing (any write of a task re-delivers the sub-task counts), and
// what a change costs the tiles is a text layout of every row.
struct TileFacts {
    QList<Project> projects;
    QList<Label> labels;
    QList<TaskLabel> taskLabels;
    QHash<QString, SubtaskCount> subtaskCounts;
    QList<SharedProject> sharedProjects;
    std::optional<QString> myUserId;
    bool use24h = true;
    // Compares each field, so a field added above joins the check in `followTileInputs` by itself.
    bool operator==(const TileFacts&) const = default;
};

TileFacts tileFactsOf(const Catalog& c) {
    // Filled by position: the order must stay that of the fields in `TileFacts`.
    return {c.projects(),       c.labels(),   c.taskLabels(), c.subtaskCounts(),
            c.sharedProjects(), c.myUserId(), c.use24h()};
}

} // namespace

void followTileInputs(QWidget* widget, std::function<void()> onChange) {
    AppScope* scope = AppScope::find(widget);
    if (!scope)
        return;
    // Taken before following starts, so the first notification is compared with the state at this
    // call. Shared, so copies of the callback use one snapshot.
    auto last = std::make_shared<TileFacts>(tileFactsOf(scope->catalog()));
    followCatalog(widget, [widget, last, onChange = std::move(onChange)] {
        AppScope* now = AppScope::find(widget);
        // Without a scope there is nothing to compare, so `onChange` runs anyway and the snapshot
        // stays.
        if (now) {
            TileFacts facts = tileFactsOf(now->catalog());
            if (facts == *last)
                return;
            *last = std::move(facts);
        }
        onChange();
    });
}

#else

TileInputs tileInputsOf(const Catalog&) {
    return {};
}

TileInputs tileInputsFor(const QWidget*) {
    return {};
}

void followTileInputs(QWidget*, std::function<void()>) {}

#endif

} // namespace kelvarin
