/*
 * Turns a route key into a function that builds the matching screen. Fixed names are compared
 * whole, while keys with a `p:`, `l:` or `f:` prefix carry an id that is bound into the returned
 * function. No widget is created here, so a caller can test a key first: the result is empty when
 * the key is unknown, its id is empty or its destination is not registered.
 */
#include "ui/shell/routes.h"

namespace kelvarin {

std::optional<NavStack::PageBuilder> routeBuilder(const Destinations& d, const QString& key) {
    // A destination the table leaves empty has no route.
    auto page = [](const Destinations::Page& p) -> std::optional<NavStack::PageBuilder> {
        if (!p)
            return std::nullopt;
        return p;
    };
    // `prefix` is the count of characters to cut off: "l:42" with 2 gives the id "42", and a bare
    // "l:" gives no route.
    auto withId = [&](const Destinations::IdPage& p,
                      qsizetype prefix) -> std::optional<NavStack::PageBuilder> {
        const QString id = key.mid(prefix);
        if (id.isEmpty() || !p)
            return std::nullopt;
        // Holds copies of the callback and the id, so the builder stays usable after `d` and `key`
        // are gone.
        return [p, id](QWidget* parent) { return p(parent, id); };
    };
    if (key == QLatin1String("inbox") || key.startsWith(QLatin1String("p:"))) {
        if (!d.project)
            return std::nullopt;
    }
    if (key == QLatin1String("inbox"))
        return
            [project = d.project](QWidget* parent) { return project(parent, QStringLiteral("inbox"), true); };
    if (key == QLatin1String("today"))
        return page(d.today);
    if (key == QLatin1String("upcoming"))
        return page(d.upcoming);
    if (key == QLatin1String("calendar"))
        return page(d.calendar);
    if (key == QLatin1String("search"))
        return page(d.search);
    if (key == QLatin1String("completed"))
        return page(d.completed);
    if (key == QLatin1String("trash"))
        return page(d.trash);
    if (key == QLatin1String("browse"))
        return page(d.browse);
    if (key == QLatin1String("help"))
        return page(d.help);
    if (key == QLatin1String("settings"))
        return page(d.settings);
    if (key.startsWith(QLatin1String("p:"))) {
        const QString id = key.mid(2);
        if (id.isEmpty())
            return std::nullopt;
        return [project = d.project, id](QWidget* parent) { return project(parent, id, false); };
    }
    if (key.startsWith(QLatin1String("l:")))
        return withId(d.label, 2);
    if (key.startsWith(QLatin1String("f:")))
        return withId(d.filter, 2);
    return std::nullopt;
}

} // namespace kelvarin
