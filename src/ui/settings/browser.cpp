/*
 * Opens addresses through Qt's desktop services, or through a replacement held in one process-wide
 * pointer that Browser::current() reads at each call.
 */
#include "ui/settings/browser.h"

#include <QDesktopServices>

namespace kelvarin {

namespace {

class DesktopBrowser : public Browser {
public:
    QFuture<bool> open(const QUrl& address) override {
        // openUrl() has returned by now, so the caller gets a future that is already finished.
        return QtFuture::makeReadyFuture(QDesktopServices::openUrl(address));
    }
};

Browser*& installed() {
    static Browser* browser = nullptr;
    return browser;
}

} // namespace

Browser& Browser::current() {
    static DesktopBrowser desktop;
    return installed() ? *installed() : desktop;
}

void Browser::setCurrent(Browser* browser) {
    installed() = browser;
}

bool isWebAddress(const QUrl& address) {
    const QString scheme = address.scheme();
    return address.isValid() && !address.isRelative() && !address.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace kelvarin
