// The quick-add sheet: one line in the task language with its recognised words coloured,
// a row of chips that show and change what the line will produce, and "Add task". The
// values live in a `QuickAddModel`; the sheet shows it and runs the chips' pickers and the
// submission: the repository plans the line, the user decides about names that match
// nothing ("Create new items?"), the task is added, the sheet closes and the screen that
// opened it offers "Undo".
//
// A sheet dismissed (Esc, a click beside it) leaves its line to the next sheet of this run,
// in memory only; adding the task clears it.
//
// The sheet may be dismissed while its repository calls run: what was handed to `Repo`
// finishes, no later step runs and nothing is shown.
#pragma once

#include "ui/editing/quick_add_model.h"
#include "ui/kit/destinations.h"

#include <QDateTime>
#include <QFuture>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kelvarin {

class Catalog;
class Chip;
class FlowLayout;
class Overlay;
class QuickAddHighlighter;
class Rebuilder;

inline constexpr int kQuickAddMaxLength = 500;

inline constexpr int kQuickAddMaxRows = 5;

// A field of one line, wrapped over as many rows as it needs (up to `kQuickAddMaxRows`, then
// it scrolls): Enter submits, line breaks typed or pasted become spaces, and the text stops
// at `kQuickAddMaxLength` UTF-16 units (never inside a surrogate pair).
class QuickAddField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit QuickAddField(QWidget* parent = nullptr);
    void setOnSubmit(std::function<void()> submit) { m_submit = std::move(submit); }
    // Replaces the text (cut to the limit) and puts the caret after it.
    void setLine(const QString& text);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    // What of `incoming` fits in place of the selection, on one line.
    [[nodiscard]] QString fit(const QString& incoming) const;
    // Takes the height of the rows the wrapped line needs, within the limit.
    void fitRows();

    int m_rows = 1;

    std::function<void()> m_submit;
};

class QuickAddSheet : public QWidget {

    Q_OBJECT
public:
    // `hostContext` is the screen that opened the sheet; "Task added" is shown there.
    // `now` is fixed here (Clock::now()), when the sheet is first built.
    QuickAddSheet(Catalog& catalog, QWidget* hostContext, QuickAddDefaults defaults,
                  QWidget* parent = nullptr);
    ~QuickAddSheet() override;

    // The overlay that holds the sheet; closing after an add finishes it.
    void attach(Overlay* overlay);

    [[nodiscard]] const QuickAddModel& model() const { return m_model; }
    [[nodiscard]] QuickAddField* field() const { return m_field; }
    [[nodiscard]] bool submitting() const { return m_submitting; }

    // Adds the task (Enter in the field and "Add task").
    void submit();

private:
    friend struct QuickAddFlows;
    void refresh();
    void refreshReminderChips();
    // True while the sheet's overlay is open and not closing.
    [[nodiscard]] bool stillShown() const;
    void failed(std::exception_ptr error);
    void added(const QString& taskId);

    void chooseDate();
    void chooseTime();
    void chooseRepeat();
    void chooseDeadline();
    void chooseReminder();
    void choosePriority();
    void chooseProject();
    void chooseLabels();

    Catalog& m_catalog;
    QPointer<QWidget> m_hostContext;
    QPointer<Overlay> m_overlay;
    QuickAddModel m_model;
    bool m_submitting = false;
    bool m_added = false;

    QuickAddField* m_field = nullptr;
    QuickAddHighlighter* m_highlighter = nullptr;
    QLabel* m_repeatError = nullptr;
    Chip* m_date = nullptr;
    Chip* m_time = nullptr;
    Chip* m_repeat = nullptr;
    Chip* m_clear = nullptr;
    Chip* m_deadline = nullptr;
    Chip* m_reminder = nullptr;
    Chip* m_priority = nullptr;
    Chip* m_project = nullptr;
    Chip* m_labels = nullptr;
    QWidget* m_reminderRow = nullptr;
    FlowLayout* m_reminderFlow = nullptr;
    QList<ReminderSpec> m_shownReminders;
    bool m_shown24h = true;
    QPushButton* m_add = nullptr;
    Rebuilder* m_rebuilder = nullptr;
};

// Opens the quick-add sheet over the window of `context` with these defaults; completes
// when the sheet closes (at once when `context` is in no window with an app scope).
QFuture<void> showQuickAdd(QWidget* context, const QuickAddDefaults& defaults = {});

// The question about names that match nothing: "create", "skip", or none for Cancel. A
// prompt hook is asked with kind confirm and the options "Cancel", "Skip them" and
// "Create": the chosen index, or yes for "Create", answers.
QFuture<std::optional<QString>> askCreateItems(QWidget* context, const QString& unknownList);

} // namespace kelvarin
