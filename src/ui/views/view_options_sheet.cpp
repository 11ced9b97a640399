/*
 * Builds the sheet that edits a `ViewOptions`, the button that opens it, and the two callbacks
 * that write the result to the repository. The sheet keeps the current options in `m_current`; a
 * user's change makes an edited copy and passes it to `set`, which stores it, refreshes the
 * controls and calls `onChanged`. The controls know only positions, so the choice lists translate
 * between a position and its value in both directions. The storing callbacks may outlive the
 * screen they were made for, and do nothing once it is gone.
 */
#include "ui/views/view_options_sheet.h"

#include "data/repository/repo.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/theme_follow.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

// The order is also the drop-down's index: the constructor, `show` and the `activated` handler
// each rebuild this list and must pass the same `isProject`. Index 2, for example, is the due date
// in a project but the section elsewhere.
QList<QPair<Grouping, QString>> ViewOptionsSheet::groupChoices(bool isProject) {
    if (isProject)
        return {{Grouping::section, QStringLiteral("Section")},
                {Grouping::none, QStringLiteral("None")},
                {Grouping::date, QStringLiteral("Due date")},
                {Grouping::priority, QStringLiteral("Priority")},
                {Grouping::label, QStringLiteral("Label")}};
    return {{Grouping::none, QStringLiteral("None")},         {Grouping::project, QStringLiteral("Project")},
            {Grouping::section, QStringLiteral("Section")},   {Grouping::date, QStringLiteral("Due date")},
            {Grouping::priority, QStringLiteral("Priority")}, {Grouping::label, QStringLiteral("Label")}};
}

// Position is the drop-down index here too, so reordering the entries needs no change elsewhere in
// the sheet.
QList<QPair<SortBy, QString>> ViewOptionsSheet::sortChoices() {
    return {{SortBy::manual, QStringLiteral("Manual")},
            {SortBy::name, QStringLiteral("Name")},
            {SortBy::date, QStringLiteral("Due date")},
            {SortBy::priority, QStringLiteral("Priority")},
            {SortBy::added, QStringLiteral("Date added")}};
}

