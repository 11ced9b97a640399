#include "ui/settings/help_screen.h"

#include "data/repository/settings.h"

#include "settings_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class HelpScreenTest : public SettingsTest {
protected:
    QWidget* openHelp() {
        return open([](QWidget* parent) { return new HelpScreen(parent); });
    }
    QList<QLabel*> labels(const QString& objectName) {
        QList<QLabel*> out;
        for (QLabel* l : m_page->findChildren<QLabel*>(objectName))
            out.append(l);
        return out;
    }
};

} // namespace

TEST_F(HelpScreenTest, ExamplesAreSelectableMonospaceAndKeepTheirSpacing) {
    openHelp();
    QStringList examples;
    for (QLabel* l : labels(QStringLiteral("helpExample"))) {
        examples.append(l->text());
        EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse) << l->text().toStdString();
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_EQ(l->font().pixelSize(), HelpScreen::kExamplePixels);
    }
    for (const char* exact :
         {"%label  @label", "#project  #\"Two words\"", "#Shopping\\ list  or  #\"Shopping list\"",
          "/Section   /*", "every! 2 months, after 10 days", "p1 ... p4, no priority"})
        EXPECT_TRUE(examples.contains(QString::fromUtf8(exact))) << exact;
    EXPECT_EQ(examples.count(QStringLiteral("search: invoice")), 2) << "once in the list, once as an example";
    const QString block = examples.last();
    EXPECT_EQ(block.count(u'\n'), 7) << "the Docker block has eight lines";
    EXPECT_TRUE(block.contains(QStringLiteral("\n\n# Add a user and generate a 1-time pairing code:\n")));
    for (QLabel* l : labels(QStringLiteral("helpMeaning")))
        EXPECT_FALSE(l->textInteractionFlags() & Qt::TextSelectableByMouse) << "meanings cannot be selected";
    const QStringList texts = visibleTexts(m_page);
    EXPECT_TRUE(texts.contains(QStringLiteral("Mentions \"invoice\"")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Dates. \"next week\" is the start of next week.")));
}

TEST_F(HelpScreenTest, TheManualButtonOpensTheGuideAndTheTextIgnoresSettings) {
    setSetting(QString(settings::keys::use24h), QStringLiteral("false"));
    openHelp();
    const QStringList before = visibleTexts(m_page);
    EXPECT_TRUE(before.contains(QStringLiteral("Open Online Manual (vemra.example.org/help)")));
    tap(QStringLiteral("Open Online Manual (vemra.example.org/help)"));
    ASSERT_EQ(m_files.addresses.size(), 1);
    EXPECT_EQ(m_files.addresses[0], QUrl(QStringLiteral("https://vemra.example.org/help")));
    EXPECT_TRUE(before.contains(QStringLiteral("at 4pm, 16:30, noon"))) << "no 12-hour forms of its own";
}

// A narrow window: prose wraps at the page's width; only the code block scrolls sideways, and
// the manual's button shortens its text rather than widen the page.
TEST_F(HelpScreenTest, ANarrowPageNeverScrollsSideways) {
    openHelp();
    m_window->resize(400, 800);
    settle(100);
    auto* page = qobject_cast<HelpScreen*>(m_page);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->scrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(page->columnWidget()->width(), page->scrollArea()->viewport()->width());

    QLabel* block = labels(QStringLiteral("helpExample")).last();
    auto* blockArea = qobject_cast<QScrollArea*>(block->parentWidget()->parentWidget());
    ASSERT_NE(blockArea, nullptr);
    EXPECT_GT(blockArea->horizontalScrollBar()->maximum(), 0) << "the block's long lines scroll on their own";
    EXPECT_GE(blockArea->viewport()->height(), block->sizeHint().height()) << "every line stays in view";

    auto* manual = m_page->findChild<QPushButton*>(QStringLiteral("openManual"));
    ASSERT_NE(manual, nullptr);
    EXPECT_LE(manual->geometry().right(), page->columnWidget()->width());
    EXPECT_EQ(manual->text(), QStringLiteral("Open Online Manual (vemra.example.org/help)"));
    EXPECT_EQ(manual->toolTip(), manual->text()) << "the shortened text is whole in the tooltip";
}
