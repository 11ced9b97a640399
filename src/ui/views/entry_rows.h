// The real widgets among an entry list's rows: group headers, and the invisible buttons that
// name a painted row's zones for assistive tools.
#pragma once

#include "ui/kit/task_drop_target.h"
#include "ui/theme.h"
#include "ui/views/entry_list.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kelvarin {

// A header line: the label in bold, two spaces and the count, the trailing view, a divider.
class EntryHeaderRow : public QWidget {
    Q_OBJECT
public:
    // Lays out just the parts that stay the same. Texts, colours, the trailing view and the
    // handlers come with set(), which can be called repeatedly on one row.
    explicit EntryHeaderRow(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("groupHeader"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 8, 8);
        layout->setSpacing(0);
        m_label = new QLabel(this);
        // A QLabel guesses the format by default, so a name such as "<b>x</b>" would be rendered
        // as markup; plain text shows it as typed.
        m_label->setTextFormat(Qt::PlainText);
        m_count = new QLabel(this);
        m_count->setTextFormat(Qt::PlainText);
        layout->addWidget(m_label);
        layout->addWidget(m_count);
        layout->addStretch(1);
        m_trailingBox = new QHBoxLayout;
        m_trailingBox->setContentsMargins(0, 0, 0, 0);
        layout->addLayout(m_trailingBox);
        QFont bold = m_label->font();
        bold.setWeight(QFont::Bold);
        m_label->setFont(bold);
    }

    // Fills the row from `e` and takes over its trailing view, leaving null in the entry. An entry
    // that arrives with a null trailing removes the view held so far, so a caller that wants to
    // keep it must hand in the same widget again.
    void set(HeaderEntry& e, const DropHandler& onDrop) {
        const ColorScheme& scheme = currentScheme();
        m_label->setText(e.label);
        m_label->setStyleSheet(
            e.color
                ? QStringLiteral("color: %1;").arg(readableOn(*e.color, scheme.surface).name(QColor::HexArgb))
                : QString());
        m_count->setVisible(e.count.has_value());
        // The layout's spacing is 0, so the two spaces make the gap: a count of 12 is set as "
        // 12".
        m_count->setText(e.count ? QStringLiteral("  ") + QString::number(*e.count) : QString());
        m_count->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.outline.name()));
        // The same widget handed in again is left alone and keeps its state. A replaced one goes
        // through deleteLater, so it can finish a handler of its own that led here.
        if (m_trailing != e.trailing) {
            if (m_trailing)
                m_trailing->deleteLater();
            m_trailing = e.trailing;
            if (m_trailing) {
                m_trailing->setParent(this);
                m_trailingBox->addWidget(m_trailing);
                m_trailing->show();
            }
        }
        e.trailing = nullptr; // owned here now
        m_onTap = e.onTap;
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        const bool target = onDrop && e.dropKey;
        if (target) {
            // Copied into the handler, because a drop can come long after `e` is gone.
            const GroupKey key = *e.dropKey;
            const std::optional<QString> first = e.firstId;
            m_onDrop = [onDrop, key, first](const QString& taskId) { onDrop(taskId, key, first); };
            // The target looks up `m_onDrop` at the moment of the drop, so later calls of set()
            // change the destination without making a new target.
            if (!m_target)
                m_target = new TaskDropTarget(this, [this](const QString& id) {
                    if (m_onDrop)
                        m_onDrop(id);
                });
        } else {
            m_onDrop = {};
            // The guarded pointer turns null with the delete, so a later set() can make a target
            // again.
            delete m_target;
        }
        update();
    }

    [[nodiscard]] QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ColorScheme& scheme = currentScheme();
        // Filled before the divider, which therefore stays visible over the hover tint.
        if (m_target && m_target->isHovered()) {
            const QColor tint = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
            p.fillRect(rect(), withAlpha(tint, 0.4));
        }
        p.fillRect(QRect(0, height() - 1, width(), 1), scheme.outlineVariant);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the row before the release does not count as a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            const auto tap = m_onTap; // the tap may rebuild this header
            tap();
        }
    }

private:
    QLabel* m_label;
    QLabel* m_count;
    QHBoxLayout* m_trailingBox;
    // Guarded, since the view came from elsewhere and may be deleted there; set() then sees null
    // instead of a dangling pointer.
    QPointer<QWidget> m_trailing;
    std::function<void()> m_onTap;
    std::function<void(const QString&)> m_onDrop;
    QPointer<TaskDropTarget> m_target;
};

// Paints nothing and lets the pointer through to the list: it carries a zone's name and click
// for assistive tools.
class EntryZoneButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit EntryZoneButton(QWidget* parent)
        : QAbstractButton(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace kelvarin
