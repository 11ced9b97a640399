// The blocks of the task detail page below its title and description, and the helpers they
// share. Private to ui/editing; tests reach the plain functions.
#pragma once

#include "core/reminder.h"
#include "data/repository/repo.h"
#include "data/streams.h"
#include "data/tables/discussion_tables.h"
#include "data/tables/planning_tables.h"
#include "data/tables/task_tables.h"
#include "ui/editing/flow_layout.h"
#include "ui/kit/first_of.h"
#include "ui/kit/icons.h"

#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QIcon>
#include <QLayout>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QWidgetItem;

namespace kelvarin {

class Catalog;

namespace detail_page {

// True while `widget` exists, sits in a window with an overlay host and, when it lives on a
// navigation stack, is still one of its pages (a popped page is hidden before it is deleted).
[[nodiscard]] bool mounted(const QWidget* widget);
// True while `page` is mounted and, when it is a task's detail page, still shows task `taskId`
// as an open or completed row: a dialog answered after the task went to the trash elsewhere
// writes nothing.
[[nodiscard]] bool stillShows(const QWidget* page, const QString& taskId);

// Writes the title and description that `page` (a task's detail page) shows now; nothing
// for another widget. Actions that read the stored task call it first.
void writeShownText(QWidget* page);

// A wrapping plain-text field that grows with its text (the page scrolls, not the field),
// refuses input beyond `maxLength` UTF-16 units (0: no limit) and is at least `minLines`
// lines high. A refused key, paste or drop never reaches the text, so the undo history
// stays as it was. `edited` follows the user's changes only, not `setTextQuietly`.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextEdit(const QString& hint, int maxLength, int minLines, QWidget* parent);
    void setTextQuietly(const QString& text);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
    void edited();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // True when `units` UTF-16 units typed over the selection stay within the limit.
    [[nodiscard]] bool fits(qsizetype units) const;
    void onChanged();
    void fitHeight();

    int m_maxLength;
    int m_minLines;
    bool m_quiet = false;
    QString m_lastValid;
};

// The dialogs for when a task happens (the quick-add module's), answered none on cancel.
[[nodiscard]] QString timeLabel(const QWidget* context, const QString& storedTime);
[[nodiscard]] QFuture<std::optional<int>> askTime(QWidget* context, std::optional<int> minutes);
[[nodiscard]] QFuture<std::optional<QString>> askRepeat(QWidget* context, const QString& rule);
[[nodiscard]] QFuture<std::optional<int>> askDuration(QWidget* context, std::optional<int> minutes);
[[nodiscard]] QFuture<std::optional<ReminderSpec>> askReminder(QWidget* context, bool hasDueTime);

// A row of the fields block: icon, label and control.
[[nodiscard]] QWidget* fieldRow(QWidget* parent, Icon icon, const QString& label, QWidget* control);
[[nodiscard]] QLabel* plainText(const QString& text, QWidget* parent);
[[nodiscard]] QWidget* divider(QWidget* parent);

// The field rows of the task (rebuilt from every row and Catalog change).
[[nodiscard]] QWidget* buildFields(QWidget* parent, Catalog& catalog, const Task& task, const QDateTime& now);
// The labels dialog; writes the chosen labels when it closes with "Done".
QFuture<void> pickLabels(QWidget* context, Catalog& catalog, const Task& task, const QList<Label>& labels);

// The sub-task section and the comment section; each follows its own queries and the
// Catalog, and keeps its input line across rebuilds.
[[nodiscard]] QWidget* buildSubtasks(QWidget* parent, const QString& taskId);
[[nodiscard]] QWidget* buildComments(QWidget* parent, const QString& taskId);

// "2026-12-15 09:05" in local time, the year unpadded.
[[nodiscard]] QString stamp(const QDateTime& time);

// One chip of a comment's reactions.
struct ReactionGroup {
    QString emoji;
    int count = 0;
    bool mine = false;
    QStringList userIds; // in reaction order
    friend bool operator==(const ReactionGroup&, const ReactionGroup&) = default;
};
// The reactions grouped by emoji, groups in the order of each emoji's first reaction.
[[nodiscard]] QList<ReactionGroup> reactionGroups(const QList<Reaction>& reactions,
                                                  const std::optional<QString>& myUserId);

} // namespace detail_page
} // namespace kelvarin
