// The tiles' view of the Catalog.
#include "ui/views/task_tile.h"

#include "ui/kit/app_scope.h"

#if __has_include("ui/shell/catalog.h")
#include "ui/shell/catalog.h"
#define KELVARIN_HAS_CATALOG 1
#endif

namespace kelvarin {

#ifdef KELVARIN_HAS_CATALOG

TileInputs tileInputsOf(const Catalog& catalog) {
    const Catalog* c = &catalog;
    TileInputs in;
    in.labelsFor = [c](const QString& taskId) { return c->labelsFor(taskId); };
    in.subtaskCount = [c](const QString& taskId) -> std::optional<SubtaskCount> {
        const auto it = c->subtaskCounts().constFind(taskId);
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

void followTileInputs(QWidget* widget, std::function<void()> onChange) {
    if (AppScope::find(widget))
        followCatalog(widget, std::move(onChange));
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
