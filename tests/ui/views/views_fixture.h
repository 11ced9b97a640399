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
    // Project "p" with its sections s1 "One" and s2 "Two", written straight into the tables.
    void addProjectWithTwoSections() {
        exec(QStringLiteral(
            "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'p', 'P', 1)"));
        exec(QStringLiteral("INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                            "VALUES (1, 1, 's1', 'p', 'One', 1), (1, 1, 's2', 'p', 'Two', 2)"),
             {}, {QStringLiteral("projects"), QStringLiteral("sections")});
    }

    QStringList m_openedTasks;
    // "section name:key" of every section menu choice that reached the destinations.
    QStringList m_sectionMenus;

private:
    std::unique_ptr<KitWindow> m_window;
};

} // namespace kelvarin::test
