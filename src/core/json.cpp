#include "core/json.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvarin {

namespace {

// Builds the tree from the parser's events. The library's own builder, with a callback for
// the depth guard, rescans the parent at every closing brace, and its ordered map finds
// each key by a linear search: both are quadratic in the size of one array or object.
// This one does the same work in linear time and gives the same tree: members in the
// order of their first appearance, the last value of a duplicate key.
class TreeBuilder {
public:
    explicit TreeBuilder(Json& root)
        : m_root(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool v) { return place(v); }
    bool number_integer(Json::number_integer_t v) { return place(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return place(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return place(v); }
    bool string(Json::string_t& v) { return place(std::move(v)); }
    bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        Frame& f = m_stack.back();
        Members& members = *f.value->get_ptr<Json::object_t*>();
        if (!f.index.empty() || members.size() >= kIndexFrom) {
            if (f.index.empty())
                for (std::size_t i = 0; i < members.size(); ++i)
                    f.index.emplace(members[i].first, i);
            const auto [it, added] = f.index.try_emplace(name, members.size());
            f.pending = it->second;
            if (added)
                members.emplace_back(std::move(name), nullptr);
            return true;
        }
        // Few members: a search is cheaper than an index.
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == name) {
                f.pending = i;
                return true;
            }
        }
        f.pending = members.size();
        members.emplace_back(std::move(name), nullptr);
        return true;
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw JsonSyntaxException(QString::fromUtf8(e.what()));
    }

private:
    static constexpr std::size_t kIndexFrom = 16;
    // The ordered map's vector, indexed by position (its own operator[] takes a key).
    using Members = Json::object_t::Container;
    struct Frame {
        Json* value;
        std::size_t pending = 0; // the member the next value goes to
        std::unordered_map<std::string, std::size_t> index;
    };

    Json* slot() {
        if (m_stack.empty())
            return &m_root;
        Frame& f = m_stack.back();
        if (f.value->is_array()) {
            auto& items = *f.value->get_ptr<Json::array_t*>();
            items.emplace_back();
            return &items.back();
        }
        Members& members = *f.value->get_ptr<Json::object_t*>();
        return &members[f.pending].second;
    }

    template <class V> bool place(V&& v) {
        *slot() = Json(std::forward<V>(v));
        return true;
    }

    bool open(Json::value_t type) {
        // Refusing early keeps a hostile text from building a tree too deep to destroy or write.
        if (m_stack.size() >= std::size_t(kMaxJsonDepth))
            throw JsonSyntaxException(QStringLiteral("JSON nested too deeply"));
        Json* target = slot();
        *target = Json(type);
        m_stack.push_back(Frame{target, 0, {}});
        return true;
    }

    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Frame> m_stack;
};

Json parseBytes(const char* begin, const char* end) {
    Json root;
    TreeBuilder builder(root);
    Json::sax_parse(begin, end, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                    /*ignore_comments=*/false);
    return root;
}

QString dumpStd(const Json& value, int indent) {
    // Invalid UTF-8 cannot arise from QString input; replace rather than throw anyway.
    return QString::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

} // namespace

Json parseJson(const QString& text) {
    return parseJsonUtf8(text.toUtf8());
}

Json parseJsonUtf8(const QByteArray& utf8) {
    return parseBytes(utf8.constData(), utf8.constData() + utf8.size());
}

QString writeJson(const Json& value) {
    return dumpStd(value, -1);
}

QByteArray writeJsonUtf8(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

namespace {

// UTF-8 as the library writes a string: the two-character escapes where JSON has them,
// \u00xx for the other control characters, every other byte as it is.
void appendEscaped(QByteArray& out, const char* begin, qsizetype size) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* run = begin;
    const char* const end = begin + size;
    for (const char* p = run; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    out.append(run, end - run);
    out += '"';
}

} // namespace

void appendJsonString(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    appendEscaped(out, utf8.constData(), utf8.size());
}

void appendJson(QByteArray& out, const Json& value) {
    // Text in plain ASCII is valid UTF-8 as it is; any other goes through the library, which
    // also mends what is not valid.
    if (const auto* text = value.get_ptr<const std::string*>();
        text && std::all_of(text->begin(), text->end(), [](char ch) { return (ch & 0x80) == 0; })) {
        appendEscaped(out, text->data(), qsizetype(text->size()));
        return;
    }
    out += writeJsonUtf8(value);
}

QString writeJsonLayout(const Json& value) {
    return dumpStd(value, 1);
}

} // namespace kelvarin
