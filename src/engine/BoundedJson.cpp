#include "engine/BoundedJson.h"

namespace kb {
namespace {

using Json = nlohmann::json;

// The library's document builder, stopped at a depth; the parser calls it through this type, so
// the hiding members below are the ones it reaches.
class DepthBoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  public:
    DepthBoundedBuilder(Json& out, int maxDepth) : Base(out, false), maxDepth_(maxDepth) {}

    bool start_object(std::size_t n) { return Enter() && Base::start_object(n); }
    bool start_array(std::size_t n) { return Enter() && Base::start_array(n); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) {
        failed_ = true;
        position_ = position;
        token_ = token;
        id_ = e.id;
        what_ = e.what();
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    bool failed() const { return failed_; }
    std::size_t position() const { return position_; }
    const std::string& token() const { return token_; }
    int id() const { return id_; }
    const std::string& what() const { return what_; }

  private:
    bool Enter() {
        if (++depth_ > maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    int maxDepth_;
    int depth_ = 0;
    bool tooDeep_ = false;
    bool failed_ = false;
    std::size_t position_ = 0;
    std::string token_;
    int id_ = 0;
    std::string what_;
};

// The parser's count of bytes read, at the refusal; the byte it stopped on is the one before.
std::size_t Offset(std::size_t position) {
    return position > 0 ? position - 1 : 0;
}

constexpr int kNumberOverflow = 406;
// Each refused number costs a parse of the whole text: a text with more of them is refused.
constexpr std::size_t kMaxHugeNumbers = 16;

} // namespace

JsonReading ReadJson(const std::string& text, bool nullForHugeNumbers, int maxDepth) {
    JsonReading r;
    std::string work = text;
    std::ptrdiff_t shift = 0;
    for (;;) {
        Json out;
        DepthBoundedBuilder builder(out, maxDepth);
        const bool ok =
            Json::sax_parse(work, &builder, nlohmann::detail::input_format_t::json, true, false);
        if (ok && !builder.failed() && !builder.tooDeep()) {
            r.value = std::move(out);
            return r;
        }
        if (builder.tooDeep()) {
            r.error = "nested deeper than " + std::to_string(maxDepth) + " levels";
            break;
        }
        const std::size_t end = builder.position();
        const std::string& token = builder.token();
        if (nullForHugeNumbers && builder.id() == kNumberOverflow &&
            r.outOfRange.size() < kMaxHugeNumbers && end >= token.size() && end <= work.size() &&
            work.compare(end - token.size(), token.size(), token) == 0) {
            // The number's own bytes become null; a later error's offset is told in the text
            // as it came, which is why the shift is kept.
            r.outOfRange.push_back(token);
            work.replace(end - token.size(), token.size(), "null");
            shift += static_cast<std::ptrdiff_t>(token.size()) - 4;
            continue;
        }
        r.error = builder.what() + " (at byte " +
                  std::to_string(static_cast<std::ptrdiff_t>(Offset(end)) + shift) + ")";
        break;
    }
    r.value = Json(Json::value_t::discarded);
    return r;
}

} // namespace kb
