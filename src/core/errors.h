// The base of every error the system raises: each carries the English message that the
// interface shows unchanged. The families live in headers of their own (rule_exception.h,
// format_exception.h, ...), so that a change to one rebuilds only what uses it.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kelvarin {

class KelvarinException : public std::exception {
public:
    explicit KelvarinException(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8()) {}
    [[nodiscard]] const QString& message() const noexcept { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text of a failure: our message as it stands, another exception's what(), or `fallback`.
[[nodiscard]] inline QString failureMessage(std::exception_ptr error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const KelvarinException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}

} // namespace kelvarin
