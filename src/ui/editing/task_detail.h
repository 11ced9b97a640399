// `TaskDetailPage`: the full-page editor of one task. It follows the task row live and has
// three states: loading (no row seen yet), shown, and gone (the row vanished or is in the
// trash). The title and description are filled from the first shown row only; after that
// the fields hold what the user typed, saved 500 ms after the last keystroke and once more
// when the page goes away. The fields block, sub-tasks and comments follow the database.
#pragma once

#include "data/tables/task_tables.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kelvarin {

class IconButton;
class Rebuilder;
class Repo;
template <class T> class Live;

// The most characters (UTF-16 units) the title field takes.
inline constexpr int kTitleMaxLength = 500;
inline constexpr int kAutosaveMs = 500;

class TaskDetailPage : public QWidget {
    Q_OBJECT
public:
    // `parent` must sit below an `AppScope`.
    TaskDetailPage(const QString& taskId, QWidget* parent);
    // Flushes the title and description once more.
    ~TaskDetailPage() override;

    [[nodiscard]] const QString& taskId() const { return m_taskId; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    // The latest row delivered (any state), none before the first.
    [[nodiscard]] const std::optional<Task>& task() const { return m_task; }
    [[nodiscard]] bool saveScheduled() const;

    // Restarts the autosave delay.
    void scheduleSave();
    // Writes the trimmed title (unless blank) and the description as typed, not awaited.
    void flush();
    // Flushes when a save is pending or the fields differ from the latest stored row: what
    // an action that reads the stored task calls first.
    void flushChanges();
    // Runs the task-menu action named by `value` against `task`.
    void menu(const Task& task, const QString& value);
    // The task menu's (value, label) items for `task`, in menu order.
    [[nodiscard]] static QList<QPair<QString, QString>> menuItems(const Task& task);

    [[nodiscard]] QPlainTextEdit* titleField() const { return m_title; }
    [[nodiscard]] QPlainTextEdit* descriptionField() const { return m_description; }

private:
    void onRow(const std::optional<Task>& row);
    void buildShown();
    void rebuildTop();
    void openMenu();
    [[nodiscard]] bool mounted() const;

    QString m_taskId;
    Repo& m_repo;
    QPointer<QWidget> m_surface; // the window, for failures after the page is gone
    bool m_loaded = false;
    QString m_filledTitle; // trimmed, as the fields were filled
    std::optional<Task> m_task;

    QStackedWidget* m_states = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_gone = nullptr;
    QWidget* m_shown = nullptr;
    QLabel* m_projectTitle = nullptr;
    IconButton* m_complete = nullptr;
    QToolButton* m_menuButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_fieldsHost = nullptr;
    QPlainTextEdit* m_title = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QTimer* m_saveTimer = nullptr;
    Rebuilder* m_rebuilder = nullptr;
    Live<std::optional<Task>>* m_live = nullptr;
    // What the field rows last showed: a rebuild with the same inputs keeps every row.
    struct FieldInputs;
    std::unique_ptr<FieldInputs> m_fieldInputs;
};

} // namespace kelvarin
