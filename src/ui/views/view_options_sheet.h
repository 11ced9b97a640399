// The "View options" button of project and saved-filter screens and the sheet it opens: layout,
// grouping, sorting and three display switches. Every change goes to `onChanged` at once, while
// the sheet stays open; there is no save step.
#pragma once

#include "core/view_options.h"

#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

namespace kelvarin {

class DropDownField;
class SegmentedChoice;
class SwitchRow;

using ViewOptionsChanged = std::function<void(const ViewOptions& options)>;

// The sheet's content. `isProject` picks the project's grouping choices.
class ViewOptionsSheet : public QWidget {
    Q_OBJECT
public:
    ViewOptionsSheet(const ViewOptions& options, ViewOptionsChanged onChanged, bool isProject,
                     Grouping defaultGrouping, QWidget* parent = nullptr);

    [[nodiscard]] const ViewOptions& current() const { return m_current; }
    // The group-by choices in their order, as (value, label).
    [[nodiscard]] static QList<QPair<Grouping, QString>> groupChoices(bool isProject);
    [[nodiscard]] static QList<QPair<SortBy, QString>> sortChoices();

private:
    // Makes `options` current, shows it and hands it on.
    void set(const ViewOptions& options);
    void show(const ViewOptions& options);

    ViewOptions m_current;
    ViewOptionsChanged m_onChanged;
    bool m_isProject;
    Grouping m_defaultGrouping;
    SegmentedChoice* m_layout;
    DropDownField* m_group;
    DropDownField* m_sort;
    SwitchRow* m_completed;
    SwitchRow* m_subtasks;
    SwitchRow* m_details;
};

// An icon button "View options" that opens the sheet in a bottom sheet of the window.
QToolButton* viewOptionsButton(QWidget* context, const ViewOptions& options, ViewOptionsChanged onChanged,
                               Grouping defaultGrouping, bool isProject);
// Opens the sheet (what the button does); the sheet's content, or nullptr without a window.
ViewOptionsSheet* showViewOptions(QWidget* context, const ViewOptions& options, ViewOptionsChanged onChanged,
                                  Grouping defaultGrouping, bool isProject);

// Stores for the two callers; each write runs without waiting and shows nothing when it fails.
[[nodiscard]] ViewOptionsChanged storeProjectViewOptions(QWidget* context, const QString& projectId);
[[nodiscard]] ViewOptionsChanged storeFilterViewOptions(QWidget* context, const QString& filterId);

} // namespace kelvarin
