/*
 * Builds a shown window once, on the first call of window(), and hangs an AppScope on it whose
 * callbacks append to the fixture's lists, where tests read what the views asked for.
 */
#include "views_fixture.h"

#include "ui/kit/feedback.h"
#include "ui/kit/overlay_host.h"

namespace kelvarin::test {

ViewsTest::ViewsTest() = default;

ViewsTest::~ViewsTest() {
    // The callbacks capture this object and the scope refers to the base's Repo, so the window
    // goes first.
    m_window.reset();
}

KitWindow& ViewsTest::window() {
    if (!m_window) {
        waitForCatalog();
        m_window = std::make_unique<KitWindow>();
        Destinations d;
        d.taskDetail = [this](QWidget* parent, const QString& id) {
            m_openedTasks.append(id);
            return titledPage(parent, QStringLiteral("Task ") + id);
        };
        d.sectionMenu = [this](QWidget* context, const Section& section, const QString& key) {
            m_sectionMenus.append(section.name + QLatin1Char(':') + key +
                                  (isShown(context) ? QString() : QStringLiteral(" (hidden)")));
            return QtFuture::makeReadyFuture();
        };
        new AppScope(m_window.get(), catalog(), *m_repo, d);
        showActive(m_window.get());
    }
    return *m_window;
}

QString ViewsTest::bar() const {
    // Empty before the first window() call; asking does not build one.
    return m_window ? m_window->host().barText() : QString();
}

} // namespace kelvarin::test
