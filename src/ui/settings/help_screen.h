// `HelpScreen`: the fixed reference page (quick add, repeats, filters, the calendar, running
// one's own server) and a button that saves the page as a text file. It reads no data; the
// same text whatever the settings. Examples are selectable monospace text, meanings are not.
#pragma once

#include "ui/settings/settings_rows.h"

class QByteArray;

namespace kelvarin {

class HelpScreen : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int kExampleWidth = 170;
    static constexpr int kExamplePixels = 13;

    explicit HelpScreen(QWidget* parent);

private:
    // Asks where to save the page's text and writes it there.
    void saveCopy(const QByteArray& text);
};

} // namespace kelvarin
