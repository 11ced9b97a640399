// Every screen of the shot table, shown while the theme switches, looks as the same screen
// built in the new theme. Whatever took a colour of the old theme once (an icon drawn in it, a
// palette or style sheet with it, a colour read at construction) shows as a difference, named by
// the widgets under it. Each screen is built light and switched to dark, then built dark and
// switched to light, in both widths. ctest runs the table in shards (GTEST_TOTAL_SHARDS).
//   KELVARIN_THEME_DIFFS=<folder> keeps the pictures of a screen that differs there.
#include "event_wait.h"
#include "session.h"
#include "shots.h"

#include "ui/kit/safe_application.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

using namespace kelvarin;
using namespace kelvarin::shots;

namespace {

ShotSession* session = nullptr;

// Text is drawn alike in both pictures; a channel that moves less than this is a rounding of
// translucent colours, not another colour.
constexpr int kChannelTolerance = 24;
// Differences are gathered in cells of this size; a cell with fewer differing pixels is a stray
// anti-aliased edge.
constexpr int kCell = 8;
constexpr int kPixelsPerCell = 3;

bool pixelDiffers(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > kChannelTolerance ||
           std::abs(qGreen(a) - qGreen(b)) > kChannelTolerance ||
           std::abs(qBlue(a) - qBlue(b)) > kChannelTolerance;
}

struct Region {
    QRect box;
    QList<QPoint> pixels;
};

// The regions where the pictures differ: cells with differing pixels, joined with their
// neighbours.
QList<Region> differences(const QImage& shown, const QImage& fresh) {
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    const QImage b = fresh.convertToFormat(QImage::Format_RGB32);
    const int columns = (a.width() + kCell - 1) / kCell;
    const int rows = (a.height() + kCell - 1) / kCell;
    QList<QList<QPoint>> cells(columns * rows);
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pixelDiffers(la[x], lb[x]))
                cells[(y / kCell) * columns + x / kCell].append(QPoint(x, y));
        }
    }
    QList<Region> regions;
    std::vector<bool> seen(cells.size(), false);
    for (int start = 0; start < cells.size(); ++start) {
        if (seen[start] || cells[start].size() < kPixelsPerCell)
            continue;
        Region region;
        QList<int> todo{start};
        seen[start] = true;
        while (!todo.isEmpty()) {
            const int cell = todo.takeLast();
            const int cx = cell % columns;
            const int cy = cell / columns;
            region.box |= QRect(cx * kCell, cy * kCell, kCell, kCell);
            region.pixels += cells[cell];
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx;
                    const int ny = cy + dy;
                    const int next = ny * columns + nx;
                    if (nx < 0 || ny < 0 || nx >= columns || ny >= rows || seen[next] ||
                        cells[next].size() < kPixelsPerCell)
                        continue;
                    seen[next] = true;
                    todo.append(next);
                }
            }
        }
        regions.append(region);
    }
    return regions;
}

// "QToolButton "Dark" in SegmentedButtons in SettingsScreen": the widget, what it says, and
// the nearest ancestors of our own classes.
std::string describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    QString says = widget->accessibleName();
    if (says.isEmpty()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            says = button->text();
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            says = label->text();
        else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            says = field->placeholderText();
    }
    if (says.isEmpty())
        says = widget->objectName();
    if (!says.isEmpty())
        text += QStringLiteral(" \"") + says.left(40) + u'"';
    int ours = 0;
    for (const QWidget* up = widget->parentWidget(); up && ours < 3; up = up->parentWidget()) {
        const QString name = QString::fromLatin1(up->metaObject()->className());
        if (name.startsWith(QLatin1String("kelvarin::"))) {
            text += QStringLiteral(" in ") + name.mid(10);
            ++ours;
        }
    }
    return text.toStdString();
}

// A line for each region with the widgets under its pixels.
std::string report(const QList<Region>& regions, KelvarinApp& app) {
    std::string out;
    for (const Region& region : regions) {
        std::set<std::string> under;
        for (const QPoint& p : region.pixels) {
            if (const QWidget* w = app.childAt(p))
                under.insert(describe(w));
        }
        const QRect& r = region.box;
        out += "\n  " + std::to_string(region.pixels.size()) + " px at (" + std::to_string(r.x()) + ", " +
               std::to_string(r.y()) + ") " + std::to_string(r.width()) + "x" + std::to_string(r.height()) +
               ":";
        for (const std::string& w : under)
            out += "\n    " + w;
    }
    return out;
}

