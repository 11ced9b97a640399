/*
 * Hangs one catalog, repository and set of destinations on a root widget and finds them again from
 * anywhere beneath it. Lookups climb the parent chain to the nearest scope; with none found, the
 * catalog and repository lookups throw, while destinations fall back to a shared default.
 */
#include "ui/state/app_scope.h"

#include <stdexcept>

namespace kelvarin {

AppScope::AppScope(QWidget* root, Catalog& catalog, Repo& repo, Destinations destinations)
    : QObject(root)
    , m_catalog(catalog)
    , m_repo(repo)
    , m_destinations(std::move(destinations)) {}

AppScope* AppScope::find(const QWidget* widget) {
    // Only direct children are searched at each level, so a scope inside a sibling branch is not
    // picked up.
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<AppScope*>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

Catalog& AppScope::of(const QWidget* widget) {
    AppScope* scope = find(widget);
    if (!scope)
        throw std::logic_error("AppScope::of: no app scope above this widget");
    return scope->catalog();
}

Repo& AppScope::repoOf(const QWidget* widget) {
    AppScope* scope = find(widget);
    if (!scope)
        throw std::logic_error("AppScope::repoOf: no app scope above this widget");
    return scope->repo();
}

const Destinations& Destinations::of(const QWidget* widget) {
    if (AppScope* scope = AppScope::find(widget))
        return scope->destinations();
    static const Destinations fallback;
    return fallback;
}

} // namespace kelvarin
