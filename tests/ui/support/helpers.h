// Helpers for widget tests: waiting on the event loop, answering dialogs, finding
// widgets by what the user sees, and a bare window with an overlay host.
#pragma once

#include "ui/kit/feedback.h"

#include "test_support.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

namespace kelvarin {
class NavStack;
class OverlayHost;
} // namespace kelvarin

namespace kelvarin::test {

// Runs the event loop until `done` holds or the time is up; the result of `done`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for a while (at least one pass).
void settle(int ms = 50);

// Answers confirm, promptText, pickFromList and showMenu while it exists, from a queue;
// with the queue empty a prompt is dismissed. Every prompt is recorded.
class FakePrompts : public PromptHook {
public:
    FakePrompts();
    ~FakePrompts() override;
    FakePrompts& yes();
    FakePrompts& no();
    FakePrompts& text(const QString& typed);
    FakePrompts& pick(int index);
    FakePrompts& date(QDate day); // answers a date picker
    FakePrompts& dismiss();
    // Runs `interlude` while the next dialog is open, before its answer is given: what a
    // notification arriving during the user's choice does.
    FakePrompts& during(std::function<void()> interlude);
    [[nodiscard]] const QList<PromptRequest>& asked() const { return m_asked; }
    std::optional<PromptAnswer> answer(const PromptRequest& request) override;

private:
    std::deque<PromptAnswer> m_answers;
    QList<PromptRequest> m_asked;
    std::function<void()> m_interlude;
};

// A shown, active window with an overlay host and a navigation stack filling it.
class KitWindow : public QWidget {
public:
    explicit KitWindow(int width = 1000, int height = 700);
    ~KitWindow() override;
    [[nodiscard]] NavStack& stack() const { return *m_stack; }
    [[nodiscard]] OverlayHost& host() const { return *m_host; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    NavStack* m_stack;
    OverlayHost* m_host;
};

// Shows the window and makes it the active one (focus works offscreen only then).
void showActive(QWidget* window);

// Visible widgets below `root` whose accessible name or text equals `name`.
[[nodiscard]] QList<QWidget*> findAllNamed(const QWidget* root, const QString& name);
[[nodiscard]] QWidget* findNamed(const QWidget* root, const QString& name);
[[nodiscard]] QAbstractButton* findButton(const QWidget* root, const QString& name);
// Clicks the visible button with that name; false when there is none.
bool clickButton(const QWidget* root, const QString& name);
// The texts of the visible labels and buttons below `root`, in tree order.
[[nodiscard]] QStringList visibleTexts(const QWidget* root);

// A page that shows only its title (also its accessible name): what a test pushes or installs
// as a destination where the real screen does not matter.
[[nodiscard]] QWidget* titledPage(QWidget* parent, const QString& title);

} // namespace kelvarin::test
