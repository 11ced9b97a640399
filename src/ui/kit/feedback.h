// Feedback and the small dialogs every screen uses.
//
// - `showMessage` / `showUndo`: the message bar of the widget's window (4 s; with "Undo",
//   8 s). A new bar replaces the shown one at once.
// - `guarded(context, action)`: runs an action (returning void or a QFuture). A failure
//   with one of our exceptions (core/errors.h) shows its message while `context` is still
//   shown (alive and inside a window with an overlay host); any other failure goes to
//   `reportUnexpected`. The returned future always finishes normally, after the message.
// - `quiet(context, action)`: the same for actions whose failures show nothing; our
//   exceptions are only logged.
// - `confirm`, `promptText`, `pickFromList`, `showMenu`: overlays with an asynchronous
//   answer. Every way of closing them other than their own buttons answers false / none.
//
// Tests answer the dialogs through a `PromptHook` (tests/ui/support FakePrompts), which
// presses the dialogs' own buttons.
#pragma once

#include <QDate>
#include <QFuture>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

class QLineEdit;
class QPushButton;

namespace kelvarin {

class Overlay;

inline constexpr int kMessageMs = 4000;
inline constexpr int kUndoMs = 8000;

// The undo of an action: holds the repository and the values it needs, never a widget.
using UndoAction = std::function<QFuture<void>()>;

void showMessage(QWidget* context, const QString& text);
// The undo runs like `guarded`, with the window as its context.
void showUndo(QWidget* context, const QString& text, UndoAction undo);

// True while `widget` exists and sits in a window with an overlay host.
[[nodiscard]] bool isShown(const QWidget* widget);

// The last handler for failures that are not ours (programming errors): logs them and
// shows "Something went wrong: " with the first line of their text.
void reportUnexpected(QWidget* context, std::exception_ptr error);

namespace detail {
// QFuture has no member naming its value type.
template <class F> struct FutureValue;
template <class T> struct FutureValue<QFuture<T>> { using type = T; };

QFuture<void> guardedFuture(QWidget* context, std::function<QFuture<void>()> start, bool showOurs);
template <class F> std::function<QFuture<void>()> asVoidFuture(F&& action) {
    return [a = std::forward<F>(action)]() mutable -> QFuture<void> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            a();
            return QtFuture::makeReadyFuture();
        } else if constexpr (std::is_same_v<R, QFuture<void>>) {
            return a();
        } else {
            using T = typename FutureValue<R>::type;
            return a().then([](const T&) {});
        }
    };
}
} // namespace detail

template <class F> QFuture<void> guarded(QWidget* context, F&& action) {
    return detail::guardedFuture(context, detail::asVoidFuture(std::forward<F>(action)), true);
}
template <class F> QFuture<void> quiet(QWidget* context, F&& action) {
    return detail::guardedFuture(context, detail::asVoidFuture(std::forward<F>(action)), false);
}

// "Cancel" answers false; the filled `action` button answers true.
QFuture<bool> confirm(QWidget* context, const QString& title, const QString& message,
                      const QString& action = QStringLiteral("Delete"));
// One text field, focused, filled with `initial`, `hint` shown while empty. The text
// comes back exactly as typed (Enter in the field answers too); "Cancel" answers none.
QFuture<std::optional<QString>> promptText(QWidget* context, const QString& title,
                                           const QString& action = QStringLiteral("Save"),
                                           const QString& hint = {}, const QString& initial = {});
// One row per label; the row at `selectedIndex` carries a check mark. Answers the index.
QFuture<std::optional<int>> pickIndex(QWidget* context, const QString& title, const QStringList& labels,
                                      int selectedIndex = -1);
// The same over (value, label) pairs, answering the chosen value.
template <class T>
QFuture<std::optional<T>> pickFromList(QWidget* context, const QString& title,
                                       const QList<QPair<T, QString>>& options,
                                       const std::optional<T>& selected = std::nullopt) {
    QStringList labels;
    int selectedIndex = -1;
    for (int i = 0; i < options.size(); ++i) {
        labels.append(options[i].second);
        if (selected && options[i].first == *selected && selectedIndex < 0)
            selectedIndex = i;
    }
    return pickIndex(context, title, labels, selectedIndex).then([options](std::optional<int> i) {
        return i && *i >= 0 && *i < options.size() ? std::optional<T>(options[*i].first) : std::nullopt;
    });
}

// A menu beside `anchor`; answers the chosen item's value.
struct MenuItem {
    QString value;
    QString label;
    bool enabled = true;
    bool destructive = false;
    QIcon icon{};   // shown before the label when set
    QString keys{}; // the key that does the same, shown at the row's end
};
QFuture<std::optional<QString>> showMenu(QWidget* anchor, const QList<MenuItem>& items);

// What a dialog asks, for a hook to answer instead of the user.
struct PromptRequest {
    enum class Kind { confirm, text, pick, menu, date };
    Kind kind = Kind::confirm;
    QString title;
    QString message;     // confirm
    QString action;      // confirm, text
    QString hint;        // text
    QString initial;     // text
    QStringList options; // pick, menu (labels)
    int selected = -1;   // pick
    QDate date{};        // date: the day it opens on
    QDate first{};       // date: the first selectable day
    QDate last{};        // date: the last selectable day
};
// The answer: dismissed, or yes (confirm), the text (text), the chosen index (pick, menu)
// or the chosen day (date).
struct PromptAnswer {
    bool dismissed = true;
    bool yes = false;
    QString text;
    int index = -1;
    QDate date{};
};
class PromptHook {
public:
    virtual ~PromptHook() = default;
    // An answer, or none to let the real dialog open.
    virtual std::optional<PromptAnswer> answer(const PromptRequest& request) = 0;
};
// Installs the hook (nullptr removes it); answers arrive from the event loop.
void setPromptHook(PromptHook* hook);

// Fills a dialog's inputs from a hook's answer (types the text, sets the day, picks the
// unit), before its button is pressed; false when they cannot hold the answer.
using FillInputs = std::function<bool(const PromptAnswer&)>;
// Types the answer's text into `field`.
[[nodiscard]] FillInputs typeInto(QLineEdit* field);

// Wires an open dialog's buttons: each one answers its index through `give`, every other
// way of closing answers -1. An installed hook answers `request` by pressing the same
// buttons once the dialog is open: the button at its index as the dialog stands; otherwise,
// with yes or with `fill` (which first fills the inputs from the answer) the `filled` one,
// with no the first. A dismissed answer, one naming no button, one `fill` cannot hold, or
// one that leaves its button disabled closes the dialog as Esc would.
void answerByButtons(Overlay* overlay, const PromptRequest& request, const QList<QPushButton*>& buttons,
                     int filled, std::function<void(int)> give, FillInputs fill = {});

} // namespace kelvarin