// The switched and the built picture side by side, cut to where they differ, the regions
// outlined, into the folder KELVARIN_THEME_DIFFS names (when it does).
void keep(const QImage& shown, const QImage& fresh, const QList<Region>& regions, const QString& name) {
    const QString folder = qEnvironmentVariable("KELVARIN_THEME_DIFFS");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QRect cut;
    for (const Region& r : regions)
        cut |= r.box;
    cut = cut.adjusted(-24, -24, 24, 24) & shown.rect();
    QImage both(2 * cut.width() + 8, cut.height(), QImage::Format_RGB32);
    both.fill(Qt::magenta);
    QPainter p(&both);
    p.drawImage(0, 0, shown.copy(cut));
    p.drawImage(cut.width() + 8, 0, fresh.copy(cut));
    p.setPen(QPen(QColor(255, 0, 0, 140), 1));
    for (const Region& r : regions) {
        const QRect box = r.box.translated(-cut.topLeft());
        p.drawRect(box);
        p.drawRect(box.translated(cut.width() + 8, 0));
    }
    p.end();
    both.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

void expectAlike(const QImage& shown, const QImage& fresh, KelvarinApp& app, const QString& what) {
    if (shown.size() != fresh.size()) {
        ADD_FAILURE() << what.toStdString() << ": the pictures differ in size";
        return;
    }
    const QList<Region> regions = differences(shown, fresh);
    EXPECT_TRUE(regions.isEmpty()) << what.toStdString()
                                   << " differs from the screen built so:" << report(regions, app);
    if (!regions.isEmpty())
        keep(shown, fresh, regions, what);
}

// The window once the theme's fade is over and its scroll bars rest: a bar shows for a moment
// after its area scrolled (as a screen scrolls to its place when it opens, or a page laid out
// again), and the two pictures are taken at other moments.
QImage restingGrab(KelvarinApp& app) {
    (void)waitUntil(
        [&app] {
            const auto* fade =
                app.findChild<QLabel*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly);
            const QList<QScrollBar*> bars = app.findChildren<QScrollBar*>();
            return !(fade && fade->isVisible()) &&
                   std::none_of(bars.begin(), bars.end(), [](const QScrollBar* bar) {
                       return bar->isVisible() && !bar->property("idle").toBool();
                   });
        },
        3 * kScrollBarRestMs);
    return ShotSession::grab(app);
}

class ThemeSwitch : public ::testing::TestWithParam<qsizetype> {};

TEST_P(ThemeSwitch, TheShownScreenLooksAsOneBuiltInTheNewTheme) {
    ASSERT_NE(session, nullptr);
    const Shot& shot = shotTable().at(GetParam());
    for (int width : kWidths) {
        const QString at = shot.name + u'-' + QString::number(width);
        SCOPED_TRACE(at.toStdString());
        QImage builtLight, switchedDark;
        try {
            session->setTheme(QStringLiteral("light"));
            session->open(shot, width, [&](KelvarinApp& app) {
                builtLight = restingGrab(app);
                session->setTheme(QStringLiteral("dark"));
                switchedDark = restingGrab(app);
            });
            session->open(shot, width, [&](KelvarinApp& app) {
                expectAlike(switchedDark, restingGrab(app), app, at + QStringLiteral("-dark"));
                session->setTheme(QStringLiteral("light"));
                expectAlike(restingGrab(app), builtLight, app, at + QStringLiteral("-light"));
            });
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

std::string shotName(const ::testing::TestParamInfo<qsizetype>& info) {
    std::string name = shotTable().at(info.param).name.toStdString();
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::vector<qsizetype> everyShot() {
    std::vector<qsizetype> all(shotTable().size());
    for (qsizetype i = 0; i < shotTable().size(); ++i)
        all[i] = i;
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ThemeSwitch, ::testing::ValuesIn(everyShot()), shotName);

// The demo world, made once for the shard's screens, and gone before the application object.
class World : public ::testing::Environment {
public:
    void SetUp() override {
        try {
            m_session = std::make_unique<ShotSession>();
            session = m_session.get();
        } catch (const std::exception& e) {
            FAIL() << "the demo world could not be made: " << e.what();
        }
    }
    void TearDown() override {
        session = nullptr;
        m_session.reset();
    }

private:
    std::unique_ptr<ShotSession> m_session;
};

} // namespace

int main(int argc, char** argv) {
    pinEnvironment();
    SafeApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new World);
    return RUN_ALL_TESTS();
}
