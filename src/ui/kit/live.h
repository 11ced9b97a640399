// `Live<T>` binds an owner to one watched query for as long as the owner exists: each
// delivered value goes to `onValue` (stream errors are logged; the last value stays).
// `update` is the rebuild with a new configuration: a different stream key makes a new
// stream from the new factory (the old value stays until the new stream's first value),
// an equal key (both none included) keeps the stream, even when the factory would query
// something else.
//
// `LiveView<T>` is the widget form: its content is `builder(this, value)`, rebuilt on
// every delivery (none before the first).
#pragma once

#include "data/streams.h"
#include "ui/kit/focus_order.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace kelvarin {

template <class T> class Live : public QObject {
public:
    using Factory = std::function<Stream<T>()>;
    using OnValue = std::function<void(const std::optional<T>&)>;

    Live(QObject* owner, Factory factory, OnValue onValue, std::optional<QString> streamKey = std::nullopt)
        : QObject(owner)
        , m_factory(std::move(factory))
        , m_onValue(std::move(onValue))
        , m_key(std::move(streamKey)) {
        subscribe();
    }

    void update(Factory factory, std::optional<QString> streamKey) {
        if (streamKey == m_key)
            return;
        m_key = std::move(streamKey);
        m_factory = std::move(factory);
        subscribe();
    }

    [[nodiscard]] const std::optional<T>& value() const { return m_value; }
    [[nodiscard]] const std::optional<QString>& streamKey() const { return m_key; }
    [[nodiscard]] int deliveries() const { return m_deliveries; }

private:
    void subscribe() {
        m_sub.cancel();
        if (!m_factory)
            return;
        m_sub = m_factory().listen(
            [this](const T& v) {
                m_value = v;
                ++m_deliveries;
                if (m_onValue)
                    m_onValue(m_value);
            },
            [](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    qCWarning(lcLive) << "watched query failed:" << e.what();
                } catch (...) {
                    qCWarning(lcLive) << "watched query failed";
                }
            });
    }

    Factory m_factory;
    OnValue m_onValue;
    std::optional<QString> m_key;
    std::optional<T> m_value;
    int m_deliveries = 0;
    Subscription m_sub;
};

template <class T> class LiveView : public QWidget {
public:
    using Builder = std::function<QWidget*(QWidget* parent, const std::optional<T>& value)>;

    LiveView(QWidget* parent, typename Live<T>::Factory factory, Builder builder,
             std::optional<QString> streamKey = std::nullopt)
        : QWidget(parent)
        , m_builder(std::move(builder))
        , m_layout(new QVBoxLayout(this)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        rebuild(std::nullopt);
        m_live = new Live<T>(
            this, std::move(factory), [this](const std::optional<T>& v) { rebuild(v); },
            std::move(streamKey));
    }

    void update(typename Live<T>::Factory factory, std::optional<QString> streamKey) {
        m_live->update(std::move(factory), std::move(streamKey));
    }
    [[nodiscard]] Live<T>* live() const { return m_live; }
    [[nodiscard]] QWidget* content() const { return m_content; }

private:
    void rebuild(const std::optional<T>& value) {
        QWidget* next = m_builder ? m_builder(this, value) : nullptr;
        const FocusPlace focus = m_content ? focusPlaceIn(m_content) : FocusPlace{};
        if (m_content) {
            m_layout->removeWidget(m_content);
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = next;
        if (next) {
            m_layout->addWidget(next);
            placeInFocusChain(next);
            if (focus.inside()) {
                next->show();
                restoreFocusPlace(next, focus);
            }
        }
    }

    Builder m_builder;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    Live<T>* m_live = nullptr;
};

} // namespace kelvarin
