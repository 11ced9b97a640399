/*
 * Pumps the Qt event loop, scripts the answers to prompts and finds widgets by the text a user
 * would see, so that a test can drive real widgets. The lookups build on findAllNamed: findNamed
 * and findButton narrow its list, and clickButton acts on what findButton returns. FakePrompts
 * makes itself the prompt hook for as long as it lives and hands out queued answers in order, so a
 * test queues them before it triggers the code that asks.
 */
#include "ui/support/helpers.h"

#include <utility>

#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace kelvarin::test {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // One last check after the time is up, so that a condition met during the final wait still
        // counts.
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return true;
}

void settle(int ms) {
    QCoreApplication::processEvents();
    QTest::qWait(ms);
}

FakePrompts::FakePrompts() {
    setPromptHook(this);
}
FakePrompts::~FakePrompts() {
    // Clears the hook instead of putting an earlier one back, so two instances must not overlap.
    setPromptHook(nullptr);
}

FakePrompts& FakePrompts::yes() {
    // After the leading flag come the confirmation, the typed text, the picked index (-1 for none)
    // and the date.
    m_answers.push_back({false, true, {}, -1, {}});
    return *this;
}
FakePrompts& FakePrompts::no() {
    m_answers.push_back({false, false, {}, -1, {}});
    return *this;
}
FakePrompts& FakePrompts::text(const QString& typed) {
    m_answers.push_back({false, false, typed, -1, {}});
    return *this;
}
FakePrompts& FakePrompts::pick(int index) {
    m_answers.push_back({false, false, {}, index, {}});
    return *this;
}
FakePrompts& FakePrompts::date(QDate day) {
    m_answers.push_back({false, false, {}, -1, day});
    return *this;
}
FakePrompts& FakePrompts::dismiss() {
    m_answers.push_back(PromptAnswer{});
    return *this;
}

FakePrompts& FakePrompts::during(std::function<void()> interlude) {
    m_interlude = std::move(interlude);
    return *this;
}

std::optional<PromptAnswer> FakePrompts::answer(const PromptRequest& request) {
    m_asked.append(request);
    // The exchange empties the member before the call, so a prompt opened by the interlude itself
    // does not run it again.
    if (auto interlude = std::exchange(m_interlude, {}))
        interlude();
    if (m_answers.empty())
        return PromptAnswer{};
    PromptAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

KitWindow::KitWindow(int width, int height)
    : m_stack(new NavStack(this))
    , m_host(new OverlayHost(this)) {
    resize(width, height);
    // A hidden widget gets its resize event only once it is shown, so the stack is sized by hand
    // here.
    m_stack->setGeometry(rect());
    showActive(this);
}

KitWindow::~KitWindow() = default;

void KitWindow::resizeEvent(QResizeEvent*) {
    m_stack->setGeometry(rect());
}

void showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    (void)QTest::qWaitForWindowExposed(window);
}

namespace {

QString shownText(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    return {};
}

} // namespace

QList<QWidget*> findAllNamed(const QWidget* root, const QString& name) {
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Also false for a widget whose parent is hidden.
        if (!w->isVisible())
            continue;
        if (w->accessibleName() == name || shownText(w) == name)
            out.append(w);
    }
    return out;
}

QWidget* findNamed(const QWidget* root, const QString& name) {
    const auto all = findAllNamed(root, name);
    // The last match wins: later siblings are stacked higher, so a dialog's widget beats one with
    // the same name below it.
    return all.isEmpty() ? nullptr : all.last();
}

QAbstractButton* findButton(const QWidget* root, const QString& name) {
    QAbstractButton* found = nullptr;
    for (QWidget* w : findAllNamed(root, name)) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            found = b;
    }
    return found;
}

bool clickButton(const QWidget* root, const QString& name) {
    QAbstractButton* b = findButton(root, name);
    if (!b)
        return false;
    // Sent as a mouse event, so a disabled button ignores it and the result is still true.
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    return true;
}

QStringList visibleTexts(const QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        const QString t = shownText(w);
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

QWidget* titledPage(QWidget* parent, const QString& title) {
    auto* page = new QWidget(parent);
    page->setAccessibleName(title);
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(title, page);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("pageTitle"));
    layout->addWidget(heading);
    layout->addStretch(1);
    return page;
}

} // namespace kelvarin::test
