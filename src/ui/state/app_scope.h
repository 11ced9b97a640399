// `AppScope`: carries the one `Catalog`, its `Repo` and the `Destinations` down the widget
// tree. It is attached to a root widget; every widget below reaches it through its
// parents, so a page built with its parent finds it already in its constructor.
// Following the Catalog's changes is explicit in Qt: see `followCatalog` (shell/catalog.h).
#pragma once

#include "ui/kit/destinations.h"

#include <QObject>
#include <QWidget>

namespace kelvarin {

class Catalog;
class Repo;

class AppScope : public QObject {
    Q_OBJECT
public:
    AppScope(QWidget* root, Catalog& catalog, Repo& repo,
             Destinations destinations = Destinations());

    // The nearest scope above `widget` (itself included), or nullptr.
    [[nodiscard]] static AppScope* find(const QWidget* widget);
    // The Catalog / Repo of the nearest scope. Without a scope above it is a programming
    // error (std::logic_error).
    [[nodiscard]] static Catalog& of(const QWidget* widget);
    [[nodiscard]] static Repo& repoOf(const QWidget* widget);

    [[nodiscard]] Catalog& catalog() const { return m_catalog; }
    [[nodiscard]] Repo& repo() const { return m_repo; }
    [[nodiscard]] const Destinations& destinations() const { return m_destinations; }
    void setDestinations(Destinations destinations) { m_destinations = std::move(destinations); }

private:
    Catalog& m_catalog;
    Repo& m_repo;
    Destinations m_destinations;
};

} // namespace kelvarin
