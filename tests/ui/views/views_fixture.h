// A shown window over a real Repo and Catalog with the app scope in place, for the task
// views' widget tests. Task detail pages are recorded instead of built.
#pragma once

#include "ui/kit/nav_stack.h"
#include "ui/state/app_scope.h"

#include "ui/state/catalog_fixture.h"

#include <QStringList>

#include <memory>

namespace kelvarin::test {

class ViewsTest : public CatalogFixture {
protected:
    ViewsTest();
    ~ViewsTest() override;

    // The window with the scope; built on first use, after the Catalog has its projects.
    KitWindow& window();
    [[nodiscard]] Task task(const QString& id) { return *await(m_repo->getTask(id)); }
    [[nodiscard]] bool done(const QString& id) { return task(id).completedAt.has_value(); }
    [[nodiscard]] QString bar() const;

    QStringList m_openedTasks;
    // "section name:key" of every section menu choice that reached the destinations.
    QStringList m_sectionMenus;

private:
    std::unique_ptr<KitWindow> m_window;
};

} // namespace kelvarin::test
