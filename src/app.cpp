#include "app.h"

#include "ui/theme.h"

#include <QApplication>

namespace kelvarin {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kelvarin"));
    resize(1100, 720);
}

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

Application::Application(QApplication& qapp) {
    QApplication::setApplicationName(QStringLiteral("Kelvarin"));
    QApplication::setOrganizationName(QStringLiteral("Kelvarin"));
    applyTheme(qapp, ThemeBrightness::Light);
    m_window = std::make_unique<MainWindow>();
    m_window->show();
}

Application::~Application() = default;

} // namespace kelvarin
