// `Sidebar`: the navigation panel of the wide home layout: the fixed views, favourites,
// the project tree, saved filters, labels and the service screens. It marks the shown
// screen's entry, opens screens through the shell's callback, and takes dropped tasks:
// on the Inbox or a project it moves them there, on Today it plans them for today, each
// with an undo. It rebuilds whenever the Catalog changes.
#pragma once

#include "data/tables/planning_tables.h"
#include "ui/kit/nav_stack.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kelvarin {

class Rebuilder;

class Sidebar : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const QString& key, const NavStack::PageBuilder& builder)>;

    Sidebar(QWidget* parent, QString selectedKey, Navigate onNavigate);

    void setSelectedKey(const QString& key);
    [[nodiscard]] const QString& selectedKey() const { return m_selectedKey; }
    // The entry row of a route key, or nullptr.
    [[nodiscard]] QWidget* entry(const QString& key) const;
    [[nodiscard]] Rebuilder* rebuilder() const { return m_rebuilder; }

    // The drops: a task onto a project's entry, a task onto Today.
    void moveHere(const QString& taskId, const QString& projectId, const QString& label);
    void planForToday(const QString& taskId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    // Rebuilds unless the Catalog's lists it shows are the ones it was built from.
    void follow();

    QString m_selectedKey;
    Navigate m_onNavigate;
    QScrollArea* m_scroll = nullptr;
    Rebuilder* m_rebuilder = nullptr;
    // What the entries were built from; a new scheme makes them stale whatever the lists.
    QList<Project> m_builtProjects;
    QList<Label> m_builtLabels;
    QList<Filter> m_builtFilters;
    bool m_stale = true;
};

} // namespace kelvarin
