// The parser and printer behind json_value.h: nlohmann::json, compiled here
// only.
#include "tests/support/json_value.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace viewer_test {

// Converts between the library's values and ours; a friend of Json.
class JsonBuilder {
 public:
  static Json From(const nlohmann::json& in) {
    switch (in.type()) {
      case nlohmann::json::value_t::boolean: return Json(in.get<bool>());
      case nlohmann::json::value_t::number_integer: return Json(in.get<std::int64_t>());
      case nlohmann::json::value_t::number_unsigned: return Json(in.get<std::uint64_t>());
      case nlohmann::json::value_t::number_float: return Json(in.get<double>());
      case nlohmann::json::value_t::string: return Json(in.get_ref<const std::string&>());
      case nlohmann::json::value_t::array: {
        Json out = Json::array();
        out.items_.reserve(in.size());
        for (const nlohmann::json& item : in) out.Push(From(item));
        return out;
      }
      case nlohmann::json::value_t::object: {
        // nlohmann::json keeps its members sorted by key, as Json does.
        Json out = Json::object();
        out.keys_.reserve(in.size());
        out.items_.reserve(in.size());
        for (const auto& [key, item] : in.items()) {
          out.keys_.push_back(key);
          out.items_.push_back(From(item));
        }
        return out;
      }
      default: return Json();
    }
  }

  static nlohmann::json To(const Json& in) {
    switch (in.kind_) {
      case Json::Kind::kNull: return nullptr;
      case Json::Kind::kBoolean: return in.boolean_;
      case Json::Kind::kInteger: return in.integer_;
      case Json::Kind::kUnsigned: return in.unsigned_;
      case Json::Kind::kFloat: return in.float_;
      case Json::Kind::kString: return in.string_;
      case Json::Kind::kArray: {
        nlohmann::json out = nlohmann::json::array();
        for (const Json& item : in.items_) out.push_back(To(item));
        return out;
      }
      case Json::Kind::kObject: {
        nlohmann::json out = nlohmann::json::object();
        for (std::size_t i = 0; i < in.keys_.size(); ++i) out[in.keys_[i]] = To(in.items_[i]);
        return out;
      }
    }
    return nullptr;
  }
};

Json Json::array(std::initializer_list<Json> items) {
  Json out;
  out.kind_ = Kind::kArray;
  out.items_.assign(items.begin(), items.end());
  return out;
}

Json Json::object(std::initializer_list<std::pair<std::string, Json>> members) {
  Json out;
  out.kind_ = Kind::kObject;
  for (const auto& [key, value] : members) out.Set(key, value);
  return out;
}

Json Json::parse(std::string_view text) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(e.what());
  }
  return JsonBuilder::From(parsed);
}

std::size_t Json::size() const {
  switch (kind_) {
    case Kind::kNull: return 0;
    case Kind::kArray:
    case Kind::kObject: return items_.size();
    default: return 1;
  }
}

const Json& Json::Null() {
  static const Json null;
  return null;
}

const Json& Json::Element(std::size_t index) const {
  return kind_ == Kind::kArray && index < items_.size() ? items_[index] : Null();
}

const Json& Json::operator[](std::string_view key) const {
  if (kind_ != Kind::kObject) return Null();
  auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
  return at != keys_.end() && *at == key ? items_[static_cast<std::size_t>(at - keys_.begin())] : Null();
}

bool Json::contains(std::string_view key) const {
  return kind_ == Kind::kObject && std::binary_search(keys_.begin(), keys_.end(), key);
}

const Json& Json::at(std::string_view key) const {
  if (!contains(key)) throw std::out_of_range("no member \"" + std::string(key) + "\" in " + dump());
  return (*this)[key];
}

const Json& Json::at(std::size_t index) const {
  if (kind_ != Kind::kArray || index >= items_.size()) {
    throw std::out_of_range("no element " + std::to_string(index) + " in " + dump());
  }
  return items_[index];
}

void Json::Set(std::string key, Json value) {
  auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
  const auto index = at - keys_.begin();
  if (at != keys_.end() && *at == key) {
    items_[static_cast<std::size_t>(index)] = std::move(value);
    return;
  }
  keys_.insert(at, std::move(key));
  items_.insert(items_.begin() + index, std::move(value));
}

namespace {

[[noreturn]] void WrongKind(const Json& value, const char* wanted) {
  throw std::domain_error(std::string("not ") + wanted + ": " + value.dump());
}

}  // namespace

bool Json::AsBoolean() const {
  if (kind_ != Kind::kBoolean) WrongKind(*this, "a boolean");
  return boolean_;
}

std::int64_t Json::AsInteger() const {
  switch (kind_) {
    case Kind::kInteger: return integer_;
    case Kind::kUnsigned: return static_cast<std::int64_t>(unsigned_);
    case Kind::kFloat: return static_cast<std::int64_t>(float_);
    default: WrongKind(*this, "a number");
  }
}

std::uint64_t Json::AsUnsigned() const {
  switch (kind_) {
    case Kind::kInteger: return static_cast<std::uint64_t>(integer_);
    case Kind::kUnsigned: return unsigned_;
    case Kind::kFloat: return static_cast<std::uint64_t>(float_);
    default: WrongKind(*this, "a number");
  }
}

double Json::AsFloat() const {
  switch (kind_) {
    case Kind::kInteger: return static_cast<double>(integer_);
    case Kind::kUnsigned: return static_cast<double>(unsigned_);
    case Kind::kFloat: return float_;
    default: WrongKind(*this, "a number");
  }
}

const std::string& Json::AsString() const {
  if (kind_ != Kind::kString) WrongKind(*this, "a string");
  return string_;
}

const std::vector<Json>& Json::AsArray() const {
  if (kind_ != Kind::kArray) WrongKind(*this, "an array");
  return items_;
}

std::string Json::dump() const { return JsonBuilder::To(*this).dump(); }

bool operator==(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.kind_ == Json::Kind::kFloat || b.kind_ == Json::Kind::kFloat) return a.AsFloat() == b.AsFloat();
    const bool aNegative = a.kind_ == Json::Kind::kInteger && a.integer_ < 0;
    const bool bNegative = b.kind_ == Json::Kind::kInteger && b.integer_ < 0;
    if (aNegative != bNegative) return false;
    return aNegative ? a.integer_ == b.integer_ : a.AsUnsigned() == b.AsUnsigned();
  }
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Json::Kind::kNull: return true;
    case Json::Kind::kBoolean: return a.boolean_ == b.boolean_;
    case Json::Kind::kString: return a.string_ == b.string_;
    default: return a.keys_ == b.keys_ && a.items_ == b.items_;
  }
}

std::ostream& operator<<(std::ostream& out, const Json& value) { return out << value.dump(); }

}  // namespace viewer_test
