// `Destinations`: the seam between the shell and the pages and dialogs that other modules
// build. Each entry builds one page (given its parent, so the page can reach `AppScope`
// in its constructor) or opens one overlay. The app's table (shell/app_destinations.cpp)
// fills every entry; an empty entry opens nothing. Tests install the entries they need.
#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelvarin {

class AppLock;
class Catalog;
struct Section;

// The starting values of a new task in the quick-add sheet.
struct QuickAddDefaults {
    std::optional<QString> defaultDue{};  // ISO date
    std::optional<QString> defaultTime{}; // "HH:MM"
    QString defaultProjectId = QStringLiteral("inbox");
    std::optional<QString> defaultSectionId{};
    QString initialText{};
};

struct Destinations {
    using Page = std::function<QWidget*(QWidget* parent)>;
    using IdPage = std::function<QWidget*(QWidget* parent, const QString& id)>;

    // List and service screens.
    Page today, upcoming, calendar, search, completed, trash, browse, help, settings, progress;
    Page activity, importTasks, archivedProjects;
    // The service pages the settings screen opens.
    Page sync, integrations;
    std::function<QWidget*(QWidget* parent, const QString& projectId, bool isInboxTab)> project;
    IdPage label;        // a label id
    IdPage filter;       // a saved filter's id
    IdPage taskDetail;   // a task id
    IdPage projectNotes; // a project id
    IdPage share;        // a project id: its sharing screen
    // The filter editor: a saved filter (or none for a new one) and the starting query.
    std::function<QWidget*(QWidget* parent, const std::optional<QString>& filterId,
                           const QString& initialQuery)>
        filterEditor;

    // Overlays. The quick-add sheet completes when it closes.
    std::function<QFuture<void>(QWidget* context, const QuickAddDefaults& defaults)> showQuickAdd;
    // The project editor (a new project when none is given); answers the created
    // project's id, or none when cancelled.
    std::function<QFuture<std::optional<QString>>(QWidget* context, const std::optional<QString>& projectId)>
        showProjectEditor;

    // The actions of the list screens' menus: each runs the item `key` for its project,
    // section or label and completes when the action is over; an unknown key does nothing.
    std::function<QFuture<void>(QWidget* context, const QString& projectId, const QString& key)> projectMenu;
    std::function<QFuture<void>(QWidget* context, const Section& section, const QString& key)> sectionMenu;
    std::function<QFuture<void>(QWidget* context, const QString& labelId, const QString& key)> labelMenu;
    // Asks for a share code and joins that shared project.
    std::function<QFuture<void>(QWidget* context)> showJoinDialog;
    // Writes the project to a CSV file the user picks.
    std::function<QFuture<void>(QWidget* context, const QString& projectId)> exportProject;

    // Layers of the root window. Empty entries use the shell's own plain forms.
    std::function<QWidget*(QWidget* parent, AppLock* lock)> lockScreen;
    std::function<QWidget*(QWidget* parent, Catalog& catalog)> celebration;

    // The destinations of the app scope above `widget` (all empty when there is none).
    [[nodiscard]] static const Destinations& of(const QWidget* widget);
};

// What a task's detail page stands for (its `kPageKey`): one page per task.
[[nodiscard]] inline QString taskPageKey(const QString& taskId) {
    return QStringLiteral("task/") + taskId;
}

} // namespace kelvarin