ViewOptionsSheet::ViewOptionsSheet(const ViewOptions& options, ViewOptionsChanged onChanged, bool isProject,
                                   Grouping defaultGrouping, QWidget* parent)
    : QWidget(parent)
    , m_current(options)
    , m_onChanged(std::move(onChanged))
    , m_isProject(isProject)
    , m_defaultGrouping(defaultGrouping) {
    setObjectName(QStringLiteral("viewOptionsSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);

    auto* handle = new QFrame(this);
    handle->setFixedSize(32, 4);
    // The colour is read inside the callback, so each run uses the scheme current at that moment.
    followTheme(handle, [handle] {
        handle->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 2px;").arg(currentScheme().outlineVariant.name()));
    });
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* title = new QLabel(QStringLiteral("View"), this);
    setTextStyle(title, TextStyle::titleMedium);
    column->addWidget(title);

    // Segment order is 0 list, 1 board, 2 calendar. The icons below, the `changed` handler and
    // `show` each repeat it, so a new layout has to be added in all four places.
    m_layout = new SegmentedChoice(
        {QStringLiteral("List"), QStringLiteral("Board"), QStringLiteral("Calendar")}, 0, this);
    const Icon icons[] = {Icon::list, Icon::board, Icon::calendar};
    for (int i = 0; i < 3; ++i)
        setThemedIcon(m_layout->button(i),
                      [icon = icons[i]] { return makeIcon(icon, currentScheme().onSurfaceVariant, 18); });
    column->addWidget(m_layout);

    QStringList groupLabels;
    for (const auto& [value, label] : groupChoices(isProject)) {
        Q_UNUSED(value);
        groupLabels << label;
    }
    QStringList sortLabels;
    for (const auto& [value, label] : sortChoices()) {
        Q_UNUSED(value);
        sortLabels << label;
    }
    m_group = new DropDownField(QStringLiteral("Group by"), groupLabels, this);
    m_sort = new DropDownField(QStringLiteral("Sort by"), sortLabels, this);
    auto* fields = new QGridLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(16);
    fields->setVerticalSpacing(12);
    // Column 1 takes the spare width, so the fields stretch while the labels keep their own size.
    fields->setColumnStretch(1, 1);
    int line = 0;
    for (DropDownField* field : {m_group, m_sort}) {
        auto* label = new QLabel(field->accessibleName(), this);
        label->setBuddy(field);
        fields->addWidget(label, line, 0, Qt::AlignVCenter);
        fields->addWidget(field, line, 1);
        ++line;
    }
    column->addLayout(fields);

    m_completed = new SwitchRow(QStringLiteral("Show completed tasks"), options.showCompleted, this);
    m_subtasks = new SwitchRow(QStringLiteral("Show sub-tasks"), options.showSubtasks, this);
    m_details = new SwitchRow(QStringLiteral("Show task details"), options.showDetails, this);
    for (SwitchRow* row : {m_completed, m_subtasks, m_details}) {
        // In line with the fields above: the sheet's margin is the rows' own.
        row->layout()->setContentsMargins(0, 4, 0, 4);
        column->addWidget(row);
    }
    // Runs before the signals are connected, so filling in the initial values cannot reach `set`
    // and report a change the user never made.
    show(m_current);

    connect(m_layout, &SegmentedChoice::changed, this, [this](int i) {
        const ViewLayout layouts[] = {ViewLayout::list, ViewLayout::board, ViewLayout::calendar};
        // The check keeps an index outside the three segments from reading past the array.
        if (i >= 0 && i < 3)
            set(m_current.copyWith({.layout = layouts[i]}));
    });
    // Picking an entry stores its grouping explicitly, even when it equals the default that was
    // shown for an unset one. In a project, index 3 gives `Grouping::priority`.
    connect(m_group, &DropDownField::activated, this, [this](int i) {
        const auto choices = groupChoices(m_isProject);
        if (i >= 0 && i < choices.size())
            set(m_current.copyWith({.group = choices[i].first}));
    });
    connect(m_sort, &DropDownField::activated, this, [this](int i) {
        const auto choices = sortChoices();
        if (i >= 0 && i < choices.size())
            set(m_current.copyWith({.sort = choices[i].first}));
    });
    connect(m_completed, &SwitchRow::toggled, this,
            [this](bool on) { set(m_current.copyWith({.showCompleted = on})); });
    connect(m_subtasks, &SwitchRow::toggled, this,
            [this](bool on) { set(m_current.copyWith({.showSubtasks = on})); });
    connect(m_details, &SwitchRow::toggled, this,
            [this](bool on) { set(m_current.copyWith({.showDetails = on})); });
}

// `m_current` is replaced first, so a callback that asks `current()` already gets the new options.
void ViewOptionsSheet::set(const ViewOptions& options) {
    m_current = options;
    show(options);
    // An empty callback is allowed; calling an empty `std::function` would throw.
    if (m_onChanged)
        m_onChanged(options);
}

// Only moves the controls and leaves `m_current` alone. The name hides `QWidget::show()` for calls
// made through this class.
void ViewOptionsSheet::show(const ViewOptions& o) {
    // Whatever is neither list nor board lands on segment 2, the calendar.
    m_layout->setCurrent(o.layout == ViewLayout::list ? 0 : o.layout == ViewLayout::board ? 1 : 2);
    // An unset grouping is displayed as the screen's default but stays unset in the options.
    const Grouping shown = o.group.value_or(m_defaultGrouping);
    // A grouping that is not among the choices leaves the drop-down as it was:
    // `Grouping::project`, for instance, has no entry in a project's list.
    const auto groups = groupChoices(m_isProject);
    for (int i = 0; i < groups.size(); ++i)
        if (groups[i].first == shown)
            m_group->setCurrent(i);
    const auto sorts = sortChoices();
    for (int i = 0; i < sorts.size(); ++i)
        if (sorts[i].first == o.sort)
            m_sort->setCurrent(i);
    m_completed->setOn(o.showCompleted);
    m_subtasks->setOn(o.showSubtasks);
    m_details->setOn(o.showDetails);
}

ViewOptionsSheet* showViewOptions(QWidget* context, const ViewOptions& options, ViewOptionsChanged onChanged,
                                  Grouping defaultGrouping, bool isProject) {
    // Looked up before the sheet is built, so a missing host leaves no parentless widget behind.
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return nullptr;
    // Built without a parent and handed to the host on the next line; the returned pointer is for
    // reaching the content.
    auto* sheet = new ViewOptionsSheet(options, std::move(onChanged), isProject, defaultGrouping);
    host->open(Overlay::Kind::Sheet, sheet);
    return sheet;
}

QToolButton* viewOptionsButton(QWidget* context, const ViewOptions& options, ViewOptionsChanged onChanged,
                               Grouping defaultGrouping, bool isProject) {
    auto* button = new IconButton(Icon::tune, QStringLiteral("View options"), context);
    // Options and callback are copied into the handler when the button is made, so a click opens
    // the sheet with those values. The button is also the connection's context, so the handler
    // cannot run after the button is destroyed.
    QObject::connect(button, &QToolButton::clicked, button,
                     [button, options, onChanged, defaultGrouping, isProject] {
                         showViewOptions(button, options, onChanged, defaultGrouping, isProject);
                     });
    return button;
}

ViewOptionsChanged storeProjectViewOptions(QWidget* context, const QString& projectId) {
    // A `QPointer` turns null when the widget is destroyed, which lets the callback notice that
    // its screen has closed.
    QPointer<QWidget> ctx = context;
    return [ctx, projectId](const ViewOptions& options) {
        // The scope is checked first because `repoOf` is then used without a check of its own.
        if (!ctx || !AppScope::find(ctx))
            return;
        Repo* repo = &AppScope::repoOf(ctx);
        // The id and options are captured by value, so the write does not depend on the callback's
        // reference parameter staying alive.
        quiet(ctx, [repo, projectId, options] { return repo->setProjectViewOptions(projectId, options); });
    };
}

ViewOptionsChanged storeFilterViewOptions(QWidget* context, const QString& filterId) {
    QPointer<QWidget> ctx = context;
    return [ctx, filterId](const ViewOptions& options) {
        if (!ctx || !AppScope::find(ctx))
            return;
        Repo* repo = &AppScope::repoOf(ctx);
        // Only `viewOptions` is named in the edit; its other members keep their defaults.
        quiet(ctx, [repo, filterId, options] {
            return repo->updateFilter(filterId, FilterEdit{.viewOptions = options});
        });
    };
}

} // namespace kelvarin
