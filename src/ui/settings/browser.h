// Opening a web page in the desktop's browser, behind a seam that tests replace.
#pragma once

#include <QFuture>
#include <QUrl>

namespace kelvarin {

class Browser {
public:
    virtual ~Browser() = default;
    // True when the browser took the address.
    [[nodiscard]] virtual QFuture<bool> open(const QUrl& address) = 0;

    // The one in use: the desktop's own unless a test installed another.
    [[nodiscard]] static Browser& current();
    // Installs `browser` (not owned; nullptr puts the desktop's own back).
    static void setCurrent(Browser* browser);
};

// Whether `address` is a web page the app may hand to the browser: absolute, http or
// https, with a host. Addresses from a server are opened only then.
[[nodiscard]] bool isWebAddress(const QUrl& address);

} // namespace kelvarin
